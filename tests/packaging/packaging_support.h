// Test support for the packaging tests: where the source and build trees are, external
// commands run to their end, and the Debian package of this build.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"

namespace readback::test {

std::filesystem::path sourceDir();
std::filesystem::path binaryDir();
std::string cmakeCommand();
std::string cpackCommand();
std::string projectVersion();

// In a sanitizer build, the environment for the programs a test starts: the driver's own
// leaks at exit would otherwise turn every status into a failure, and preloads (stdbuf) must
// be allowed ahead of the sanitizer runtime. Empty in a normal build.
std::vector<std::pair<std::string, std::string>> childSanitizerEnvironment();

// The absolute path of a program on PATH; empty when there is none.
std::string findProgram(const std::string& name);

struct CommandResult {
    bool finished = false;  // false: did not start, or still running at the time limit (killed)
    int status = -1;        // exit status when it exited normally
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up on PATH unless it holds a slash) to its end within the time limit.
CommandResult runCommand(const std::vector<std::string>& argv, RunOptions options = {},
                         std::chrono::seconds timeout = std::chrono::seconds(120));

// Text of a command's outcome for failure messages.
std::string describe(const std::vector<std::string>& argv, const CommandResult& result);

// Builds the Debian package of this build tree with CPack into `directory` and returns the
// path of the one .deb made; empty on failure, with CPack's output in *log.
std::filesystem::path buildDebianPackage(const std::filesystem::path& directory, std::string* log);

// Every regular file and symbolic link below `root`, as paths relative to it, sorted.
std::vector<std::string> listFiles(const std::filesystem::path& root);

// What the install puts in the documentation directory `docdir` (ending in a slash): the
// README, the changelog, the copyright, and the README's pages and pictures from doc/.
std::vector<std::string> installedDocumentFiles(const std::string& docdir);

// The shared libraries an ELF file names as needed (DT_NEEDED), read with readelf.
std::vector<std::string> neededLibraries(const std::filesystem::path& elf);

}  // namespace readback::test
