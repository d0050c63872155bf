// The lab's command line. Parsing is GL-free and prints nothing: it answers with the options or
// with the one-line reason they were refused, which the caller prints (exit status 2).
//     const OptionsResult parsed = parseOptions(argc, argv);
//     if (!parsed.error.empty()) { std::cerr << "readback-lab: " << parsed.error << "\n"; }
// Every option takes its value as the next word or after '=' (--frames 50, --frames=50).
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class Workload { frame, read };

std::string_view workloadName(Workload workload);

// Where the context comes from: a window of the build's window system (GLX, or WGL on Windows),
// or EGL with no window system at all.
enum class LabPlatform { glx, egl, wgl };

std::string_view platformName(LabPlatform platform);

// EGL_EXT_platform_device devices are numbered from 0 in EGL's order.
inline constexpr int MAX_DEVICE = 63;

inline constexpr int MIN_SIZE = 256;
inline constexpr int MAX_SIZE = 4096;
inline constexpr int MAX_FRAMES = 100000;
inline constexpr int MAX_REPEATS = 1000;
inline constexpr int MAX_SEED = 2147483647;
// The trace's bound in KiB (given in MiB, or in KiB with a K): at most this much is written,
// cut at a frame boundary.
inline constexpr int DEFAULT_TRACE_LIMIT_KIB = 64 * 1024;
inline constexpr int MIN_TRACE_LIMIT_KIB = 64;
inline constexpr int MAX_TRACE_LIMIT_KIB = 4096 * 1024;

struct LabOptions {
    std::vector<std::string> strategies;  // catalogue order when not given
    std::vector<int> sizes{512};          // as given, duplicates refused
    Workload workload = Workload::frame;
    int frames = 120;  // measured, per strategy and repetition
    int warmup = 20;   // before the measured ones, per strategy and repetition
    // Repetitions, each running the strategies in an order shuffled from the seed: the ranking
    // resamples repetitions, so it needs several.
    int repeats = 5;
    int seed = 1;
    std::string csvPath;
    std::string jsonPath;
    std::string svgPath;
    std::string tracePath;  // the run as a Trace Event Format timeline
    int traceLimitKiB = DEFAULT_TRACE_LIMIT_KIB;
    bool platformGiven = false;  // else the default: the window system where a display exists
    LabPlatform platform = LabPlatform::glx;
    int device = -1;  // an EGL device; -1 tries each in turn, then Mesa's surfaceless display
    bool help = false;
    bool version = false;
    bool list = false;
    bool hostile = false;                  // through the late driver (lab/late_driver.h)
    std::vector<std::string> commandLine;  // every word as given, the program's name first
};

struct OptionsResult {
    LabOptions options;
    std::string error;  // empty when the command line was accepted
};

OptionsResult parseOptions(int argc, const char* const* argv);

// The --help text.
std::string usageText();
