// Proves that every way the program ends (escape while frames run, the window closed by the
// window manager's message, either termination line at start-up) exits with status 0, runs the
// exit handler exactly once (and so frees hostPixels) with the context still current, deletes
// every object start-up made exactly once, and, in the sanitizer build, leaves no leak, sanitizer
// or driver error report.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/reliability/reliability_support.h"

using namespace readback::test;
using namespace std::chrono_literals;

namespace {

enum class Ending { Escape, CloseWindow, NoFramebufferObjects, NoPixelBufferObjects };

struct ExitCase {
    const char* name;
    Ending ending;
};

void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

const ExitCase EXIT_CASES[] = {
    {"EscapeWhileFramesRun", Ending::Escape},
    {"WindowClosed", Ending::CloseWindow},
    {"NoFramebufferObjects", Ending::NoFramebufferObjects},
    {"NoPixelBufferObjects", Ending::NoPixelBufferObjects},
};

struct Outcome {
    std::optional<ExitResult> exit;
    std::string out;
    std::string errors;
};

// Runs the program to the case's end. Frames are running (three rate lines) before escape or
// the close message is sent.
Outcome runToEnd(const ExitCase& c, RunOptions options) {
    Outcome outcome;
    if (c.ending == Ending::NoFramebufferObjects || c.ending == Ending::NoPixelBufferObjects) {
        options.environment.emplace_back("MESA_EXTENSION_OVERRIDE",
                                         c.ending == Ending::NoFramebufferObjects
                                             ? "-GL_ARB_framebuffer_object"
                                             : "-GL_ARB_pixel_buffer_object");
        ProgramRun run(PROGRAM_PATH, quietOptions(options));
        outcome.exit = run.waitExit(60s);
        outcome.out = run.stdoutText();
        outcome.errors = run.stderrText();
        return outcome;
    }
    RunningProgram program(options);
    const auto running = program.waitUntilRunning();
    if (!running || !program.run->waitForOutput(RATE_LINE, 30s, 3)) {
        ADD_FAILURE() << "frames never ran: " << running.message();
        return outcome;
    }
    if (c.ending == Ending::Escape) {
        program.x.pressKey(program.window, XK_Escape);
    } else {
        program.x.sendDeleteWindow(program.window);
    }
    outcome.exit = program.run->waitExit(60s);
    outcome.out = program.run->stdoutText();
    outcome.errors = program.run->stderrText();
    return outcome;
}

void expectCleanExit(const Outcome& outcome) {
    ASSERT_TRUE(outcome.exit.has_value()) << "did not end\n" << outcome.out;
    EXPECT_TRUE(outcome.exit->exited) << "signal " << outcome.exit->signal << "\n"
                                      << outcome.errors;
    EXPECT_EQ(outcome.exit->status, 0) << outcome.errors;
    EXPECT_EQ(firstComplaint(outcome.errors), "");
}

class ExitTest : public ::testing::TestWithParam<ExitCase> {};

// What the recorder sees at each ending: onExit runs once, with the window's context still
// current (it is registered after the toolkit's own exit handler, which destroys the window,
// and a close ends the process before the toolkit destroys it), and deletes each object that
// start-up made exactly once. Start-up that stopped early deletes only what it had. The guard
// registered first runs last.
std::vector<std::string> expectedCalls(Ending ending) {
    std::vector<std::string> calls = {"atexit-handler current=1",
                                      "glDeleteTextures current=1 names=x"};
    if (ending != Ending::NoFramebufferObjects) {
        calls.push_back("glDeleteFramebuffers current=1 names=x");
        calls.push_back("glDeleteRenderbuffers current=1 names=x");
    }
    if (ending == Ending::NoFramebufferObjects) {
        calls.push_back("glDeleteBuffers current=1 names=0,0");  // never generated
    } else if (ending != Ending::NoPixelBufferObjects) {
        calls.push_back("glDeleteBuffers current=1 names=x,x");
    }
    // Last, after the toolkit has destroyed the window: the process guard's handler, which
    // would end the process as a signal that came meanwhile.
    calls.push_back("atexit-handler current=0");
    return calls;
}

TEST_P(ExitTest, StatusZeroAndTheHandlerDeletesEachObjectOnceWithTheContext) {
    ScratchDir scratch;
    RunOptions options;
    options.environment.emplace_back("READBACK_GL_RECORD_OUT", scratch.file("gl-calls"));
    options.environment.emplace_back("MESA_DEBUG", "1");
    addPreload(&options, READBACK_GL_RECORDER_PATH);

    const Outcome outcome = runToEnd(GetParam(), options);
    expectCleanExit(outcome);
    EXPECT_EQ(recordedCalls(scratch.file("gl-calls")), expectedCalls(GetParam().ending));
    // The order of what was printed stays: nothing comes after the last rate line or the
    // termination line.
    const std::vector<std::string> lines = splitLines(outcome.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with(RATE_LINE) || lines.back().starts_with("Termination"))
        << outcome.out;
}

#if !READBACK_SANITIZED && defined(READBACK_ALLOC_PROBE_PATH)
// hostPixels is the only block of exactly 1 MiB that the program's own code allocates; the
// probe counts those blocks and their frees over the whole run, up to the very end of exit.
TEST_P(ExitTest, HostPixelsFreedOnce) {
    ScratchDir scratch;
    RunOptions options;
    options.environment.emplace_back("READBACK_ALLOC_PROBE_OUT", scratch.file("allocations"));
    addPreload(&options, READBACK_ALLOC_PROBE_PATH);

    const Outcome outcome = runToEnd(GetParam(), options);
    expectCleanExit(outcome);
    const std::string report = readText(scratch.file("allocations"));
    const auto probe = readKeyValues(scratch.file("allocations"));
    ASSERT_TRUE(probe.contains("process_ended")) << report;
    EXPECT_EQ(probe.at("process_ended"), 1) << report;
    EXPECT_EQ(probe.at("mib_blocks_allocated_own"), 1) << report;
    EXPECT_EQ(probe.at("mib_blocks_freed_own"), 1) << report;
}
#endif

INSTANTIATE_TEST_SUITE_P(EveryEnding, ExitTest, ::testing::ValuesIn(EXIT_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

#if READBACK_SANITIZED
// Without the suppression file the driver's own leaks must be reported at the end: proof that
// the leak check runs in the program at all, so the clean exits above mean something.
TEST(SanitizerCanary, LeakCheckRunsWhenTheProgramEnds) {
    RunOptions options;
    options.environment.emplace_back("LSAN_OPTIONS", "print_suppressions=0");
    const Outcome outcome = runToEnd({"canary", Ending::NoFramebufferObjects}, std::move(options));
    ASSERT_TRUE(outcome.exit.has_value());
    EXPECT_NE(outcome.errors.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos)
        << "exit status " << outcome.exit->status << "\n"
        << outcome.errors;
}
#endif

}  // namespace
