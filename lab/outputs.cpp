#include "lab/outputs.h"

#include <filesystem>
#include <system_error>

#include "file/safe_file.h"

namespace {

namespace fs = std::filesystem;

// Whether two names lead to one file: the same file where both exist (links and hard links
// followed), otherwise the same place once the directories on the way are resolved.
bool sameFile(const std::string& first, const std::string& second) {
    std::error_code error;
    if (fs::exists(first, error) && fs::exists(second, error)) {
        return fs::equivalent(first, second, error) && !error;
    }
    const fs::path a = fs::weakly_canonical(fs::absolute(first, error), error);
    const fs::path b = fs::weakly_canonical(fs::absolute(second, error), error);
    return !error && a == b;
}

bool sharedDevice(const std::string& path) {
    std::error_code error;
    return fs::is_character_file(path, error);
}

std::string named(const NamedPath& entry) {
    return entry.role + " " + entry.path;
}

}  // namespace

std::string clashingPaths(const std::vector<NamedPath>& inputs,
                          const std::vector<NamedPath>& outputs) {
    for (std::size_t o = 0; o < outputs.size(); ++o) {
        for (const NamedPath& input : inputs) {
            if (sameFile(outputs[o].path, input.path)) {
                return named(outputs[o]) + " is the same file as " + named(input) +
                       ": it would be replaced";
            }
        }
        for (std::size_t earlier = 0; earlier < o; ++earlier) {
            if (!sharedDevice(outputs[o].path) &&
                sameFile(outputs[o].path, outputs[earlier].path)) {
                return named(outputs[o]) + " is the same file as " + named(outputs[earlier]) +
                       ": one output would replace the other";
            }
        }
    }
    return {};
}

bool writeOutputs(const std::vector<std::pair<std::string, std::string>>& outputs,
                  std::string& error) {
    std::vector<safe_file::Output> set;
    for (const auto& [path, text] : outputs) {
        set.push_back({path.c_str(), text.data(), text.size()});
    }
    std::size_t failed = 0;
    const safe_file::Result result = safe_file::writeFiles(set.data(), set.size(), failed);
    if (!result.ok()) {
        error = "cannot write " + outputs[failed].first + ": " + safe_file::describe(result);
    }
    return result.ok();
}
