/*
 * Finds the source and build trees and runs the external tools for the packaging tests. Commands
 * go through runCommand, which resolves the program with findProgram, waits under a time limit and
 * turns every outcome into a CommandResult that describe can print. buildDebianPackage and
 * neededLibraries read what such commands produce, while installedDocumentFiles derives the
 * expected documents from the source tree through listFiles. Nothing is kept between calls; the
 * build must supply the paths and the version as macros.
 */
#include "tests/packaging/packaging_support.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <system_error>

namespace readback::test {

std::filesystem::path sourceDir() {
    return READBACK_SOURCE_DIR;
}

std::filesystem::path binaryDir() {
    return READBACK_BINARY_DIR;
}

std::string cmakeCommand() {
    return READBACK_CMAKE_COMMAND;
}

std::string cpackCommand() {
    return READBACK_CPACK_COMMAND;
}

std::string projectVersion() {
    return READBACK_PROJECT_VERSION;
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. That query needs
// its own nested #if, because a compiler without __has_feature could not parse it in the outer
// condition.
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

}  // namespace

std::vector<std::pair<std::string, std::string>> childSanitizerEnvironment() {
    if (!SANITIZED) {
        return {};
    }
    const char* given = std::getenv("ASAN_OPTIONS");
    // The caller's options come first because the sanitizer lets a later setting win.
    // "halt_on_error=0" becomes "halt_on_error=0:detect_leaks=0:verify_asan_link_order=0".
    std::string options = given != nullptr && *given != '\0' ? std::string(given) + ":" : "";
    options += "detect_leaks=0:verify_asan_link_order=0";
    return {{"ASAN_OPTIONS", options}};
}

std::string findProgram(const std::string& name) {
    // As in a shell, a name holding a slash is already a path; it is returned without checking
    // that it exists.
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry means the current directory, as the middle one in "/usr/bin::/bin".
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        // Directories usually carry the execute bit too, so access alone would accept one named
        // like the program.
        if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) {
            return candidate;
        }
    }
    return {};
}

CommandResult runCommand(const std::vector<std::string>& argv, RunOptions options,
                         std::chrono::seconds timeout) {
    CommandResult result;
    // The default result already says not finished with status -1, so the early returns only add a
    // reason where there is one.
    if (argv.empty()) {
        return result;
    }
    const std::string program = findProgram(argv[0]);
    if (program.empty()) {
        result.err = argv[0] + ": not found on PATH";
        return result;
    }
    // The words after argv[0] replace any arguments the caller put in options, which is a private
    // copy.
    options.arguments.assign(argv.begin() + 1, argv.end());
    options.stdoutIsTerminal = false;
    ProgramRun run(program, options);
    if (!run.started()) {
        result.err = argv[0] + ": could not be started";
        return result;
    }
    const auto exit = run.waitExit(timeout);
    if (!exit) {
        // SIGKILL cannot be ignored, and the second wait lets the program end before its output is
        // read. That wait's result is dropped, so `exit` stays empty and the run counts as
        // unfinished.
        run.terminate(SIGKILL);
        run.waitExit(std::chrono::seconds(10));
    }
    result.finished = exit.has_value() && exit->exited;
    // -1 lies outside the 0 to 255 of a normal exit, so comparing status with 0 is enough to
    // detect every failure.
    result.status = result.finished ? exit->status : -1;
    result.out = run.stdoutText();
    result.err = run.stderrText();
    return result;
}

std::string describe(const std::vector<std::string>& argv, const CommandResult& result) {
    std::ostringstream text;
    for (const auto& word : argv) {
        text << word << ' ';
    }
    text << "-> " << (result.finished ? "status " + std::to_string(result.status) : "no exit")
         << "\nstdout:\n"
         << result.out << "\nstderr:\n"
         << result.err;
    return text.str();
}

std::filesystem::path buildDebianPackage(const std::filesystem::path& directory, std::string* log) {
    const std::vector<std::string> argv = {cpackCommand(),
                                           "--config",
                                           (binaryDir() / "CPackConfig.cmake").string(),
                                           "-G",
                                           "DEB",
                                           "-B",
                                           directory.string()};
    const CommandResult result = runCommand(argv);
    *log = describe(argv, result);
    // The log is filled before this check, so the caller has the output on failure too; `log` must
    // not be null.
    if (!result.finished || result.status != 0) {
        return {};
    }
    std::vector<std::filesystem::path> packages;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() == ".deb") {
            packages.push_back(entry.path());
        }
    }
    // The directory should start without packages: a .deb left from an earlier run would make the
    // count 2 and give an empty path.
    if (packages.size() != 1) {
        std::ostringstream count;
        count << "\n" << packages.size() << " .deb files made";
        *log += count.str();
        return {};
    }
    return packages.front();
}

std::vector<std::string> listFiles(const std::filesystem::path& root) {
    std::vector<std::string> files;
    std::error_code error;
    // A root that cannot be opened sets `error` and yields the end iterator, so the result is an
    // empty list, not an exception.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // is_regular_file follows links, so a dangling link is caught only by is_symlink.
        if (it->is_symlink() || it->is_regular_file()) {
            files.push_back(std::filesystem::relative(it->path(), root).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> installedDocumentFiles(const std::string& docdir) {
    std::vector<std::string> files = {docdir + "README.md", docdir + "changelog.gz",
                                      docdir + "copyright"};
    for (const auto& page : listFiles(sourceDir() / "doc")) {
        const std::string extension = std::filesystem::path(page).extension().string();
        // Only pages directly in doc/ count: "guide.md" is taken, "drafts/guide.md" is not. The
        // result is not sorted as a whole, so callers sort it before comparing.
        if (page.find('/') == std::string::npos &&
            (extension == ".md" || extension == ".png" || extension == ".svg")) {
            files.push_back(docdir + "doc/" + page);
        }
    }
    return files;
}

std::vector<std::string> neededLibraries(const std::filesystem::path& elf) {
    const CommandResult result = runCommand({"readelf", "--dynamic", elf.string()});
    // Lines read: 0x... (NEEDED)  Shared library: [libc.so.6]
    std::vector<std::string> names;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find('[');
        const auto close = line.rfind(']');
        // Other entries, such as a run path, also use brackets, hence the tag check. If readelf
        // fails, no line matches and the list is empty.
        if (line.find("(NEEDED)") != std::string::npos && open != std::string::npos &&
            close != std::string::npos && close > open) {
            names.push_back(line.substr(open + 1, close - open - 1));
        }
    }
    return names;
}

}  // namespace readback::test
