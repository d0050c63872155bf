// What a lab run found, and the four ways it is told: the table on standard output, CSV, JSON
// and an SVG chart. GL-free: the run fills a LabReport, these only format it.
//     markWinners(report.results);
//     std::cout << formatTable(report);
//     writeWholeFile(options.jsonPath, formatJson(report), error);
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lab/options.h"
#include "lab/stages.h"
#include "lab/stats.h"
#include "lab/trace.h"

// The stages of an iteration as the results give them: the strategies' (lab/strategies.h) and
// "other", what the stages leave of the whole iteration.
inline constexpr int RESULT_STAGES = STAGE_COUNT + 1;
std::string_view resultStageName(int stage);

// Where a strategy's iterations fall into two groups (waits in some frames only): the faster
// and the slower group's median, and the slower group's share of the frames.
struct Clusters {
    bool found = false;
    double fastMs = 0.0;
    double slowMs = 0.0;
    double slowShare = 0.0;
};

struct StrategyResult {
    std::string strategy;
    std::string api = "gl";  // the catalogue row's: "gl" or "vulkan"
    int size = 0;
    Workload workload = Workload::frame;
    bool windowed = true;  // the frame workload presented to a window (see workloadLabel)
    bool supported = false;
    std::string missing;  // what the driver lacks, space-separated, when unsupported
    // The run had fewer frames than the strategy's ring needs to deliver its first image: not
    // run, no figures, no verdict of its check (checkNote says why).
    bool tooShort = false;
    bool checkPassed = false;
    std::string checkNote;  // why the check failed, empty when it passed
    // The headline, all from one clock: each iteration of the strategy's loop end to end (the
    // workload's drawing, every call of the strategy, the present), per measured frame.
    Spread frameMs{};
    double frameMsMean = 0.0;
    Spread fps{};                 // 1000 / frameMs: median, p5 (of the slowest), p95
    double fpsMean = 0.0;         // frames over the time they took: the loop's rate
    Spread bytesPerSecond{};      // image bytes at fpsMean; p5 and p95 at the frames' rates
    double memcpyFraction = 0.0;  // median bytes per second over memcpy's
    // Per stage (resultStageName), per measured frame: the spread and the mean. The means add
    // up to frameMsMean.
    Spread stageMs[RESULT_STAGES]{};
    double stageMeanMs[RESULT_STAGES]{};
    double waitedShare = 0.0;  // frames whose wait was a tenth of their iteration or more
    Clusters clusters;
    // Per iteration, means: the process's CPU time (all threads), the main thread's, page
    // faults and context switches; NaN where the platform does not count them.
    double cpuMsPerFrame = 0.0;
    double mainThreadCpuMsPerFrame = 0.0;
    double pageFaultsPerFrame = 0.0;
    double contextSwitchesPerFrame = 0.0;
    double checkMs = 0.0;    // the check's work between two iterations, median, outside the clock
    double ageMedian = 0.0;  // frames between the read's image and the frame showing it
    int ageMax = 0;
    bool gpuTimed = false;
    // GL_TIMESTAMP queries around the read (a Vulkan row's: its device's timestamps around the
    // copy), in frames after the measured ones
    Spread gpuReadMs{};
    // The ranking's figure: each repetition's rate (frames over their time), and the 95 %
    // bootstrap interval of their median, resampling repetitions.
    std::vector<double> fpsPerRepetition;
    Interval fpsInterval{};
    bool winner = false;  // its interval lies above every other's at its size
    bool tied = false;    // its interval overlaps the leader's, and there is no winner

    const Spread& readMs() const { return stageMs[static_cast<int>(Stage::read)]; }
    const Spread& waitMs() const { return stageMs[static_cast<int>(Stage::wait)]; }
    const Spread& filterMs() const { return stageMs[static_cast<int>(Stage::filter)]; }
};

struct MemcpyFloor {
    int size = 0;
    Spread ms{};  // of the passes' median times
    int passes = 0;
    double bestMs = 0.0;          // the best pass's median time
    double bytesPerSecond = 0.0;  // bytes over bestMs
};

struct Environment {
    std::string platform;  // "glx", "egl" or "wgl"
    std::string display;   // which display: "X display :1", "EGL device 0 (software)", ...
    bool windowed = true;  // false under EGL: no window, so no swap in the frame workload
    std::string glVendor;
    std::string glRenderer;
    std::string glVersion;
    std::vector<std::pair<std::string, bool>> extensions;  // every one a strategy may need
    std::string cpuModel;
    int cpuCores = 0;
    int cpusUsable = 0;
    std::string lpNumThreads;  // empty when unset
    std::string vblankMode;    // empty when unset
    bool swapControlAvailable = false;
    bool swapControlUsed = false;
    std::string version;
    std::string revision;
    std::string persistentMapping;  // how the persistent strategy sees the GPU's writes
    // The Vulkan device beside the context and its readback memory, or why there is none.
    std::string vulkan;
    // Where and when, for results that travel between machines.
    std::string timestampUtc;  // the run's start, ISO 8601 ("2026-12-25T01:50:00Z")
    std::string kernel;        // uname: system, release, version, machine
    std::string cpuId;         // "family 25 model 1 stepping 1": the model name may be short
    long long memoryBytes = 0;
    // The variables that choose or shape the driver, in a fixed order; unset ones are absent.
    std::vector<std::pair<std::string, std::string>> driverVariables;
    std::string preferredRead;  // GL_IMPLEMENTATION_COLOR_READ_FORMAT/_TYPE, "GL_BGRA/..."
    // The machine's state, which moves every figure: the 1, 5 and 15 minute load averages at
    // the run's start and end (NaN where not measured) and the CPU frequency governor (empty
    // where not measured).
    double loadStart[3] = {NAN, NAN, NAN};
    double loadEnd[3] = {NAN, NAN, NAN};
    std::string governor;
};

// The order the strategies of one size ran in, in one repetition.
struct RunOrder {
    int repetition = 0;  // from 1
    int size = 0;
    std::vector<std::string> strategies;
};

// The variables Environment::driverVariables looks at.
const std::vector<std::string>& driverVariableNames();

// The JSON's and the CSV's layout; compare refuses files of any other.
inline constexpr int SCHEMA_VERSION = 3;

struct LabReport {
    LabOptions settings;
    int checkFrames = 0;     // frames checked per strategy, size and repetition: all
    int gpuTimedFrames = 0;  // GPU-timed frames per GPU-timed strategy, size and repetition
    int memcpyPasses = 0;    // memcpy passes per size and repetition
    Environment environment;
    std::vector<MemcpyFloor> floors;
    std::vector<StrategyResult> results;
    std::vector<RunOrder> order;  // as run: shuffled per repetition from settings.seed
    TraceRecording trace;         // empty unless a trace was asked for
};

// The name results give a workload: "read", "frame", or "frame-windowless" for the frame
// workload with no window (EGL), which composes the frame into a framebuffer object and flushes
// where the window would swap. Its times leave out the presentation, so the different name
// keeps them from being compared with a windowed frame run unawares.
std::string workloadLabel(Workload workload, bool windowed);

// Per size and ranking group, among the supported strategies that passed their check, by
// rankLeaders (lab/stats.h) on the repetitions' rates: the one with the highest median is the
// winner when its 95 % bootstrap interval lies wholly above every other's; otherwise every
// strategy whose interval overlaps the leader's is tied with it.
void markWinners(std::vector<StrategyResult>& results);

// The group a result is ranked in at its size: its api in the frame workload, where a Vulkan
// row draws its own image (one triangle, not the mesh) and so does other work than a GL row;
// empty in the read workload, where every row reads the same stamped image and all rank
// together.
std::string rankingGroup(const StrategyResult& result);

// The ranking's figure of a result: the median of its repetitions' rates.
double rateOf(const StrategyResult& result);

// The strategies tied at that size, in the results' order: of every group, or of one.
std::vector<std::string> tiedAt(const std::vector<StrategyResult>& results, int size,
                                const std::optional<std::string>& group = std::nullopt);

// The value with that many decimals, or "-" when it is not a finite number.
std::string decimalText(double value, int digits);

// text padded with spaces to width, on the right (left-aligned) or, with right, on the left;
// a text as wide or wider is returned as it is. The one padding of the tables.
std::string padded(const std::string& text, std::size_t width, bool right = false);

// "1.20 1.10 0.90" of three load averages; "not measured" when they are NaN.
std::string loadText(const double (&averages)[3]);

std::string formatTable(const LabReport& report);
std::string formatCsv(const LabReport& report);
std::string formatJson(const LabReport& report);
std::string formatSvg(const LabReport& report);

// What a run was, as key and value: schema, time, command line, version, settings, driver,
// machine. The CSV's leading "# key: value" lines.
std::vector<std::pair<std::string, std::string>> runFacts(const LabReport& report);

// The CSV's and the JSON results' columns, in order.
const std::vector<std::string>& resultColumns();

// Writes text to path through the project's one writer (file/safe_file.h): a regular file is
// replaced only once the new one is whole, a device or a pipe is written in place. False with
// a reason ("cannot write PATH: REASON") otherwise.
bool writeWholeFile(const std::string& path, const std::string& text, std::string& error);

// Whether writeWholeFile would refuse path before writing a byte, found without changing what
// exists (a new name is tried with a temporary file beside it, then removed).
bool canWrite(const std::string& path, std::string& error);
