// What a lab run found, and the four ways it is told: the table on standard output, CSV, JSON
// and an SVG chart. GL-free: the run fills a LabReport, these only format it.
//     markWinners(report.results);
//     std::cout << formatTable(report);
//     writeWholeFile(options.jsonPath, formatJson(report), error);
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lab/options.h"
#include "lab/stats.h"

struct StrategyResult {
    std::string strategy;
    int size = 0;
    Workload workload = Workload::frame;
    bool windowed = true;  // the frame workload presented to a window (see workloadLabel)
    bool supported = false;
    std::string missing;  // what the driver lacks, space-separated, when unsupported
    bool checkPassed = false;
    std::string checkNote;        // why the check failed, empty when it passed
    Spread fps{};                 // per measured frame
    Spread readMs{};              // CPU time inside the read call
    Spread waitMs{};              // inside map, fence waits and unmap
    Spread filterMs{};            // inside the filter (and the BGRA swizzle)
    Spread bytesPerSecond{};      // image bytes over the read and wait time of each frame
    double memcpyFraction = 0.0;  // median bytes per second over memcpy's
    double ageMedian = 0.0;       // frames between the read's image and the frame showing it
    int ageMax = 0;
    bool gpuTimed = false;
    Spread gpuReadMs{};      // GL_TIME_ELAPSED around the read, in frames after the measured ones
    Interval fpsInterval{};  // 95 % bootstrap interval of the median frame rate
    std::vector<double> fpsPerRepetition;  // the median frame rate of each repetition
    bool winner = false;                   // its interval lies above every other's at its size
    bool tied = false;  // among the leaders at its size, none of them clearly ahead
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
    // Where and when, for results that travel between machines.
    std::string timestampUtc;  // the run's start, ISO 8601 ("2026-12-25T01:50:00Z")
    std::string kernel;        // uname: system, release, version, machine
    std::string cpuId;         // "family 25 model 1 stepping 1": the model name may be short
    long long memoryBytes = 0;
    // The variables that choose or shape the driver, in a fixed order; unset ones are absent.
    std::vector<std::pair<std::string, std::string>> driverVariables;
    std::string preferredRead;  // GL_IMPLEMENTATION_COLOR_READ_FORMAT/_TYPE, "GL_BGRA/..."
};

// The variables Environment::driverVariables looks at.
const std::vector<std::string>& driverVariableNames();

// The JSON's and the CSV's layout; compare refuses files of any other.
inline constexpr int SCHEMA_VERSION = 2;

struct LabReport {
    LabOptions settings;
    int checkFrames = 0;     // frames checked per strategy, size and repetition: all
    int gpuTimedFrames = 0;  // GPU-timed frames per GPU-timed strategy, size and repetition
    int memcpyPasses = 0;    // memcpy passes per size and repetition
    Environment environment;
    std::vector<MemcpyFloor> floors;
    std::vector<StrategyResult> results;
};

// The name results give a workload: "read", "frame", or "frame-windowless" for the frame
// workload with no window (EGL), which composes the frame into a framebuffer object and flushes
// where the window would swap. Its times leave out the presentation, so the different name
// keeps them from being compared with a windowed frame run unawares.
std::string workloadLabel(Workload workload, bool windowed);

// Per size, among the supported strategies that passed their check, by rankLeaders
// (lab/stats.h): the one with the highest median frame rate is the winner when its 95 %
// bootstrap interval of the median lies wholly above the runner-up's and it led every other in
// every repetition; otherwise the leaders are tied.
void markWinners(std::vector<StrategyResult>& results);

// The strategies tied at that size, in the results' order.
std::vector<std::string> tiedAt(const std::vector<StrategyResult>& results, int size);

// The value with that many decimals, or "-" when it is not a finite number.
std::string decimalText(double value, int digits);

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
