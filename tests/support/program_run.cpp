/*
 * Runs a child process through fork and execv, with one thread per output stream appending what it
 * reads to a string. The mutex guards both strings, and the condition variable wakes waitForOutput
 * after each append. waitExit reaps the child, stores its result for later calls and joins the
 * readers, so text fetched after it is complete. running, terminate and the destructor go by that
 * stored result. When setup or fork fails, childPid stays at -1 and started() is false.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace readback::test {

namespace {

// A pseudo-terminal pair in raw mode (no newline translation, no echo): ends[0] the
// controlling side we read, ends[1] the terminal the child writes to.
bool openTerminal(int ends[2]) {
    const int controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The terminal side can be opened only after both grantpt and unlockpt have succeeded.
    if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0) {
        return false;
    }
    const char* name = ptsname(controller);
    const int terminal = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (terminal < 0) {
        close(controller);
        return false;
    }
    termios settings{};
    tcgetattr(terminal, &settings);
    cfmakeraw(&settings);
    tcsetattr(terminal, TCSANOW, &settings);
    ends[0] = controller;
    ends[1] = terminal;
    return true;
}

}  // namespace

ProgramRun::ProgramRun(const std::string& path, const RunOptions& options) {
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (options.stdoutIsTerminal) {
        if (!openTerminal(outPipe)) {
            return;
        }
    } else if (pipe2(outPipe, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> args;
    args.push_back(path);
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());

    childPid = fork();
    if (childPid == 0) {
        // dup2 clears close-on-exec on the copies, so descriptors 1 and 2 survive execv while the
        // originals close there.
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        // Unsetting comes first, so a name in both lists ends up with its new value.
        for (const auto& name : options.unsetEnvironment) {
            unsetenv(name.c_str());
        }
        for (const auto& [name, value] : options.environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        // Status 126 marks a failed chdir and 127 a failed execv; waitExit reports both as normal
        // exits. _exit skips the exit handlers and stdio buffers that fork copied from the test.
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
            _exit(126);
        }
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held these write ends open, the readers would not see the end of output.
    close(outPipe[1]);
    close(errPipe[1]);
    if (childPid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return;
    }
    outReader = std::thread([this, fd = outPipe[0]] { readLoop(fd, &outText); });
    errReader = std::thread([this, fd = errPipe[0]] { readLoop(fd, &errText); });
}

// Kills a child that is still running, then joins the readers, which use this object's mutex and
// strings.
ProgramRun::~ProgramRun() {
    if (started() && !result) {
        terminate(SIGKILL);
        waitExit(std::chrono::seconds(10));
    }
    if (outReader.joinable()) {
        outReader.join();
    }
    if (errReader.joinable()) {
        errReader.join();
    }
}

void ProgramRun::readLoop(int fd, std::string* sink) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means a closed pipe. On Linux a pseudo-terminal gives EIO once its terminal side is
        // closed, so errors end the loop too.
        if (n <= 0) {
            break;
        }
        std::lock_guard lock(mutex);
        sink->append(buffer, static_cast<std::size_t>(n));
        changed.notify_all();
    }
    close(fd);
}

std::string ProgramRun::stdoutText() const {
    std::lock_guard lock(mutex);
    return outText;
}

std::string ProgramRun::stderrText() const {
    std::lock_guard lock(mutex);
    return errText;
}

// Counts over all output so far, so text that arrived before the call also matches. An early exit
// of the child does not cut the wait short.
bool ProgramRun::waitForOutput(const std::string& text, std::chrono::milliseconds timeout,
                               int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout,
                            [&] { return countOccurrences(outText, text) >= count; });
}

std::optional<ExitResult> ProgramRun::waitExit(std::chrono::milliseconds timeout) {
    if (result || !started()) {
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(childPid, &status, WNOHANG);
        // The child can be reaped only once, hence the stored result.
        if (done == childPid) {
            ExitResult r;
            r.exited = WIFEXITED(status);
            r.status = r.exited ? WEXITSTATUS(status) : -1;
            r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            result = r;
            // The readers end once the child's side of the pipes is closed.
            if (outReader.joinable()) {
                outReader.join();
            }
            if (errReader.joinable()) {
                errReader.join();
            }
            return result;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A zero timeout makes waitExit poll once; if the child has ended, this call also reaps it and
// joins the readers.
bool ProgramRun::running() {
    return started() && !waitExit(std::chrono::milliseconds(0));
}

// After reaping, the system may reuse the pid, so no signal is sent once a result exists.
void ProgramRun::terminate(int signal) {
    if (started() && !result) {
        kill(childPid, signal);
    }
}

// "a\n\nb\n" gives "a", "" and "b": empty lines are kept, but a final newline adds none.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Matches do not overlap: "aa" occurs twice in "aaaa". An empty needle counts as 0, since stepping
// by its size would not advance.
int countOccurrences(const std::string& haystack, const std::string& needle) {
    if (needle.empty()) {
        return 0;
    }
    int count = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

}  // namespace readback::test
