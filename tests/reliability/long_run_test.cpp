// Proves that the program keeps going without a leak: over 2,500 frames after warm-up its live
// heap and its resident memory stay flat, measured at every frame by the allocation probe
// (tests/support/alloc_probe.h), the driver reports no GL error, a rate line keeps arriving
// every second, and closing the window still ends it with status 0.
//
// Why 2,500 frames are enough: the probe counts every heap block of every thread and library,
// so there is no sampling noise to wait out, only the blocks the driver holds in flight at some
// swaps and not at others (whole 512 KiB and 64 KiB blocks on llvmpipe). The lowest value of a
// quarter of the window does not see those; measured, it stays within 4 KiB over 8,000 frames.
// A leak of L bytes a frame raises the last quarter's floor over the first's by at least L times
// the 1,875 frames between them: the 64 KiB allowed catch 35 bytes a frame (one small object a
// frame, such as a GL name never deleted) where 20,000 frames of resident memory sampled by time
// caught about 200.
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/reliability/reliability_support.h"

using namespace readback::test;
using namespace std::chrono_literals;

namespace {

// Past the first frames' one-off costs: the driver compiles its shaders and fills its caches.
constexpr int WARM_UP_FRAMES = 500;
constexpr int MEASURED_FRAMES = 2500;
constexpr auto TIME_LIMIT = 300s;
constexpr long long ALLOWED_HEAP_GROWTH_BYTES = 64 * 1024;
// Resident memory also sees what the driver maps outside the heap, in whole pages: a page a
// frame would add about 7 MiB between the quarters. The driver holds its working memory in
// whole MiB, a few more of them in flight on a busy machine.
constexpr long long ALLOWED_RESIDENT_GROWTH_KIB = 3 * 1024;

TEST(LongRun, HeapAndResidentMemoryStayFlatWithNoGlErrorAndARateLineEverySecond) {
    ScratchDir scratch;
    const std::string report = scratch.file("probe.txt");
    RunOptions options;
    options.environment.emplace_back("MESA_DEBUG", "1");
    options.environment.emplace_back("READBACK_ALLOC_PROBE_OUT", report);
    options.environment.emplace_back(
        "READBACK_ALLOC_PROBE_FRAMES",
        std::to_string(WARM_UP_FRAMES) + ":" + std::to_string(WARM_UP_FRAMES + MEASURED_FRAMES));
    addPreload(&options, READBACK_ALLOC_PROBE_PATH);
    RunningProgram program(options);
    ASSERT_TRUE(program.waitUntilRunning());
    const auto start = std::chrono::steady_clock::now();
    RateWatch rates(*program.run);

    std::map<std::string, long long> values;
    while (std::chrono::steady_clock::now() - start < TIME_LIMIT && program.run->running()) {
        std::this_thread::sleep_for(250ms);
        rates.poll();
        values = readKeyValues(report);
        if (values["window_complete"] == 1) {
            break;
        }
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(program.run->running()) << program.run->stderrText();

    program.x.sendDeleteWindow(program.window);
    const auto exit = program.run->waitExit(60s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(firstComplaint(program.run->stderrText()), "");

    ASSERT_EQ(values["window_complete"], 1)
        << values["swaps"] << " frames in " << elapsed.count() << " s";
    const long long heapFirst = values["heap_floor_first_quarter"];
    const long long heapLast = values["heap_floor_last_quarter"];
    const long long residentFirst = values["resident_kib_floor_first_quarter"];
    const long long residentLast = values["resident_kib_floor_last_quarter"];
    ASSERT_GT(heapFirst, 0);
    ASSERT_GT(heapLast, 0);
    ASSERT_GT(residentFirst, 0);
    ASSERT_GT(residentLast, 0);
    EXPECT_LT(heapLast - heapFirst, ALLOWED_HEAP_GROWTH_BYTES)
        << "live heap at least " << heapFirst << " bytes in the first quarter, at least "
        << heapLast << " in the last";
    EXPECT_LT(residentLast - residentFirst, ALLOWED_RESIDENT_GROWTH_KIB)
        << "resident at least " << residentFirst << " KiB in the first quarter, at least "
        << residentLast << " KiB in the last";
    EXPECT_LT(rates.longestGapSeconds(), 2.5) << rates.lines() << " rate lines";
    std::printf(
        "%d frames after %d of warm-up in %lld s; live heap at least %lld bytes in the first "
        "quarter, %lld in the last; resident at least %lld KiB, then %lld KiB; longest wait for a "
        "rate line %.2f s\n",
        MEASURED_FRAMES, WARM_UP_FRAMES, static_cast<long long>(elapsed.count()), heapFirst,
        heapLast, residentFirst, residentLast, rates.longestGapSeconds());
}

}  // namespace
