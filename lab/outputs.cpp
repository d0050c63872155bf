#include "lab/outputs.h"

#include <filesystem>
#include <system_error>

#include "file/safe_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int MAX_LINK_HOPS = 40;

// Where a name that may not exist yet leads: its links followed, a dangling one's included,
// and the directories on the way resolved.
fs::path placeOf(const std::string& name) {
    std::error_code error;
    fs::path path = fs::absolute(name, error);
    for (int hop = 0; hop < MAX_LINK_HOPS && fs::is_symlink(path, error); ++hop) {
        const fs::path destination = fs::read_symlink(path, error);
        if (error) {
            break;
        }
        path = destination.is_absolute() ? destination : path.parent_path() / destination;
    }
    const fs::path place = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : place;
}

// Whether two names lead to one file: the same file where both exist (links and hard links
// followed), otherwise the same place.
bool sameFile(const std::string& first, const std::string& second) {
    std::error_code error;
    if (fs::exists(first, error) && fs::exists(second, error)) {
        return fs::equivalent(first, second, error) && !error;
    }
    return placeOf(first) == placeOf(second);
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
