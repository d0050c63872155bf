// Test support: starts a program as a child process, collects its standard output and error
// while it runs, and waits for lines or for its exit, all with time limits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace readback::test {

struct RunOptions {
    std::vector<std::string> arguments;                            // after argv[0]
    std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
    std::vector<std::string> unsetEnvironment;
    std::string workingDirectory;  // empty: the current one
    // Standard output goes to a pseudo-terminal, as from a console, so that stdio flushes
    // it line by line; false gives a plain pipe (block-buffered, as under `| tee`).
    bool stdoutIsTerminal = true;
};

// Exit of a child: exited normally with a status, or killed by a signal.
struct ExitResult {
    bool exited = false;
    int status = -1;
    int signal = 0;
};

class ProgramRun {
  public:
    ProgramRun(const std::string& path, const RunOptions& options = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    pid_t pid() const { return childPid; }
    bool started() const { return childPid > 0; }

    std::string stdoutText() const;
    std::string stderrText() const;

    // Waits until standard output holds the text at least `count` times.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout, int count = 1);
    // Waits for the process to end; nullopt when it is still running after the timeout.
    std::optional<ExitResult> waitExit(std::chrono::milliseconds timeout);
    bool running();
    void terminate(int signal);

  private:
    void readLoop(int fd, std::string* sink);

    pid_t childPid = -1;
    std::optional<ExitResult> result;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string outText;
    std::string errText;
    std::thread outReader;
    std::thread errReader;
};

// Splits text into lines without their newline characters.
std::vector<std::string> splitLines(const std::string& text);

// Number of occurrences of `needle` in `haystack`.
int countOccurrences(const std::string& haystack, const std::string& needle);

}  // namespace readback::test
