// Test support: a scratch directory of the test's own, and the names in a directory.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace readback::test {

// Names of the entries of `directory`, sorted: shows stray temporary files.
inline std::vector<std::string> directoryEntries(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh directory under the temporary directory ($TMPDIR or /tmp), removed with everything
// in it. path() is empty when it could not be made.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "readback-test.XXXXXX");
        if (mkdtemp(pattern.data()) != nullptr) {
            root = pattern;
        }
    }
    ~ScratchDir() {
        if (!root.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return root; }
    // The path of `name` inside the directory.
    std::string file(const std::string& name) const { return (root / name).string(); }
    std::vector<std::string> entries() const { return directoryEntries(root); }

  private:
    std::filesystem::path root;
};

}  // namespace readback::test
