#include "app/process_guard.h"

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "image/bmp_image.h"

namespace {

constexpr int TERMINATING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// Async-signal-safe only: it may interrupt anything, on any thread, the screenshot's write
// included.
void onTerminatingSignal(int signalNumber) {
    const int savedErrno = errno;
    removePendingBmpTemporary();
    pendingSignal.store(signalNumber);
    errno = savedErrno;
}

void openClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is this one, as the ones below it are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void installSignalHandlers() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction terminate = {};
    terminate.sa_handler = onTerminatingSignal;
    sigemptyset(&terminate.sa_mask);
    for (const int signalNumber : TERMINATING_SIGNALS) {
        sigaddset(&terminate.sa_mask, signalNumber);
    }
    terminate.sa_flags = SA_RESTART;
    for (const int signalNumber : TERMINATING_SIGNALS) {
        // A signal the parent had ignored (nohup, a background job) stays ignored.
        struct sigaction previous = {};
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            ::sigaction(signalNumber, &terminate, nullptr);
        }
    }
}

}  // namespace

void guardProcess() {
    openClosedStandardDescriptors();
    installSignalHandlers();
}

void endIfSignalled() {
    const int signalNumber = pendingSignal.load();
    if (signalNumber == 0) {
        return;
    }
    // The rate lines are not flushed as they are printed; through a pipe or into a file they
    // would be lost with the process.
    std::cout.flush();
    std::fflush(stdout);
    ::signal(signalNumber, SIG_DFL);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber);  // not reached: the default action ends the process
}

#else

void guardProcess() {}
void endIfSignalled() {}

#endif
