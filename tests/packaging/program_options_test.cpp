// Proves that the built program answers its own options without a display, before freeglut
// opens one: --help and -h print the usage, --version the version, both with status 0 and
// nothing on standard error; an unknown "--" option gets one line on standard error and 2.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/packaging/packaging_support.h"

using namespace readback::test;

TEST(ProgramOptions, AnsweredWithoutADisplay) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string outStart;  // empty: no output at all
        std::string err;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: readback-demo [toolkit options]\n", ""},
        {{"-gldebug", "-h"}, 0, "Usage: readback-demo [toolkit options]\n", ""},
        {{"--version"}, 0, "readback-demo " + projectVersion() + "\n", ""},
        {{"--frames", "3"},
         2,
         "",
         "readback-demo: unknown option '--frames' (readback-demo --help lists the options)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {READBACK_DEMO_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        RunOptions options;
        options.environment = childSanitizerEnvironment();
        // Without a display freeglut would end the program with status 1 and its own message.
        options.unsetEnvironment.push_back("DISPLAY");
        const CommandResult result = runCommand(argv, options);
        const std::string shown = describe(argv, result);
        ASSERT_TRUE(result.finished) << shown;
        EXPECT_EQ(result.status, c.status) << shown;
        EXPECT_EQ(result.err, c.err) << shown;
        if (c.outStart.empty()) {
            EXPECT_EQ(result.out, "") << shown;
        } else {
            EXPECT_TRUE(result.out.starts_with(c.outStart)) << shown;
        }
    }
}
