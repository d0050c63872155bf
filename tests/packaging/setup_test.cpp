// Proves that the set-up installs per purpose: running needs far less than testing, every
// purpose's packages are among the test command's, and a wrong purpose or option is refused
// before anything is installed.
#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/packaging/packaging_support.h"

using namespace readback::test;

namespace {

std::vector<std::string> packagesFor(const std::string& purpose) {
    const std::vector<std::string> argv = {"bash", (sourceDir() / "tools/setup.sh").string(),
                                           "--for", purpose, "--list"};
    const CommandResult result = runCommand(argv);
    EXPECT_EQ(result.status, 0) << describe(argv, result);
    EXPECT_EQ(result.err, "") << describe(argv, result);
    return splitLines(result.out);
}

}  // namespace

TEST(Setup, EachPurposeInstallsASubsetOfWhatTheTestsNeed) {
    const auto test = packagesFor("test");
    const std::set<std::string> all(test.begin(), test.end());
    EXPECT_EQ(all.size(), test.size()) << "a package named twice";
    for (const char* purpose : {"run", "bench", "package", "windows"}) {
        SCOPED_TRACE(purpose);
        const auto packages = packagesFor(purpose);
        EXPECT_FALSE(packages.empty());
        for (const auto& package : packages) {
            EXPECT_EQ(all.count(package), 1u) << package << " is missing from the test set-up";
        }
        // Every purpose compiles the program.
        for (const char* needed : {"g++", "cmake", "ninja-build", "freeglut3-dev"}) {
            EXPECT_NE(std::find(packages.begin(), packages.end(), needed), packages.end())
                << needed;
        }
    }
    // Running, the lab and the benchmarks need no cross compiler, Wine, test tools or lintian.
    for (const char* purpose : {"run", "bench"}) {
        for (const auto& package : packagesFor(purpose)) {
            for (const char* heavy : {"wine", "mingw", "clang", "lintian", "gtest", "googletest"}) {
                EXPECT_EQ(package.find(heavy), std::string::npos) << purpose << ": " << package;
            }
        }
    }
    // Windows builds and runs under Wine; only the test set-up has the checkers.
    const auto windows = packagesFor("windows");
    EXPECT_NE(std::find(windows.begin(), windows.end(), "wine"), windows.end());
    EXPECT_EQ(std::find(windows.begin(), windows.end(), "lintian"), windows.end());
}

TEST(Setup, RefusesAnUnknownPurposeOrOptionWithStatusTwo) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"--for", "everything", "--list"}, "unknown purpose 'everything'"},
        {{"--for"}, "--for needs a purpose"},
        {{"--list", "--quick"}, "unknown option '--quick'"},
        {{"--target"}, "--target needs a target name"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {"bash", (sourceDir() / "tools/setup.sh").string()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const CommandResult result = runCommand(argv);
        EXPECT_EQ(result.status, 2) << describe(argv, result);
        EXPECT_EQ(result.out, "") << describe(argv, result);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << describe(argv, result);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
            << describe(argv, result);
    }
}

// Asking for help prints the usage and installs, configures and builds nothing.
TEST(Setup, HelpPrintsTheUsageAndDoesNothingElse) {
    for (const char* option : {"-h", "--help"}) {
        const std::vector<std::string> argv = {"bash", (sourceDir() / "tools/setup.sh").string(),
                                               option};
        const CommandResult result = runCommand(argv, {}, std::chrono::seconds(10));
        EXPECT_EQ(result.status, 0) << describe(argv, result);
        EXPECT_EQ(result.out.rfind("usage: tools/setup.sh ", 0), 0u) << describe(argv, result);
        EXPECT_NE(result.out.find("--for PURPOSE"), std::string::npos);
        EXPECT_EQ(result.err, "") << describe(argv, result);
        EXPECT_EQ(result.out.find("Installing"), std::string::npos) << describe(argv, result);
    }
}
