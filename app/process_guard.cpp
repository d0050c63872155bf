#include "app/process_guard.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "file/safe_file.h"

namespace {

// How long a signal waits for the main thread to end the process in order (a screenshot being
// saved finishes meanwhile), and then for a file write to finish its current step.
constexpr auto GRACE = std::chrono::milliseconds(600);
constexpr auto ABANDON_WAIT = std::chrono::milliseconds(300);

std::atomic<int> pendingSignal{0};
bool stdoutWasClosed = false;

[[noreturn]] void endWithSignal(int signalNumber);
void flushIfFree();

// The signal thread's work once a signal came: the main thread had its chance.
[[noreturn]] void endAfterGrace(int signalNumber) {
    std::this_thread::sleep_for(GRACE);
    safe_file::abandonWrites(ABANDON_WAIT);
    flushIfFree();
    endWithSignal(signalNumber);
}

void endIfSignalledAtExit() {
    endIfSignalled();
}

#ifndef _WIN32

// Every signal whose default action ends the process and that another process may send, but
// the faults (SIGSEGV, SIGBUS, ...), which must stay synchronous, and the real-time ones, which
// libraries may use: each ends it in order, outputs whole or not at all.
constexpr int TERMINATING_SIGNALS[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

void endWithSignal(int signalNumber) {
    ::signal(signalNumber, SIG_DFL);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber);  // not reached: the default action ends the process
}

// Standard output holds the rate lines not yet written. A thread blocked writing them holds
// its lock, and a pipe nobody reads would block this thread too: then they are lost.
void flushIfFree() {
    if (::ftrylockfile(stdout) != 0) {
        return;
    }
    pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    if (::poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0) {
        std::fflush(stdout);
    }
    ::funlockfile(stdout);
}

bool openClosedStandardDescriptors() {
    bool stdoutClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        stdoutClosed = stdoutClosed || fd == STDOUT_FILENO;
        // The lowest free descriptor is this one, as the ones below it are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return stdoutClosed;
}

void installSignalHandling() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    ::sigaction(SIGXFSZ, &ignore, nullptr);

    // Blocked in this thread and, by inheritance, in every thread started later; only the
    // signal thread takes them. A signal the parent had ignored (nohup) stays ignored.
    static sigset_t waited;
    sigemptyset(&waited);
    for (const int signalNumber : TERMINATING_SIGNALS) {
        struct sigaction previous = {};
        // Only a signal that would end the process: one ignored (nohup) or handled by someone
        // else (a profiler's SIGPROF) keeps its ways.
        if (::sigaction(signalNumber, nullptr, &previous) == 0 &&
            (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL) {
            sigaddset(&waited, signalNumber);
        }
    }
    ::pthread_sigmask(SIG_BLOCK, &waited, nullptr);
    std::thread([] {
        int signalNumber = 0;
        while (::sigwait(&waited, &signalNumber) != 0) {
        }
        pendingSignal.store(signalNumber);
        endAfterGrace(signalNumber);
    }).detach();
}

#else

// What Windows' own handler ends a process with on a console event.
constexpr DWORD CONTROL_EXIT_STATUS = 0xC000013A;  // STATUS_CONTROL_C_EXIT

void endWithSignal(int) {
    TerminateProcess(GetCurrentProcess(), CONTROL_EXIT_STATUS);
    std::_Exit(static_cast<int>(CONTROL_EXIT_STATUS));  // not reached
}

// The C runtime offers no lock that can be tried: the handler thread leaves standard output to
// the main thread.
void flushIfFree() {}

// Runs on a thread that Windows starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT &&
        event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
        return FALSE;
    }
    pendingSignal.store(static_cast<int>(event) + 1);
    endAfterGrace(static_cast<int>(event) + 1);
}

bool openClosedStandardDescriptors() {
    return false;
}

void installSignalHandling() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

#endif

}  // namespace

void guardProcess() {
    stdoutWasClosed = openClosedStandardDescriptors();
    installSignalHandling();
    // Registered first, so it runs after every other exit handler.
    std::atexit(endIfSignalledAtExit);
}

void endIfSignalled() {
    const int signalNumber = pendingSignal.load();
    if (signalNumber == 0) {
        return;
    }
    // The rate lines are not flushed as they are printed; through a pipe or into a file they
    // would be lost with the process. Should the flush block, the signal thread ends it.
    std::cout.flush();
    std::fflush(stdout);
    endWithSignal(signalNumber);
}

bool standardOutputWritten(std::string& reason) {
    // A write that failed earlier left its reason in errno, unless this flush finds a new one.
    const int earlier = errno;
    errno = 0;
    std::cout.flush();
    const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0 && std::cout.good();
    if (written && !stdoutWasClosed) {
        return true;
    }
    const int found = errno != 0 ? errno : earlier != 0 ? earlier : EIO;
    reason = std::strerror(stdoutWasClosed ? EBADF : found);
    return false;
}
