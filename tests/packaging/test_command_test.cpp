// Proves that the test command keeps the promise at its top: a build that fails fails the
// command, and the tests of every other build still run. The script runs as it is but with its
// builds and test runs stubbed (the stubs say what ran), in a scratch copy.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/packaging/packaging_support.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

using namespace readback::test;

namespace {

void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "tools/test.sh no longer has: " << from;
    text.replace(at, from.size(), to);
}

}  // namespace

TEST(TestCommand, AFailedBuildFailsTheCommandAndEveryOtherPassStillRunsItsTests) {
    ScratchDir scratch;
    std::string script = readText(sourceDir() / "tools/test.sh");
    replaceOnce(script, "\"$repo/tools/setup.sh\" --for test release", "${SETUP_RESULT}");
    replaceOnce(script, "repo=\"$(cd \"$(dirname \"${BASH_SOURCE[0]}\")/..\" && pwd)\"",
                "repo=\"" + scratch.path().string() + "\"");
    replaceOnce(script, "# ---- Running them",
                "build_asan() { false; }\n"
                "test_release() { echo ran-release; }\n"
                "test_egl() { echo ran-egl; }\n"
                "test_asan() { echo ran-asan; }\n"
                "# ---- Running them");
    const std::string copy = scratch.file("test.sh");
    writeFile(copy, Bytes(script.begin(), script.end()));
    struct Case {
        const char* setup;  // the release build's result
        std::vector<std::string> ran;
        std::vector<std::string> notRun;
    };
    for (const Case& c : {Case{"true", {"ran-release", "ran-egl"}, {"ran-asan"}},
                          Case{"false", {}, {"ran-release", "ran-egl", "ran-asan"}}}) {
        SCOPED_TRACE(c.setup);
        const std::vector<std::string> argv = {"bash", copy};
        RunOptions options;
        options.environment = {{"READBACK_TEST_PASSES", "asan release egl"},
                               {"SETUP_RESULT", c.setup}};
        const CommandResult result = runCommand(argv, options, std::chrono::seconds(30));
        EXPECT_EQ(result.status, 1) << describe(argv, result);
        for (const std::string& line : c.ran) {
            EXPECT_NE(result.out.find(line), std::string::npos) << describe(argv, result);
        }
        for (const std::string& line : c.notRun) {
            EXPECT_EQ(result.out.find(line), std::string::npos) << describe(argv, result);
        }
        EXPECT_NE(result.err.find("the asan build failed"), std::string::npos)
            << describe(argv, result);
    }
}
