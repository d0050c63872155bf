#include "lab/options.h"

#include <algorithm>
#include <charconv>

#include "lab/catalogue.h"

namespace {

// A whole decimal integer in [low, high], or an error text naming the option.
bool parseInteger(std::string_view option, std::string_view text, int low, int high, int& value,
                  std::string& error) {
    // Parsed into a local first, so the caller's value keeps its old content when the text is
    // refused.
    int parsed = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks, takes no plus sign and ignores the locale; a number too large
    // for an int comes back as an error code rather than a wrapped value.
    const auto [stop, code] = std::from_chars(text.data(), end, parsed);
    // stop != end refuses trailing characters: for '512x' the number 512 is read, but stop points
    // at the x. The bounds are inclusive, so with a low of 256 the text 255 fails and 256 passes.
    if (text.empty() || code != std::errc() || stop != end || parsed < low || parsed > high) {
        error = std::string(option) + " wants a whole number from " + std::to_string(low) + " to " +
                std::to_string(high) + ", not '" + std::string(text) + "'";
        return false;
    }
    value = parsed;
    return true;
}

// Empty items are kept: '256,,512' gives '256', '' and '512', and an empty text gives one empty
// item, so the callers see a stray comma instead of losing it. The views point into text and must
// not outlive it.
std::vector<std::string_view> splitList(std::string_view text) {
    std::vector<std::string_view> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // With no comma left, npos as the length takes the rest. For '256,512' the first comma is
        // at 3, giving substr(0, 3); start then becomes 4 and the last item is '512'.
        items.push_back(
            text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) {
            return items;
        }
        start = comma + 1;
    }
}

bool parseStrategies(std::string_view text, std::vector<std::string>& names, std::string& error) {
    // Drops the default of the whole catalogue, or the list of an earlier --strategies, so the
    // last one given counts.
    names.clear();
    for (const std::string_view item : splitList(text)) {
        if (findStrategy(item) == nullptr) {
            error = "unknown strategy '" + std::string(item) + "' (--list shows them)";
            return false;
        }
        if (std::find(names.begin(), names.end(), item) != names.end()) {
            error = "strategy '" + std::string(item) + "' given twice";
            return false;
        }
        names.emplace_back(item);
    }
    return true;
}

bool parseSizes(std::string_view option, std::string_view text, std::vector<int>& sizes,
                std::string& error) {
    sizes.clear();
    for (const std::string_view item : splitList(text)) {
        int size = 0;
        if (!parseInteger(option, item, MIN_SIZE, MAX_SIZE, size, error)) {
            return false;
        }
        // Compared as numbers, not as text, so '512,0512' is refused as a duplicate too.
        if (std::find(sizes.begin(), sizes.end(), size) != sizes.end()) {
            error = "size " + std::to_string(size) + " given twice";
            return false;
        }
        sizes.push_back(size);
    }
    return true;
}

bool parseWorkload(std::string_view text, Workload& workload, std::string& error) {
    if (text == "frame") {
        workload = Workload::frame;
    } else if (text == "read") {
        workload = Workload::read;
    } else {
        error = "--workload is frame or read, not '" + std::string(text) + "'";
        return false;
    }
    return true;
}

// Compares with platformName, so the accepted words and the printed names cannot drift apart. All
// three are accepted on every build; whether the platform can be used is not decided here.
bool parsePlatform(std::string_view text, LabPlatform& platform, std::string& error) {
    for (const LabPlatform candidate : {LabPlatform::glx, LabPlatform::egl, LabPlatform::wgl}) {
        if (text == platformName(candidate)) {
            platform = candidate;
            return true;
        }
    }
    error = "--platform is glx, egl or wgl, not '" + std::string(text) + "'";
    return false;
}

// MiB as a whole number, or KiB with a trailing K: "64", "512K".
bool parseTraceLimit(std::string_view text, int& kibibytes, std::string& error) {
    const bool inKiB = text.ends_with('K');
    const std::string_view digits = inKiB ? text.substr(0, text.size() - 1) : text;
    int parsed = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, code] = std::from_chars(digits.data(), end, parsed);
    const long long value = inKiB ? parsed : static_cast<long long>(parsed) * 1024;
    if (digits.empty() || code != std::errc() || stop != end || value < MIN_TRACE_LIMIT_KIB ||
        value > MAX_TRACE_LIMIT_KIB) {
        error = "--trace-limit wants MiB from 1 to " + std::to_string(MAX_TRACE_LIMIT_KIB / 1024) +
                ", or KiB from " + std::to_string(MIN_TRACE_LIMIT_KIB) + "K, not '" +
                std::string(text) + "'";
        return false;
    }
    kibibytes = static_cast<int>(value);
    return true;
}

bool parseFile(std::string_view option, std::string_view text, std::string& path,
               std::string& error) {
    if (text.empty()) {
        error = std::string(option) + " wants a file name";
        return false;
    }
    if (!path.empty()) {  // the first would be dropped without a word
        error = std::string(option) + " is given twice";
        return false;
    }
    path = std::string(text);
    return true;
}

}  // namespace

std::string_view workloadName(Workload workload) {
    return workload == Workload::frame ? "frame" : "read";
}

std::string_view platformName(LabPlatform platform) {
    switch (platform) {
        case LabPlatform::glx:
            return "glx";
        case LabPlatform::egl:
            return "egl";
        case LabPlatform::wgl:
            return "wgl";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new platform lacks a case.
    return "glx";
}

namespace {

// The options that take a value, and where each puts it.
bool parseValue(std::string_view name, std::string_view value, LabOptions& options,
                std::string& error) {
    if (name == "--strategies") {
        return parseStrategies(value, options.strategies, error);
    }
    if (name == "--sizes" || name == "--size") {
        return parseSizes(name, value, options.sizes, error);
    }
    if (name == "--workload") {
        return parseWorkload(value, options.workload, error);
    }
    if (name == "--trace-limit") {
        return parseTraceLimit(value, options.traceLimitKiB, error);
    }
    if (name == "--platform") {
        options.platformGiven = true;
        return parsePlatform(value, options.platform, error);
    }
    const std::pair<std::string_view, std::string*> files[] = {
        {"--csv", &options.csvPath},
        {"--json", &options.jsonPath},
        {"--svg", &options.svgPath},
        {"--trace", &options.tracePath},
    };
    for (const auto& [option, path] : files) {
        if (name == option) {
            return parseFile(name, value, *path, error);
        }
    }
    const struct {
        std::string_view option;
        int low;
        int high;
        int* value;
    } numbers[] = {
        {"--frames", 1, MAX_FRAMES, &options.frames},
        {"--warmup", 0, MAX_FRAMES, &options.warmup},
        {"--repeats", 1, MAX_REPEATS, &options.repeats},
        {"--seed", 0, MAX_SEED, &options.seed},
        {"--device", 0, MAX_DEVICE, &options.device},
        {"--vulkan-device", 0, MAX_VULKAN_DEVICE, &options.vulkanDevice},
    };
    for (const auto& number : numbers) {
        if (name == number.option) {
            return parseInteger(name, value, number.low, number.high, *number.value, error);
        }
    }
    error = "unknown option '" + std::string(name) + "' (--help shows the options)";
    return false;
}

bool takesValue(std::string_view name) {
    static constexpr std::string_view WITH_VALUE[] = {
        "--strategies",  "--sizes",    "--size",   "--workload",     "--frames", "--warmup",
        "--repeats",     "--seed",     "--csv",    "--json",         "--svg",    "--trace",
        "--trace-limit", "--platform", "--device", "--vulkan-device"};
    return std::find(std::begin(WITH_VALUE), std::end(WITH_VALUE), name) != std::end(WITH_VALUE);
}

// Keeps the catalogue's order, whatever order the strategies were named in.
std::vector<std::string> inCatalogueOrder(const std::vector<std::string>& names) {
    std::vector<std::string> ordered;
    for (const StrategyInfo& info : strategyCatalogue()) {
        if (std::find(names.begin(), names.end(), info.name) != names.end()) {
            ordered.emplace_back(info.name);
        }
    }
    return ordered;
}

}  // namespace

OptionsResult parseOptions(int argc, const char* const* argv) {
    OptionsResult result;
    LabOptions& options = result.options;
    std::string& error = result.error;
    for (const StrategyInfo& info : strategyCatalogue()) {
        options.strategies.emplace_back(info.name);
    }
    for (int i = 0; i < argc; ++i) {
        options.commandLine.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }

    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i] != nullptr ? argv[i] : "";
        if (word == "--help" || word == "-h") {
            options.help = true;
            continue;
        }
        if (word == "--version") {
            options.version = true;
            continue;
        }
        if (word == "--list") {
            options.list = true;
            continue;
        }
        if (word == "--hostile") {
            options.hostile = true;
            continue;
        }

        std::string_view name = word;
        std::string_view value;
        bool hasValue = false;
        if (const std::size_t equals = word.find('=');
            word.starts_with("--") && equals != std::string_view::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
            hasValue = true;
        }
        if (!takesValue(name)) {
            error = "unknown option '" + std::string(word) + "' (--help shows the options)";
            return result;
        }
        if (!hasValue) {
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                error = std::string(name) + " wants a value";
                return result;
            }
            value = argv[++i];
        }
        if (!parseValue(name, value, options, error)) {
            return result;
        }
    }
    options.strategies = inCatalogueOrder(options.strategies);
    return result;
}

std::string usageText() {
    std::string text =
        "Usage: readback-lab [options]\n"
        "       readback-lab compare [--svg FILE] A.json B.json ...\n"
        "Measures every way of reading rendered pixels back to the CPU on this OpenGL driver,\n"
        "one strategy at a time, interleaved over repetitions, against a memcpy of the same\n"
        "bytes, and checks that each delivers the same bytes as a direct read.\n"
        "\n"
        "  --strategies LIST   comma-separated strategy names (default: all, see --list)\n"
        "  --sizes LIST        comma-separated square image sizes, 256 to 4096 (default 512)\n"
        "  --workload W        frame: the whole frame of readback-demo with the strategy as its\n"
        "                      readback (default); read: only the readback and the filter of an\n"
        "                      unchanging image\n"
        "  --frames N          measured frames per strategy and repetition (default 120)\n"
        "  --warmup N          frames before those, not measured (default 20)\n"
        "  --repeats R         repetitions, the strategies in a shuffled order in each\n"
        "                      (default 5; a ranking needs 2 or more)\n"
        "  --seed S            the seed of the repetitions' orders, 0 to 2147483647 (default 1)\n"
        "  --csv FILE          results as CSV\n"
        "  --json FILE         results, the environment and the run order as JSON\n"
        "  --svg FILE          chart of each strategy's whole-iteration rate and its stages\n"
        "  --trace FILE        the run as a timeline in the Trace Event Format (Perfetto,\n"
        "                      chrome://tracing): every frame's stages, per strategy\n"
        "  --trace-limit N     the trace's bound in MiB, 1 to 4096, or in KiB with a K (64K\n"
        "                      at least; default 64): a longer run's trace is cut at a frame\n"
        "                      boundary, and the lab says so\n"
#if defined(_WIN32)
        "  --platform P        wgl, the one window system of this build (default)\n"
        "  --list              strategies and whether this driver supports them\n"
#else
        "  --platform P        glx or egl: a window of the X display, or EGL with no window\n"
        "                      system at all (default: glx where $DISPLAY is set, else egl)\n"
        "  --device N          the EGL device to use, numbered as --list shows them (default:\n"
        "                      each in turn, then Mesa's surfaceless display)\n"
        "  --list              strategies and whether this driver supports them, and the EGL\n"
        "                      devices\n"
#endif
        "  --vulkan-device N   the Vulkan rows' device, numbered as --list shows them\n"
        "                      (default 0)\n"
        "  --hostile           through the late driver, which lets every read arrive as late\n"
        "                      as OpenGL allows: checks that a strategy does not rely on its\n"
        "                      driver finishing early (figures not comparable)\n"
        "  --version           version and revision\n"
        "  -h, --help          this text\n"
        "\n"
        "Strategies:\n";
    for (const StrategyInfo& info : strategyCatalogue()) {
        text += "  " + std::string(info.name);
        text.append(std::max<std::size_t>(14, longestStrategyName() + 2) - info.name.size(), ' ');
        text += std::string(info.summary) + "\n";
    }
    text +=
        "\n"
        "Every figure comes from one clock: each iteration of a strategy's loop end to end, the\n"
        "workload's drawing, every call of the strategy and the present included. FPS, ms a\n"
        "frame and GB/s (image bytes over that time) are that clock's; the stages (draw, read,\n"
        "wait, map, filter, present, other) split it. A strategy wins at a size only when the\n"
        "95 % bootstrap interval of its repetitions' rates (frames over their time) lies above\n"
        "every other's; every strategy whose interval overlaps the leader's is tied with it.\n"
        "A run with fewer frames than a strategy's ring needs is too short for it: it is not\n"
        "run, and said so. The memcpy floor is the best of several warm passes.\n"
        "The GPU read time (gpu_read_ms_* in the CSV and JSON, the GPU track of the trace) is\n"
        "taken by GL_TIMESTAMP queries around the read, in frames after the measured ones, only\n"
        "for strategies whose read is queued into a buffer object, where it times the copy on\n"
        "the GPU; a read into client memory is copied on the CPU inside the call, which such\n"
        "queries cannot see, and so is every read on llvmpipe and softpipe, where none is taken.\n"
        "A Vulkan row's is its copy between two of the device's timestamps, in frames of the\n"
        "same kind, where the copying queue's timestamps are real.\n"
        "compare puts the cells that JSON files of several runs (machines, drivers) have in\n"
        "common side by side, with the ratio to the first file and the same rule on each file's\n"
        "repetitions: a file leads only beyond the spread, else the lead is not established.\n"
        "\n"
#if defined(_WIN32)
        "It measures in a window of readback-demo's size (WGL).\n"
#else
        "glx needs an X display ($DISPLAY); egl needs none. Under egl there is no window: the\n"
        "frame workload composes the frame into a 1024x512 framebuffer object and flushes where\n"
        "the window would swap, and its results say workload frame-windowless, never to be\n"
        "compared with a windowed frame run. tools/lab.sh builds the lab and runs it with egl.\n"
#endif
        "Exit status: 0 done, 1 a strategy failed its check or the run could not start,\n"
        "2 a bad option or value, or an output file that cannot be written.\n";
    return text;
}
