// Preloaded into readback-demo by end-to-end tests that need a still picture: the program's
// own reads of the monotonic clock all return the first value it read, so its animation angle
// stays 0 and every frame shows the same pose; what the libraries read (Mesa's threads,
// freeglut, libstdc++) keeps the real clock, since their timed waits must not stand still.
// It also stops the program's measured times (read, process, screenshot) at 0 and its rate
// line after the first frame.
#include <dlfcn.h>
#include <link.h>
#include <time.h>

#include <cstdint>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);

struct AddressRange {
    std::uintptr_t begin;
    std::uintptr_t end;
};

constexpr int MAX_RANGES = 16;
AddressRange programCode[MAX_RANGES];
int programCodeCount = 0;

// The first object dl_iterate_phdr reports is the main program.
int collectProgramCode(dl_phdr_info* info, std::size_t /*size*/, void* /*data*/) {
    for (int i = 0; i < info->dlpi_phnum && programCodeCount < MAX_RANGES; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0) {
            const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
            programCode[programCodeCount++] = {begin, begin + header.p_memsz};
        }
    }
    return 1;
}

// Runs at load time, before the program or any library starts a thread.
__attribute__((constructor)) void findProgramCode() {
    dl_iterate_phdr(collectProgramCode, nullptr);
}

bool isProgramCode(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (int i = 0; i < programCodeCount; ++i) {
        if (at >= programCode[i].begin && at < programCode[i].end) {
            return true;
        }
    }
    return false;
}

ClockGettime realClockGettime() {
    static const auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
    return real;
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* out) {
    const int result = realClockGettime()(clock, out);
    if (result == 0 && clock == CLOCK_MONOTONIC && isProgramCode(__builtin_return_address(0))) {
        // The program reads its clock on the main thread only.
        static const timespec frozen = *out;
        *out = frozen;
    }
    return result;
}
