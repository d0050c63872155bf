// Proves that the command line reaches freeglut unchanged: with -gldebug, with -display in
// place of $DISPLAY, with -geometry and with single-dash words nobody knows, the program starts,
// draws frames without an OpenGL error, keeps its fixed size and position, and ends cleanly.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/packaging/packaging_support.h"
#include "tests/support/e2e_support.h"

using namespace readback::test;
using namespace std::chrono_literals;

TEST(ToolkitOptions, ProgramStartsDrawsAndEndsWithEach) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "the test needs an X display";
    struct Case {
        std::vector<std::string> arguments;
        bool withoutDisplayVariable;
    };
    const Case cases[] = {
        {{"-gldebug"}, false},
        {{"-display", display}, true},  // only the option can name the display
        {{"-geometry", "320x240+10+20"}, false},
        {{"unrelated", "-x"}, false},  // words nobody knows, without "--"
        {{"-gldebug", "-display", display, "-geometry", "640x480"}, true},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& argument : c.arguments) {
            shown += argument + " ";
        }
        SCOPED_TRACE(shown);
        RunOptions options;
        options.environment = childSanitizerEnvironment();
        options.arguments = c.arguments;
        if (c.withoutDisplayVariable) {
            options.unsetEnvironment.push_back("DISPLAY");
        }
        // freeglut reports GL errors with -gldebug; Mesa reports its own with MESA_DEBUG.
        options.environment.emplace_back("MESA_DEBUG", "1");
        RunningProgram program(options);
        ASSERT_TRUE(program.waitUntilRunning());
        // Three rate lines: two seconds of frames, each checked for errors with -gldebug.
        EXPECT_TRUE(program.run->waitForOutput("Transfer Rate: ", 30s, 3));

        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_TRUE(program.x.windowGeometry(program.window, &x, &y, &width, &height));
        EXPECT_EQ(width, 1024);
        EXPECT_EQ(height, 512);
        EXPECT_EQ(x, 100);
        EXPECT_EQ(y, 100);

        program.x.sendDeleteWindow(program.window);
        const auto exit = program.run->waitExit(30s);
        ASSERT_TRUE(exit.has_value());
        EXPECT_TRUE(exit->exited);
        EXPECT_EQ(exit->status, 0);
        // Mesa may note the vblank_mode the harness sets; errors are what must not appear.
        const std::string errors = program.run->stderrText();
        EXPECT_EQ(errors.find("GL error"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("Mesa: User error"), std::string::npos) << errors;
    }
}
