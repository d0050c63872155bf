// Proves that the built program answers its own options without a display, before freeglut
// opens one: --help and -h print the usage, --version the version and revision, both with
// status 0 and nothing on standard error; an unknown "--" option or a bad number of seconds
// gets one line on standard error and 2.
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
        {{"--help"}, 0, "Usage: readback-demo [options] [toolkit options]\n", ""},
        {{"-gldebug", "-h"}, 0, "Usage: readback-demo [options] [toolkit options]\n", ""},
        {{"--version"}, 0, "readback-demo " + projectVersion() + " (revision ", ""},
        {{"--direct", "--seconds", "5", "--version"}, 0, "readback-demo ", ""},
        {{"--seconds", "0"},
         2,
         "",
         "readback-demo: --seconds wants a number of seconds above 0 and at most a year "
         "(31536000), not '0' (readback-demo --help lists the options)\n"},
        {{"-gldebug", "--seconds"},
         2,
         "",
         "readback-demo: --seconds wants a number of seconds (readback-demo --help lists the "
         "options)\n"},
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
