// Preloaded into readback-demo (LD_PRELOAD) by the signal tests: makes fsync take
// READBACK_SLOW_FSYNC_MS milliseconds (default 3000) before it does its work, so that a signal
// can be sent while a screenshot is being saved, its temporary file present. The wait goes on
// after a signal interrupts it, as a slow disk would.
#include <dlfcn.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    const char* setting = std::getenv("READBACK_SLOW_FSYNC_MS");
    const long millis = setting != nullptr ? std::atol(setting) : 3000;
    timespec left = {millis / 1000, (millis % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return real(fd);
}
