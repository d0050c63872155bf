// Proves that the program keeps going for at least 20,000 frames (or ten minutes, whichever
// comes first): resident memory stays flat after warm-up, the driver reports no GL error, a rate
// line keeps arriving every second, and closing the window still ends it with status 0.
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/reliability/reliability_support.h"

using namespace readback::test;
using namespace std::chrono_literals;

namespace {

constexpr double TARGET_FRAMES = 20000;
constexpr auto TIME_LIMIT = 600s;
// Past the first frames' one-off costs: the driver compiles its shaders and fills its caches.
constexpr double WARM_UP_FRAMES = 1000;
constexpr auto WARM_UP_TIME = 10s;
// The driver holds its working memory in whole MiB, and a busy machine keeps a few more of
// them in flight at the end of a run than at its start; a leak of 200 bytes a frame still
// raises the floor by about 4 MiB over the run (and the sanitizer build names any leak).
constexpr long ALLOWED_GROWTH_KIB = 3 * 1024;

// Resident memory of a process in KiB, 0 when it cannot be read.
long residentKiB(pid_t pid) {
    FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (status == nullptr) {
        return 0;
    }
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) {
            break;
        }
    }
    std::fclose(status);
    return kib;
}

// Frames shown, as far as the rate lines tell: each reports the frames of an interval of at
// least a second, so the FPS figures summed (plus the reporting frames themselves) never
// overstate the count.
double framesReported(const std::string& out) {
    double frames = 0;
    for (std::size_t at = out.find(RATE_LINE); at != std::string::npos;
         at = out.find(RATE_LINE, at + 1)) {
        const std::size_t open = out.find('(', at);
        if (open == std::string::npos || out.find(" FPS)", open) == std::string::npos) {
            break;  // the line is still being written
        }
        frames += std::atof(out.c_str() + open + 1) + 1;
    }
    return frames;
}

// The lowest of samples [from, to).
long lowest(const std::vector<long>& samples, std::size_t from, std::size_t to) {
    return *std::min_element(samples.begin() + static_cast<std::ptrdiff_t>(from),
                             samples.begin() + static_cast<std::ptrdiff_t>(to));
}

TEST(LongRun, TwentyThousandFramesWithFlatMemoryAndNoGlError) {
    RunOptions options;
    options.environment.emplace_back("MESA_DEBUG", "1");
    RunningProgram program(options);
    ASSERT_TRUE(program.waitUntilRunning());
    const pid_t pid = program.run->pid();
    const auto start = std::chrono::steady_clock::now();
    RateWatch rates(*program.run);

    // Resident memory four times a second once warm. The driver's working memory comes and
    // goes in whole MiB, more of it in flight the busier the machine, so single samples and
    // even averages say little. What a leak raises is the floor: growth is the lowest sample of
    // the last third against the lowest of the first third.
    std::vector<long> resident;
    double warmFrames = 0;
    double frames = 0;
    auto elapsed = 0s;
    while (frames < TARGET_FRAMES && elapsed < TIME_LIMIT && program.run->running()) {
        std::this_thread::sleep_for(250ms);
        rates.poll();
        frames = framesReported(program.run->stdoutText());
        elapsed = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - start);
        if (resident.empty() && (frames < WARM_UP_FRAMES || elapsed < WARM_UP_TIME)) {
            continue;
        }
        if (resident.empty()) {
            warmFrames = frames;
        }
        resident.push_back(residentKiB(pid));
    }
    ASSERT_TRUE(program.run->running()) << program.run->stderrText();

    program.x.sendDeleteWindow(program.window);
    const auto exit = program.run->waitExit(60s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(firstComplaint(program.run->stderrText()), "");

    EXPECT_TRUE(frames >= TARGET_FRAMES || elapsed >= TIME_LIMIT)
        << frames << " frames in " << elapsed.count() << " s";
    ASSERT_GE(resident.size(), 120u) << "too short a run to judge";
    const std::size_t third = resident.size() / 3;
    const long atStart = lowest(resident, 0, third);
    const long atEnd = lowest(resident, resident.size() - third, resident.size());
    const long highest = *std::max_element(resident.begin(), resident.end());
    EXPECT_LT(atEnd - atStart, ALLOWED_GROWTH_KIB)
        << "resident at least " << atStart << " KiB in the first third after " << warmFrames
        << " frames, at least " << atEnd << " KiB in the last, " << frames << " frames";
    EXPECT_LT(rates.longestGapSeconds(), 2.5) << rates.lines() << " rate lines";
    std::printf(
        "%.0f frames in %lld s; resident at least %ld KiB in the first third, at least %ld KiB "
        "in the last, at most %ld KiB; longest wait for a rate line %.2f s\n",
        frames, static_cast<long long>(elapsed.count()), atStart, atEnd, highest,
        rates.longestGapSeconds());
}

}  // namespace
