// The allocation probe (alloc_probe.h has the environment and the report's format).
// Everything here runs inside malloc, so nothing here may allocate through the interposed
// functions unnoticed: the probe's own work is marked per thread and forwarded uncounted, the
// report is formatted into a stack buffer and written with open/write/rename, and the tables
// are fixed arrays.
#include "tests/support/alloc_probe.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using MallocFunction = void* (*)(std::size_t);
using CallocFunction = void* (*)(std::size_t, std::size_t);
using ReallocFunction = void* (*)(void*, std::size_t);
using FreeFunction = void (*)(void*);
using PosixMemalignFunction = int (*)(void**, std::size_t, std::size_t);
using AlignedFunction = void* (*)(std::size_t, std::size_t);
using SwapFunction = void (*)();

// These stay null until resolve() fills them, and the wrappers test them or call resolve() first,
// because an allocation can arrive before startProbe has run.
MallocFunction realMalloc = nullptr;
CallocFunction realCalloc = nullptr;
ReallocFunction realRealloc = nullptr;
FreeFunction realFree = nullptr;
PosixMemalignFunction realPosixMemalign = nullptr;
AlignedFunction realAlignedAlloc = nullptr;
AlignedFunction realMemalign = nullptr;
MallocFunction realValloc = nullptr;
MallocFunction realPvalloc = nullptr;
// Kept apart from the others: resolve() does not look it up, glutSwapBuffers does so itself at its
// first call.
SwapFunction realSwap = nullptr;

// dlsym may allocate while the real functions are being looked up; those few blocks come from
// here and are never freed. Each carries its size in front.
constexpr std::size_t BOOTSTRAP_BYTES = 64 * 1024;
alignas(64) unsigned char bootstrap[BOOTSTRAP_BYTES];
std::size_t bootstrapUsed = 0;
// True while resolve() is inside its dlsym calls; it sends allocations made by dlsym to the
// bootstrap area instead of back into resolve().
bool resolving = false;

// The sum rounds up to a multiple of 16 with 16 bytes of header included, so block and header both
// stay 16-byte aligned. For size 24: 24 + 31 = 55, masked to 48, which is the header and 32 usable
// bytes. The size in the header is what realloc later reads to know how much to copy. Returns null
// once the area is used up.
void* bootstrapAllocate(std::size_t size) {
    const std::size_t total = (size + 16 + 15) & ~std::size_t{15};
    if (bootstrapUsed + total > BOOTSTRAP_BYTES) {
        return nullptr;
    }
    unsigned char* block = bootstrap + bootstrapUsed;
    bootstrapUsed += total;
    std::memcpy(block, &size, sizeof size);
    return block + 16;
}

// free and realloc must ask this first: the real allocator did not hand these blocks out and
// cannot take them back.
bool fromBootstrap(const void* block) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    return bytes >= bootstrap && bytes < bootstrap + BOOTSTRAP_BYTES;
}

// RTLD_NEXT searches the objects after the one holding this code, so the result is the next
// definition of the name and not the wrapper below, which would call itself without end.
template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Does its work once. A call that comes in while it runs returns at once, with some pointers still
// null, which is why malloc and calloc check `resolving` before they call it.
void resolve() {
    if (realFree != nullptr || resolving) {
        return;
    }
    resolving = true;
    realMalloc = next<MallocFunction>("malloc");
    realCalloc = next<CallocFunction>("calloc");
    realRealloc = next<ReallocFunction>("realloc");
    realPosixMemalign = next<PosixMemalignFunction>("posix_memalign");
    realAlignedAlloc = next<AlignedFunction>("aligned_alloc");
    realMemalign = next<AlignedFunction>("memalign");
    realValloc = next<MallocFunction>("valloc");
    realPvalloc = next<MallocFunction>("pvalloc");
    // Looked up last because a non-null realFree is the mark that the whole set is ready; set
    // earlier, it would let a later caller go on with pointers that are still null.
    realFree = next<FreeFunction>("free");
    resolving = false;
}

// ---- Settings and counters -----------------------------------------------------------------

constexpr std::size_t MIB = 1048576;
constexpr unsigned long DEFAULT_FIRST = 100;
constexpr unsigned long DEFAULT_LAST = 1100;

// Set once, at the end of a successful startProbe. While it is false the wrappers only forward and
// nothing is counted or written.
bool enabled = false;
char reportPath[PATH_MAX];
unsigned long firstFrame = DEFAULT_FIRST;
unsigned long lastFrame = DEFAULT_LAST;
pthread_t mainThread;

// Swaps that have returned, so the first one makes it 1.
std::atomic<unsigned long> swaps{0};
// Open from the return of swap firstFrame to the return of swap lastFrame. With the defaults that
// takes in the 1000 frames that end with swaps 101 to 1100.
std::atomic<bool> inWindow{false};
std::atomic<bool> windowComplete{false};
// Allocations of any size on any thread, counted only while the window is open; the Own counter
// takes the part that madeByProgram attributes to the executable.
std::atomic<unsigned long> frameAllocations{0};
std::atomic<unsigned long> frameAllocationsOwn{0};
// Unlike the frame counters, the mib counters run for the whole time the probe is enabled, inside
// the window or not.
std::atomic<unsigned long> mibAllocated{0};
std::atomic<unsigned long> mibFreed{0};
std::atomic<unsigned long> mibAllocatedOwn{0};
std::atomic<unsigned long> mibFreedOwn{0};
// Bytes of heap blocks live now, as malloc_usable_size counts them. Blocks from before the
// probe was enabled leave an offset that cancels out of a difference.
std::atomic<long long> liveBytes{0};
// The lowest live heap bytes and resident KiB at the return of a swap in the first and in the
// last quarter of the window; -1 until sampled. Written by the swapping thread only.
constexpr long long NOT_SAMPLED = -1;
long long heapFloorFirst = NOT_SAMPLED;
long long heapFloorLast = NOT_SAMPLED;
long long residentFloorFirst = NOT_SAMPLED;
long long residentFloorLast = NOT_SAMPLED;

// Set while this thread is inside the probe's own bookkeeping.
__thread int insideProbe __attribute__((tls_model("initial-exec"))) = 0;

// Parses "A:B"; false unless both are numbers and A < B.
bool parseFrames(const char* text, unsigned long* first, unsigned long* last) {
    char* end = nullptr;
    const unsigned long a = std::strtoul(text, &end, 10);
    // No digits leaves end at text, and the first number must stop exactly at the colon. For
    // "100:1100" a is 100 and the second number starts just after the colon.
    if (end == text || *end != ':') {
        return false;
    }
    const char* second = end + 1;
    const unsigned long b = std::strtoul(second, &end, 10);
    // strtoul accepts a minus sign and wraps the value round to a huge one, so the signs are
    // looked for in the text itself. "5:5" fails too: the window must be at least one frame long.
    // The outputs are written only after every test has passed.
    if (end == second || *end != '\0' || a >= b || text[0] == '-' || second[0] == '-') {
        return false;
    }
    *first = a;
    *last = b;
    return true;
}

// ---- Who allocated -------------------------------------------------------------------------

struct Range {
    std::uintptr_t begin;
    std::uintptr_t end;
};

// Ranges beyond this number are dropped; an address in a dropped one counts as neither runtime nor
// program, which makes madeByProgram answer false.
constexpr int MAX_RANGES = 48;
Range runtimeRanges[MAX_RANGES];
int runtimeRangeCount = 0;
Range programRanges[8];
int programRangeCount = 0;
std::uintptr_t programBase = 0;
bool modulesKnown = false;

// Compares only the start of the file name after the last slash, so that "/usr/lib/libc.so.6"
// matches "libc.so" whatever version follows.
bool isRuntime(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    static const char* const RUNTIME[] = {"libc.so",     "libm.so",      "libstdc++.so",
                                          "libgcc_s.so", "ld-linux",     "libpthread.so",
                                          "libdl.so",    "linux-vdso.so"};
    for (const char* prefix : RUNTIME) {
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) {
            return true;
        }
    }
    return false;
}

// Looks at every loaded segment, code or data. collectModule uses it with the address of resolve
// to recognise the module that holds the probe itself.
bool containsAddress(const dl_phdr_info* info, const void* address) {
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && value >= begin && value < begin + segment.p_memsz) {
            return true;
        }
    }
    return false;
}

// Callback of dl_iterate_phdr; data points to the running module index. The probe's own module is
// filed as a runtime, so that its wrapper frames are skipped when the caller is looked for.
// Returning 0 keeps the iteration going.
int collectModule(dl_phdr_info* info, std::size_t /*size*/, void* data) {
    int* index = static_cast<int*>(data);
    const bool program = (*index)++ == 0;  // the executable always comes first
    const bool runtime = !program && (isRuntime(info->dlpi_name) ||
                                      containsAddress(info, reinterpret_cast<void*>(&resolve)));
    if (program) {
        programBase = info->dlpi_addr;
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        // Only executable segments matter, since the ranges are compared with return addresses,
        // which point into code.
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) {
            continue;
        }
        const Range range = {info->dlpi_addr + segment.p_vaddr,
                             info->dlpi_addr + segment.p_vaddr + segment.p_memsz};
        if (program && programRangeCount < 8) {
            programRanges[programRangeCount++] = range;
        } else if (runtime && runtimeRangeCount < MAX_RANGES) {
            runtimeRanges[runtimeRangeCount++] = range;
        }
    }
    return 0;
}

// Called on the main thread outside any allocation, so the loader's lock is free.
void learnModules() {
    // The counts start again from zero because this runs more than once, and a second pass would
    // otherwise add the same ranges again.
    runtimeRangeCount = 0;
    programRangeCount = 0;
    int index = 0;
    dl_iterate_phdr(collectModule, &index);
    // The first backtrace loads the unwinder; do it here rather than inside malloc.
    void* frames[4];
    backtrace(frames, 4);
    modulesKnown = true;
}

bool inRanges(const Range* ranges, int count, std::uintptr_t address) {
    for (int i = 0; i < count; ++i) {
        if (address >= ranges[i].begin && address < ranges[i].end) {
            return true;
        }
    }
    return false;
}

// True when the innermost caller outside the runtimes is the executable; *site is then the
// offset of that call in the executable.
bool madeByProgram(std::uintptr_t* site) {
    // Allocations on other threads are never attributed to the program, even when its code made
    // them; they appear only in the totals. This also means the own-site table has a single
    // writer.
    if (!modulesKnown || !pthread_equal(pthread_self(), mainThread)) {
        return false;
    }
    void* frames[64];
    // The innermost frame comes first. Frames of the wrapper, libc or libstdc++ are passed over,
    // and the first address outside them decides: a `new` in the executable counts as its own,
    // while one in a driver library that the executable called does not.
    const int count = backtrace(frames, 64);
    for (int i = 0; i < count; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (inRanges(runtimeRanges, runtimeRangeCount, address)) {
            continue;
        }
        if (!inRanges(programRanges, programRangeCount, address)) {
            return false;
        }
        *site = address - 1 - programBase;  // the call, not the instruction after it
        return true;
    }
    return false;
}

constexpr int MAX_SITES = 8;
std::uintptr_t ownSites[MAX_SITES];
std::atomic<int> ownSiteCount{0};

// Keeps each distinct site once, up to MAX_SITES; further sites are not listed, though their
// allocations still count in frameAllocationsOwn. The entry is stored before the count is raised,
// so a reader of the count finds the entries below it filled in.
void recordSite(std::uintptr_t site) {
    const int count = ownSiteCount.load();
    for (int i = 0; i < count; ++i) {
        if (ownSites[i] == site) {
            return;
        }
    }
    if (count < MAX_SITES) {
        ownSites[count] = site;
        ownSiteCount.store(count + 1);
    }
}

// ---- The live 1 MiB blocks -----------------------------------------------------------------

struct TrackedBlock {
    void* block;
    bool own;
};
constexpr int MAX_TRACKED = 256;
// Entries 0 to trackedCount - 1 are in use, in no particular order. They change only under
// trackedLock.
TrackedBlock tracked[MAX_TRACKED];
std::atomic<int> trackedCount{0};
std::atomic_flag trackedLock = ATOMIC_FLAG_INIT;

// Spins until the flag is free. The code that runs under the lock must not allocate or free: the
// wrappers would come back here on the same thread and wait for ever.
void lockTracked() {
    while (trackedLock.test_and_set(std::memory_order_acquire)) {
    }
}

void unlockTracked() {
    trackedLock.clear(std::memory_order_release);
}

void trackBlock(void* block, bool own) {
    lockTracked();
    const int count = trackedCount.load(std::memory_order_relaxed);
    // When the table is full the block is not entered, so it has been counted as allocated but its
    // free will not be counted.
    if (count < MAX_TRACKED) {
        tracked[count] = {block, own};
        trackedCount.store(count + 1, std::memory_order_relaxed);
    }
    unlockTracked();
}

// Counts block as freed when it is one of the live 1 MiB blocks.
void untrackBlock(void* block) {
    // Nearly every free passes through here, so an empty table is answered without taking the
    // lock. The count is read again under the lock before it is used.
    if (trackedCount.load(std::memory_order_relaxed) == 0) {
        return;
    }
    lockTracked();
    const int count = trackedCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        if (tracked[i].block == block) {
            ++mibFreed;
            if (tracked[i].own) {
                ++mibFreedOwn;
            }
            // The last entry fills the hole, which keeps the used part gapless. With three entries
            // and the match at index 0, entry 2 moves to 0 and the count falls to 2.
            tracked[i] = tracked[count - 1];
            trackedCount.store(count - 1, std::memory_order_relaxed);
            break;
        }
    }
    unlockTracked();
}

void noteAllocation(void* block, std::size_t size) {
    if (!enabled || block == nullptr) {
        return;
    }
    // Added before the insideProbe test on purpose: noteFree subtracts every block without that
    // test, so skipping the probe's own blocks here would make the total drift downwards.
    liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(block)),
                        std::memory_order_relaxed);
    if (insideProbe != 0) {
        return;
    }
    // backtrace may itself allocate; with the mark set, that nested call leaves above after the
    // live bytes and neither recurses nor counts as a frame allocation.
    insideProbe = 1;
    const bool counting = inWindow.load(std::memory_order_relaxed);
    std::uintptr_t site = 0;
    // The stack is walked only when the answer will be used, as that is far dearer than the
    // counting itself.
    const bool own = (counting || size == MIB) && madeByProgram(&site);
    if (counting) {
        ++frameAllocations;
        if (own) {
            ++frameAllocationsOwn;
            recordSite(site);
        }
    }
    // Only a request of exactly 1048576 bytes qualifies. For calloc it is the product that counts,
    // so 1024 times 1024 does as well.
    if (size == MIB) {
        ++mibAllocated;
        if (own) {
            ++mibAllocatedOwn;
        }
        trackBlock(block, own);
    }
    insideProbe = 0;
}

// A block that realloc moved or freed, its size already taken off the live bytes.
void noteMoved(void* block) {
    if (enabled) {
        untrackBlock(block);
    }
}

// Called before the block goes back to the allocator, while its size can still be read.
void noteFree(void* block) {
    if (enabled && block != nullptr) {
        liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(block)),
                            std::memory_order_relaxed);
        untrackBlock(block);
    }
}

// ---- The floors of memory over the window -------------------------------------------------

// Resident KiB of this process, read without allocating; -1 when it cannot be read.
long long residentKiB() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return NOT_SAMPLED;
    }
    char text[128];
    // One byte is held back for the terminator that strtoull needs.
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) {
        return NOT_SAMPLED;
    }
    text[n] = '\0';
    // "size resident shared ...", in pages.
    char* end = nullptr;
    // This call only steps over the first field; end then stands before the second. From "5000
    // 1200 300" the second call reads 1200, which with 4096-byte pages gives 4800 KiB.
    std::strtoull(text, &end, 10);
    const unsigned long long pages = std::strtoull(end, nullptr, 10);
    return static_cast<long long>(pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)) /
                                  1024);
}

// A reading that failed leaves the floor alone, and the first good one replaces NOT_SAMPLED, which
// would otherwise always be the smallest.
void lower(long long* floor, long long value) {
    if (value != NOT_SAMPLED && (*floor == NOT_SAMPLED || value < *floor)) {
        *floor = value;
    }
}

// At the return of swap `count`, inside the window.
void sampleFloors(unsigned long count) {
    const unsigned long span = lastFrame - firstFrame;
    // With 100:1100 the quarter is 250, so swaps 100 to 350 feed the first floor and 850 to 1100
    // the last. A very short window uses 1: with 100:102, swap 101 falls in both. Comparing the
    // two floors shows growth that lasts, as a passing peak does not raise a minimum.
    const unsigned long quarter = span >= 4 ? span / 4 : 1;
    const long long heap = liveBytes.load();
    const long long resident = residentKiB();
    if (count <= firstFrame + quarter) {
        lower(&heapFloorFirst, heap);
        lower(&residentFloorFirst, resident);
    }
    if (count + quarter >= lastFrame) {
        lower(&heapFloorLast, heap);
        lower(&residentFloorLast, resident);
    }
}

// ---- The report ----------------------------------------------------------------------------

void append(char* text, std::size_t capacity, std::size_t* length, const char* key,
            unsigned long value) {
    // snprintf returns the length the text would have had, so after a cut the length can pass the
    // capacity. It is clamped below, and later calls then add nothing.
    if (*length < capacity) {
        const int written =
            std::snprintf(text + *length, capacity - *length, "%s=%lu\n", key, value);
        if (written > 0) {
            *length += static_cast<std::size_t>(written);
        }
    }
    if (*length > capacity) {
        *length = capacity;
    }
}

// Rewrites the whole report each time: at the start and the end of the window and when the process
// ends. A reader tells these stages apart by window_complete and process_ended.
void writeReport(bool processEnded) {
    char text[2048];
    std::size_t length = 0;
    const std::size_t capacity = sizeof text;
    const unsigned long all = frameAllocations.load();
    const unsigned long own = frameAllocationsOwn.load();
    append(text, capacity, &length, "swaps", swaps.load());
    length += static_cast<std::size_t>(
        std::snprintf(text + length, capacity - length, "frames=%lu:%lu\n", firstFrame, lastFrame));
    append(text, capacity, &length, "window_complete", windowComplete.load() ? 1 : 0);
    append(text, capacity, &length, "frame_allocations", all);
    append(text, capacity, &length, "frame_allocations_own", own);
    append(text, capacity, &length, "frame_allocations_other", all - own);
    const int sites = ownSiteCount.load();
    for (int i = 0; i < sites && length < capacity; ++i) {
        length += static_cast<std::size_t>(std::snprintf(text + length, capacity - length,
                                                         "own_site=0x%lx\n",
                                                         static_cast<unsigned long>(ownSites[i])));
    }
    append(text, capacity, &length, "mib_blocks_allocated", mibAllocated.load());
    append(text, capacity, &length, "mib_blocks_freed", mibFreed.load());
    append(text, capacity, &length, "mib_blocks_allocated_own", mibAllocatedOwn.load());
    append(text, capacity, &length, "mib_blocks_freed_own", mibFreedOwn.load());
    const struct {
        const char* key;
        long long value;
    } floors[] = {{"heap_floor_first_quarter", heapFloorFirst},
                  {"heap_floor_last_quarter", heapFloorLast},
                  {"resident_kib_floor_first_quarter", residentFloorFirst},
                  {"resident_kib_floor_last_quarter", residentFloorLast}};
    for (const auto& floor : floors) {
        if (length < capacity) {
            length += static_cast<std::size_t>(std::snprintf(text + length, capacity - length,
                                                             "%s=%lld\n", floor.key, floor.value));
        }
    }
    append(text, capacity, &length, "process_ended", processEnded ? 1 : 0);
    // The loops above add snprintf's result unclamped, and write must not be given more than the
    // buffer holds.
    if (length > capacity) {
        length = capacity;
    }

    // The room for ".part" and its terminator comes on top of the longest path that startProbe
    // accepts.
    char aside[PATH_MAX + 8];
    std::snprintf(aside, sizeof aside, "%s.part", reportPath);
    const int fd = open(aside, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = write(fd, text + done, length - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    // The rename replaces the former report in one step, so a test that polls the path does not
    // catch the file while it is still being filled.
    rename(aside, reportPath);
}

// Priority 101 is the earliest that is not reserved for the implementation, so this runs ahead of
// ordinary constructors in this module. The thread that runs it is taken as the main thread.
__attribute__((constructor(101))) void startProbe() {
    resolve();
    mainThread = pthread_self();
    const char* path = std::getenv("READBACK_ALLOC_PROBE_OUT");
    // Without a path that fits reportPath the probe stays disabled. The length test also leaves
    // room for the terminator that strcpy writes.
    if (path == nullptr || path[0] == '\0' || std::strlen(path) >= sizeof reportPath) {
        return;
    }
    std::strcpy(reportPath, path);
    const char* frames = std::getenv("READBACK_ALLOC_PROBE_FRAMES");
    if (frames == nullptr || !parseFrames(frames, &firstFrame, &lastFrame)) {
        firstFrame = DEFAULT_FIRST;
        lastFrame = DEFAULT_LAST;
    }
    insideProbe = 1;
    learnModules();
    insideProbe = 0;
    enabled = true;
    // Swap counts begin at 1, so glutSwapBuffers never sees a count of 0; a window that starts at
    // frame 0 has to be opened here, its first report included.
    if (firstFrame == 0) {
        insideProbe = 1;
        writeReport(false);
        insideProbe = 0;
        inWindow = true;
    }
}

__attribute__((destructor)) void stopProbe() {
    if (enabled) {
        // Not reset afterwards: what this thread still allocates during shutdown changes the live
        // bytes but no other counter.
        insideProbe = 1;
        writeReport(true);
    }
}

}  // namespace

// ---- The interposed functions --------------------------------------------------------------

extern "C" {

// Forwards first and takes note afterwards, since the usable size can be read only from a block
// that exists. A failed allocation gives null, which noteAllocation ignores.
void* malloc(std::size_t size) noexcept {
    if (realMalloc == nullptr) {
        if (resolving) {
            return bootstrapAllocate(size);
        }
        resolve();
    }
    void* block = realMalloc(size);
    noteAllocation(block, size);
    return block;
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    if (realCalloc == nullptr) {
        // The division catches a product that would overflow, which the real calloc checks for
        // itself on the normal path. For count 0 the test is skipped, avoiding a division by zero.
        if (resolving) {
            // The bootstrap area is zero and never reused.
            return count != 0 && size > SIZE_MAX / count ? nullptr
                                                         : bootstrapAllocate(count * size);
        }
        resolve();
    }
    void* block = realCalloc(count, size);
    noteAllocation(block, count * size);
    return block;
}

void* realloc(void* old, std::size_t size) noexcept {
    if (realRealloc == nullptr) {
        if (resolving) {
            return bootstrapAllocate(size);
        }
        resolve();
    }
    // A bootstrap block cannot go to the real realloc, so its contents move to a new block, the
    // smaller of the two sizes being copied. The old block stays where it is, as bootstrap memory
    // is not reclaimed.
    if (old != nullptr && fromBootstrap(old)) {
        std::size_t oldSize;
        std::memcpy(&oldSize, static_cast<unsigned char*>(old) - 16, sizeof oldSize);
        void* block = malloc(size);
        if (block != nullptr) {
            std::memcpy(block, old, oldSize < size ? oldSize : size);
        }
        return block;
    }
    // Read before the call, because afterwards the old block may be gone.
    const std::size_t oldUsable = old != nullptr && enabled ? malloc_usable_size(old) : 0;
    void* block = realRealloc(old, size);
    // A null result with a size other than 0 means failure, and the old block is then still live
    // and stays counted. Otherwise the call is booked as a free of the old block and an allocation
    // of the new one, even if the address did not change.
    if (old != nullptr && (block != nullptr || size == 0)) {
        liveBytes.fetch_sub(static_cast<long long>(oldUsable), std::memory_order_relaxed);
        noteMoved(old);
    }
    if (size != 0) {
        noteAllocation(block, size);
    }
    return block;
}

void free(void* block) noexcept {
    // Tested before anything else, so that bootstrap blocks never reach malloc_usable_size or the
    // real free.
    if (block == nullptr || fromBootstrap(block)) {
        return;
    }
    if (realFree == nullptr) {
        resolve();
        if (realFree == nullptr) {
            return;  // freed while free itself is being looked up: left alone
        }
    }
    noteFree(block);
    realFree(block);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
    resolve();
    const int status = realPosixMemalign(result, alignment, size);
    // Only on success does *result hold a block that may be measured.
    if (status == 0) {
        noteAllocation(*result, size);
    }
    return status;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    resolve();
    void* block = realAlignedAlloc(alignment, size);
    noteAllocation(block, size);
    return block;
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    resolve();
    void* block = realMemalign(alignment, size);
    noteAllocation(block, size);
    return block;
}

void* valloc(std::size_t size) noexcept {
    resolve();
    void* block = realValloc(size);
    noteAllocation(block, size);
    return block;
}

void* pvalloc(std::size_t size) noexcept {
    resolve();
    void* block = realPvalloc(size);
    noteAllocation(block, size);
    return block;
}

// Counts frames by the swaps that pass through it and drives the window. Without a real function
// to forward to it returns without counting.
void glutSwapBuffers() {
    if (realSwap == nullptr) {
        realSwap = reinterpret_cast<SwapFunction>(dlsym(RTLD_NEXT, "glutSwapBuffers"));
        if (realSwap == nullptr) {
            return;
        }
    }
    realSwap();
    const unsigned long count = ++swaps;
    if (!enabled) {
        return;
    }
    // Sampled before the reports below, so that the report at lastFrame includes that swap's own
    // reading.
    if (count >= firstFrame && count <= lastFrame) {
        sampleFloors(count);
    }
    if (count == firstFrame) {
        insideProbe = 1;
        // Repeats the pass made at start-up, so that libraries loaded since then are sorted as
        // well.
        learnModules();  // the driver's libraries are all loaded by now
        writeReport(false);
        insideProbe = 0;
        // Opened only after the report is written, which keeps the probe's own preparations out of
        // the frame counts.
        inWindow = true;
    }
    if (count == lastFrame) {
        // Closed before the report, so the frame counters are at rest and the report can say that
        // the window is complete. As firstFrame is less than lastFrame, one swap cannot both open
        // and close the window.
        inWindow = false;
        windowComplete = true;
        insideProbe = 1;
        writeReport(false);
        insideProbe = 0;
    }
}

}  // extern "C"
