// Proves that readback-demo's own code allocates nothing in a thousand frames on either readback
// path, and that the allocation probe behind that claim counts exactly: one allocation per
// frame of a fixture program is 1000 in a window of 1000 frames, allocations inside library code
// such as std::ostringstream's are the program's, the driver's are not, and its 1 MiB block
// counts tell a freed block from a leaked one.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/x11_session.h"

using namespace readback::test;
using namespace std::chrono_literals;

namespace {

const std::string PROGRAM = READBACK_DEMO_PATH;
const std::string PROBE = ALLOC_PROBE_PATH;
const std::string FIXTURE = ALLOC_FIXTURE_PATH;

// The report's lines; own_site may come more than once.
using Report = std::multimap<std::string, std::string>;

std::optional<Report> readReport(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    Report report;
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            report.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return report;
}

std::string value(const Report& report, const std::string& key) {
    const auto found = report.find(key);
    return found == report.end() ? std::string("(missing)") : found->second;
}

// A missing or malformed value reads as ULONG_MAX, which fails every expectation below.
unsigned long number(const Report& report, const std::string& key) {
    const std::string text = value(report, key);
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 10);
    return text.empty() || *end != '\0' ? ULONG_MAX : parsed;
}

// Where the program allocated, by function and line, for the failure message.
std::string describeSites(const Report& report, const std::string& program) {
    std::string command = "addr2line -f -C -i -e '" + program + "'";
    const auto [first, last] = report.equal_range("own_site");
    if (first == last) {
        return "(no sites recorded)";
    }
    for (auto it = first; it != last; ++it) {
        command += " " + it->second;
    }
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            text += "    ";
            text += buffer;
        }
        pclose(pipe);
    }
    return text;
}

// The probe's report, in a scratch directory of the run's own.
std::string reportIn(const ScratchDir& scratch) {
    return scratch.file("probe.txt");
}

RunOptions probeOptions(const ScratchDir& scratch, const std::string& frames,
                        std::vector<std::pair<std::string, std::string>> more = {}) {
    RunOptions options;
    options.environment = {{"LD_PRELOAD", PROBE},
                           {"READBACK_ALLOC_PROBE_OUT", reportIn(scratch)},
                           {"vblank_mode", "0"}};
    if (!frames.empty()) {
        options.environment.emplace_back("READBACK_ALLOC_PROBE_FRAMES", frames);
    }
    options.environment.insert(options.environment.end(), more.begin(), more.end());
    options.workingDirectory = scratch.path().string();
    return options;
}

std::optional<Report> waitForReport(const std::string& path, const std::string& key,
                                    const std::string& wanted, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto report = readReport(path);
        if (report && value(*report, key) == wanted) {
            return report;
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// Runs readback-demo with the probe over frames (A:B), pressing space first when direct,
// then ends it with escape; returns the report written at the end.
std::optional<Report> runProgramWithProbe(const std::string& frames, bool direct) {
    ScratchDir scratch;
    ProgramRun run(PROGRAM, probeOptions(scratch, frames));
    X11Session x;
    EXPECT_TRUE(x.connected());
    const Window window = x.findWindow(run.pid(), PROGRAM, 30s);
    EXPECT_NE(window, None) << run.stdoutText() << run.stderrText();
    if (window == None) {
        return std::nullopt;
    }
    if (direct) {
        x.pressKey(window, XK_space);
        EXPECT_TRUE(run.waitForOutput("PBO mode: off", 10s)) << run.stdoutText();
        // The window must not have begun before the switch.
        EXPECT_FALSE(readReport(reportIn(scratch)).has_value())
            << "frame " << frames << " came before the switch to the direct path";
    }
    const auto inWindow = waitForReport(reportIn(scratch), "window_complete", "1", 180s);
    EXPECT_TRUE(inWindow.has_value()) << "the window of frames " << frames << " never ended";
    x.pressKey(window, XK_Escape);
    const auto exit = run.waitExit(30s);
    EXPECT_TRUE(exit.has_value() && exit->exited && exit->status == 0);
    if (!exit) {
        run.terminate(SIGKILL);
        run.waitExit(10s);
    }
    return readReport(reportIn(scratch));
}

}  // namespace

TEST(FrameAllocations, NoneOnThePackBufferPath) {
    const auto report = runProgramWithProbe("100:1100", false);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(value(*report, "process_ended"), "1");
    EXPECT_EQ(value(*report, "window_complete"), "1");
    EXPECT_GE(number(*report, "swaps"), 1100u);
    EXPECT_EQ(number(*report, "frame_allocations_own"), 0u)
        << "the program's own code allocated in frames 100 to 1100, at:\n"
        << describeSites(*report, PROGRAM);
    std::cout << "Driver and toolkit allocations in those frames: "
              << value(*report, "frame_allocations_other") << std::endl;
}

TEST(FrameAllocations, NoneOnTheDirectPath) {
    const auto report = runProgramWithProbe("500:1500", true);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(value(*report, "window_complete"), "1");
    EXPECT_EQ(number(*report, "frame_allocations_own"), 0u)
        << "the program's own code allocated in frames 500 to 1500, at:\n"
        << describeSites(*report, PROGRAM);
}

#if defined(READBACK_LAB_PATH)
// readback-lab swaps once per frame in the frame workload, so the probe's window can be set to
// exactly the measured frames of one strategy: warm-up frames first, then the measured ones.
TEST(LabFrameAllocations, NoneInTheMeasuredFramesOfAnyStrategy) {
    const std::string lab = READBACK_LAB_PATH;
    for (const char* strategy : {"direct", "direct-bgra", "pbo-1", "pbo-2", "pbo-3", "pbo-4",
                                 "pbo-fence", "persistent", "texture", "texture-pbo"}) {
        SCOPED_TRACE(strategy);
        ScratchDir scratch;
        RunOptions options = probeOptions(scratch, "10:60");
        options.arguments = {"--strategies", strategy,   "--sizes", "256",       "--warmup",
                             "10",           "--frames", "50",      "--repeats", "1"};
        ProgramRun run(lab, options);
        const auto exit = run.waitExit(120s);
        ASSERT_TRUE(exit.has_value() && exit->exited && exit->status == 0)
            << run.stdoutText() << run.stderrText();
        const auto report = readReport(reportIn(scratch));
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(value(*report, "window_complete"), "1");
        EXPECT_EQ(number(*report, "frame_allocations_own"), 0u)
            << "the lab's own code allocated in the measured frames, at:\n"
            << describeSites(*report, lab);
    }
}
#endif

TEST(AllocationProbe, CountsTheProgramsOwnAllocationsInTheWindow) {
    struct Case {
        const char* mode;
        const char* frames;  // READBACK_ALLOC_PROBE_FRAMES, empty for none
        const char* window;  // the window that must be in force
        unsigned long own;   // exact, or at least this for library-made allocations
        bool exact;
    };
    const Case cases[] = {
        {"none", "", "100:1100", 0, true},
        {"new", "", "100:1100", 1000, true},
        {"new", "5:15", "5:15", 10, true},
        {"new", "15:5", "100:1100", 1000, true},  // not a window: the default
        {"new", "x:y", "100:1100", 1000, true},
        {"stream", "", "100:1100", 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " with frames '" + c.frames + "'");
        ScratchDir scratch;
        ProgramRun run(FIXTURE, probeOptions(scratch, c.frames, {{"ALLOC_FIXTURE_MODE", c.mode}}));
        const auto exit = run.waitExit(120s);
        ASSERT_TRUE(exit.has_value() && exit->exited && exit->status == 0) << run.stderrText();
        const auto report = readReport(reportIn(scratch));
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(value(*report, "swaps"), "1200");
        EXPECT_EQ(value(*report, "frames"), c.window);
        EXPECT_EQ(value(*report, "window_complete"), "1");
        EXPECT_EQ(value(*report, "process_ended"), "1");
        const unsigned long own = number(*report, "frame_allocations_own");
        if (c.exact) {
            EXPECT_EQ(own, c.own) << describeSites(*report, FIXTURE);
        } else {
            EXPECT_GE(own, c.own);
        }
        EXPECT_EQ(number(*report, "frame_allocations"),
                  own + number(*report, "frame_allocations_other"));
        if (own > 0) {
            EXPECT_NE(describeSites(*report, FIXTURE).find("display"), std::string::npos)
                << describeSites(*report, FIXTURE);
        }
    }
}

TEST(AllocationProbe, TellsAFreedMebibyteBlockFromALeakedOne) {
    struct Case {
        const char* leak;
        unsigned long freedOwn;
    };
    for (const Case& c : {Case{"0", 1}, Case{"1", 0}}) {
        SCOPED_TRACE(std::string("leak ") + c.leak);
        ScratchDir scratch;
        ProgramRun run(FIXTURE, probeOptions(scratch, "5:10",
                                             {{"ALLOC_FIXTURE_FRAMES", "20"},
                                              {"ALLOC_FIXTURE_LEAK", c.leak}}));
        const auto exit = run.waitExit(60s);
        ASSERT_TRUE(exit.has_value() && exit->exited && exit->status == 0) << run.stderrText();
        const auto report = readReport(reportIn(scratch));
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(value(*report, "process_ended"), "1");
        EXPECT_EQ(number(*report, "mib_blocks_allocated_own"), 1u);
        EXPECT_EQ(number(*report, "mib_blocks_freed_own"), c.freedOwn);
        EXPECT_GE(number(*report, "mib_blocks_allocated"), 1u);
        EXPECT_GE(number(*report, "mib_blocks_freed"), c.freedOwn);
    }
}
