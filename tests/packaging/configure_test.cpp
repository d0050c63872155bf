// Proves what a configure of this source tree does when something is missing: without
// GoogleTest and Google Benchmark it succeeds with the tests and benchmarks off and says so;
// without one of the program's source files it fails, naming the file, instead of building
// a program without it; and a Windows configure without freeglut says to run the set-up.
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/packaging/packaging_support.h"

using namespace readback::test;

namespace {

// Each test runs a real CMake configure in a scratch directory and judges it by exit status and
// messages. configure() builds the command line, appends the test's settings and runs it; it also
// hands the command back through argv, replacing what was there, so that a failed check can print
// it with describe(). The build directory is always under the scratch path, and the test that
// needs a damaged source tree damages a copy.
CommandResult configure(const std::filesystem::path& source, const std::filesystem::path& build,
                        const std::vector<std::string>& settings, std::vector<std::string>* argv) {
    *argv = {cmakeCommand(), "-G", "Ninja", "-S", source.string(), "-B", build.string()};
    argv->insert(argv->end(), settings.begin(), settings.end());
    return runCommand(*argv);
}

}  // namespace

TEST(Configure, WithoutTheTestLibrariesSucceedsWithTestsAndBenchmarksOff) {
    ScratchDir scratch;
    // With an empty path the build directory passed to CMake would be empty too, so the test stops
    // here.
    ASSERT_FALSE(scratch.path().empty());
    std::vector<std::string> argv;
    // CMAKE_DISABLE_FIND_PACKAGE_<name> makes an optional find_package act as if the package were
    // absent, so the test works on machines that have both libraries.
    const CommandResult result = configure(
        sourceDir(), scratch.path(),
        {"-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"},
        &argv);
    ASSERT_EQ(result.status, 0) << describe(argv, result);
    EXPECT_NE(result.out.find("GoogleTest not found: the tests are off"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Google Benchmark not found: the benchmarks are off"),
              std::string::npos)
        << result.out;
    // CMake creates a binary directory for each subdirectory it adds, so a missing one shows that
    // it was not added.
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "tests"));
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "bench"));
}

TEST(Configure, FailsWhenASourceFileIsMissing) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const auto copy = scratch.path() / "source";
    std::filesystem::create_directories(copy);
    for (const auto& entry : std::filesystem::directory_iterator(sourceDir())) {
        const std::string name = entry.path().filename().string();
        // Existing build trees and hidden entries stay out of the copy. The filter applies to
        // top-level names only; deeper directories are copied whole.
        if (name != "build" && name != "out" && !name.starts_with(".")) {
            std::filesystem::copy(entry.path(), copy / name,
                                  std::filesystem::copy_options::recursive);
        }
    }
    std::filesystem::remove(copy / "overlay" / "statistics.cpp");

    std::vector<std::string> argv;
    const CommandResult result =
        configure(copy, scratch.path() / "build",
                  {"-DBUILD_TESTING=OFF", "-DREADBACK_BUILD_BENCH=OFF"}, &argv);
    EXPECT_NE(result.status, 0) << describe(argv, result);
    // A configure can fail for many reasons; the file name in the message ties the failure to the
    // removed file.
    EXPECT_NE(result.err.find("statistics.cpp"), std::string::npos) << describe(argv, result);
}

TEST(Configure, ForWindowsWithoutFreeglutSaysToRunTheSetUpFirst) {
    if (findProgram("x86_64-w64-mingw32-g++-posix").empty()) {
        GTEST_SKIP() << "no mingw-w64 cross compiler here";
    }
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    std::vector<std::string> argv;
    // The prefix path names a directory that is never created, so it cannot supply freeglut.
    const CommandResult result =
        configure(sourceDir(), scratch.path(),
                  {"--toolchain", (sourceDir() / "cmake/mingw-w64-x86_64.cmake").string(),
                   "-DCMAKE_PREFIX_PATH=" + (scratch.path() / "no-freeglut").string()},
                  &argv);
    EXPECT_NE(result.status, 0) << describe(argv, result);
    // CMake wraps its messages: compare with single spaces.
    std::string message;
    for (const char c : result.err) {
        // A run of whitespace becomes one space and leading whitespace is dropped, so "was not\n
        // found" reads "was not found". The cast is needed because isspace is undefined for
        // negative char values.
        if (!std::isspace(static_cast<unsigned char>(c))) {
            message += c;
        } else if (!message.empty() && message.back() != ' ') {
            message += ' ';
        }
    }
    EXPECT_NE(message.find("freeglut for Windows was not found"), std::string::npos) << message;
    EXPECT_NE(message.find("run 'bash tools/setup.sh --for windows' first"), std::string::npos)
        << message;
}
