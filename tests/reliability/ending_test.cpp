// Proves that the program's status tells the truth however it ends: a terminating signal ends
// it within about a second, as that signal, whatever it is blocked in (a write to a pipe that
// nobody reads, an X server that stopped answering), keeping the rate lines that can still be
// written, and even on the start-up path that returns for a missing capability; and --help or
// --version whose answer is lost end with status 1 and say why on standard error; a file-size
// limit fails a save instead of killing the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "tests/reliability/reliability_support.h"
#include "tests/support/x11_session.h"

using namespace readback::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Through the shell, with frames that never wait for a retrace, so the rate lines come in time.
RunOptions unpacedThroughShell(const std::string& redirections, RunOptions options = {}) {
    options.environment.emplace_back("vblank_mode", "0");
    return throughShell(redirections, std::move(options));
}

// True once the process sits in a write to its standard output.
bool blockedWritingStdout(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
        std::string number, fd;
        if (syscall >> number >> fd && number == "1" && fd == "0x1") {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A FIFO that the test holds open for reading and has filled, so that the program's first
// write to it blocks until the test drains it.
class FullPipe {
  public:
    explicit FullPipe(const fs::path& path) : name(path) {
        if (::mkfifo(path.c_str(), 0600) != 0) {
            return;
        }
        fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        const std::string filler(4096, 'f');
        while (fd >= 0 && ::write(fd, filler.data(), filler.size()) > 0) {
        }
    }
    ~FullPipe() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;

    bool ready() const { return fd >= 0; }
    // Everything written since the filler, read until nothing comes for a while.
    std::string drain(std::chrono::milliseconds quiet) {
        std::string text;
        char buffer[65536];
        auto last = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - last < quiet) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                text.append(buffer, static_cast<std::size_t>(got));
                last = std::chrono::steady_clock::now();
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
        const std::size_t start = text.find_first_not_of('f');
        return start == std::string::npos ? "" : text.substr(start);
    }

  private:
    fs::path name;
    int fd = -1;
};

TEST(Ending, ASignalEndsTheProgramBlockedWritingToAPipeNobodyReads) {
    ScratchDir scratch;
    FullPipe pipe(scratch.file("out"));
    ASSERT_TRUE(pipe.ready());
    ProgramRun run("/bin/sh", unpacedThroughShell("> '" + scratch.file("out") + "'"));
    ASSERT_TRUE(blockedWritingStdout(run.pid(), 30s)) << run.stderrText();

    const auto sent = std::chrono::steady_clock::now();
    run.terminate(SIGTERM);
    const auto exit = run.waitExit(30s);
    ASSERT_TRUE(exit.has_value()) << "only SIGKILL would end it";
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
    EXPECT_FALSE(exit->exited) << "status " << exit->status;
    EXPECT_EQ(exit->signal, SIGTERM);
}

// The start-up path that ends for a missing capability returns from main: a signal that came
// meanwhile must still be the status.
TEST(Ending, ASignalDuringStartUpIsTheStatusOnThePathThatReturns) {
    ScratchDir scratch;
    FullPipe pipe(scratch.file("out"));
    ASSERT_TRUE(pipe.ready());
    RunOptions options;
    options.environment.emplace_back("MESA_EXTENSION_OVERRIDE", "-GL_ARB_framebuffer_object");
    ProgramRun run("/bin/sh", unpacedThroughShell("> '" + scratch.file("out") + "'", options));
    ASSERT_TRUE(blockedWritingStdout(run.pid(), 30s)) << run.stderrText();

    run.terminate(SIGHUP);
    // Let it go on at once: it prints the rest and returns well within the ending's grace.
    const std::string out = pipe.drain(500ms);
    const auto exit = run.waitExit(30s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_NE(out.find("Termination program due to FBO is NOT supported"), std::string::npos)
        << out;
    EXPECT_FALSE(exit->exited) << "status " << exit->status;
    EXPECT_EQ(exit->signal, SIGHUP);
}

// True once a window is shown on the display: the program's frames have begun.
bool windowShownOn(const std::string& display, std::chrono::milliseconds timeout) {
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        return false;
    }
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children,
                       &count) != 0) {
            for (unsigned i = 0; i < count && !shown; ++i) {
                XWindowAttributes attributes;
                shown = XGetWindowAttributes(connection, children[i], &attributes) != 0 &&
                        attributes.map_state == IsViewable;
            }
            XFree(children);
        }
        if (!shown) {
            std::this_thread::sleep_for(50ms);
        }
    }
    XCloseDisplay(connection);
    return shown;
}

TEST(Ending, ASignalEndsTheProgramWhenTheXServerStopsAnsweringAndKeepsTheRateLines) {
    // An X server of its own, which the test can stop answering.
    PrivateXServer x;
    ASSERT_TRUE(x.running()) << x.failure();
    ScratchDir scratch;
    const std::string log = scratch.file("log");
    RunOptions options;
    options.environment.emplace_back("DISPLAY", x.display());
    ProgramRun run("/bin/sh", unpacedThroughShell("> '" + log + "'", options));
    // Two rate lines have been printed, not flushed (stdout is a file), by the time the third
    // second of frames starts (counted from the window, as a slow start would eat a fixed wait).
    ASSERT_TRUE(windowShownOn(x.display(), 60s)) << run.stderrText();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(run.running()) << run.stderrText();
    kill(x.pid(), SIGSTOP);
    std::this_thread::sleep_for(300ms);

    const auto sent = std::chrono::steady_clock::now();
    run.terminate(SIGINT);
    const auto exit = run.waitExit(30s);
    ASSERT_TRUE(exit.has_value()) << "only SIGKILL would end it";
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
    EXPECT_FALSE(exit->exited) << "status " << exit->status;
    EXPECT_EQ(exit->signal, SIGINT);
    const std::string text = readText(log);
    EXPECT_GE(linesStartingWith(text, RATE_LINE).size(), 2u) << text;
    EXPECT_TRUE(text.ends_with("\n")) << "a line cut short";
}

// Past a file-size limit (ulimit -f) a save fails with the system's words instead of killing
// the program with SIGXFSZ: no temporary stays, the earlier screenshot stays, frames go on.
TEST(Ending, AFileSizeLimitFailsTheSaveAndTheProgramGoesOn) {
    ScratchDir scratch;
    const fs::path previous = scratch.path() / "screenshot.bmp";
    writeFile(previous, Bytes(1000, 'p'));
    RunOptions options;
    options.workingDirectory = scratch.path().string();
    options.arguments = {"-c", "ulimit -f 512 && exec \"$0\"", PROGRAM_PATH};
    LaunchedProgram program("/bin/sh", options);
    ASSERT_TRUE(program.waitUntilRunning());
    program.x.pressKey(program.window, XK_s);
    ASSERT_TRUE(program.run->waitForOutput("Failed to save screenshot.bmp", 10s))
        << program.run->stdoutText();
    EXPECT_EQ(linesStartingWith(program.run->stdoutText(), "Failed to save"),
              std::vector<std::string>{
                  std::string("Failed to save screenshot.bmp: Failed to write the output file: ") +
                  std::strerror(EFBIG) + "."});
    const int before = countOccurrences(program.run->stdoutText(), RATE_LINE);
    EXPECT_TRUE(program.run->waitForOutput(RATE_LINE, 10s, before + 2)) << "frames stopped";
    EXPECT_EQ(directoryEntries(scratch.path()), std::vector<std::string>{"screenshot.bmp"});
    EXPECT_EQ(readFile(previous), Bytes(1000, 'p'));
    program.x.pressKey(program.window, XK_Escape);
    const auto exit = program.run->waitExit(30s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->exited) << "signal " << exit->signal;
    EXPECT_EQ(exit->status, 0);
}

TEST(Ending, AnAnswerThatIsLostEndsWithStatusOneAndSaysWhy) {
    struct Case {
        const char* command;
        const char* reason;
    };
    const Case cases[] = {
        {"--help >/dev/full", "No space left on device"},
        {"--version >/dev/full", "No space left on device"},
        {"--help >&-", "Bad file descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ProgramRun run("/bin/sh", unpacedThroughShell(c.command));
        const auto exit = run.waitExit(30s);
        ASSERT_TRUE(exit.has_value());
        EXPECT_TRUE(exit->exited);
        EXPECT_EQ(exit->status, 1);
        EXPECT_EQ(run.stderrText(),
                  std::string("readback-demo: cannot write standard output: ") + c.reason + "\n");
    }
}

}  // namespace
