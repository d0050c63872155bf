// readback-lab: measures every readback strategy on this driver and says which one wins.
// Everything but the window and the exit status is in the lab libraries; see lab/runner.h.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/process_guard.h"
#include "frame/gl_state.h"
#include "glext/extension_registry.h"
#include "glext/platform.h"
#include "lab/catalogue.h"
#include "lab/compare.h"
#include "lab/environment.h"
#include "lab/lab_gl.h"
#include "lab/lab_window.h"
#include "lab/late_driver.h"
#include "lab/options.h"
#include "lab/outputs.h"
#include "lab/report.h"
#include "lab/runner.h"
#include "lab/system.h"
#include "lab/trace.h"
#include "lab/vulkan/vulkan_lab.h"

namespace {

constexpr int EXIT_BAD_USAGE = 2;  // also an output that cannot be written
constexpr int EXIT_OUT_OF_MEMORY = 3;

void outOfMemory() {
    std::cerr << "readback-lab: out of memory (a limit such as ulimit -v, or the machine's)"
              << std::endl;
}

// Memory that runs out on any thread, or where an exception may not pass, ends the process
// with one line and a status of its own instead of abort's core.
[[noreturn]] void endOnTerminate() {
    bool memory = false;
    try {
        if (const std::exception_ptr current = std::current_exception()) {
            std::rethrow_exception(current);
        }
    } catch (const std::bad_alloc&) {
        memory = true;
    } catch (...) {
    }
    if (!memory) {
        std::abort();
    }
    outOfMemory();
    std::_Exit(EXIT_OUT_OF_MEMORY);
}

// Ends a run whose standard output is its answer: what was printed must have arrived.
int statusOfOutput(int status) {
    std::string reason;
    // A failed write overrides the status handed in, so a run that would have ended with 1 for a
    // failed check ends with 2 when its table did not arrive.
    if (!standardOutputWritten(reason)) {
        std::cerr << "readback-lab: cannot write standard output: " << reason << std::endl;
        return EXIT_BAD_USAGE;
    }
    return status;
}

void printList(const OpenedContext& opened, const ExtensionRegistry& registry,
               const LabEntryPoints& entryPoints, const VulkanOpened& vulkan, int vulkanDevice) {
    std::cout << "Platform: " << platformName(opened.platform) << ", " << opened.display << "\n"
              << eglDisplayList();
    for (const VulkanDeviceDescription& device : vulkan.devices) {
        std::cout << "Vulkan device " << device.index << ": " << device.name << ", Vulkan "
                  << device.apiVersion << ", " << device.type
                  << (device.index == vulkanDevice && vulkan.backEnd ? " (used)" : "") << "\n";
    }
    if (!vulkan.backEnd) {
        std::cout << "Vulkan: none, missing " << vulkan.missing << "\n";
    }
    for (const StrategyInfo& info : strategyCatalogue()) {
        const std::string missing = missingFor(info, registry, entryPoints);
        std::string line(info.name);
        line.append(std::max<std::size_t>(14, longestStrategyName() + 2) - info.name.size(), ' ');
        line += missing.empty() ? "supported    " : "unsupported  ";
        line += missing.empty() ? std::string(info.summary) : "missing " + missing;
        std::cout << line << "\n";
    }
    std::cout << "GPU read time (" << TIMER_EXTENSION << "): "
              << (entryPoints.readsGpuTimed()
                      ? "available, for the reads queued into buffer objects"
                  : entryPoints.timerQueriesLoaded()
                      ? "not taken: this driver copies every read on the CPU inside the call"
                      : "not available")
              << "\n";
    if (entryPoints.vulkan != nullptr) {
        std::cout << "GPU copy time (Vulkan timestamps): "
                  << (entryPoints.vulkan->timestamps()
                          ? "available, for the Vulkan rows"
                          : "not available: the device's graphics queue has no timestamps")
                  << "\n";
    }
}

// Handed to runLab as its progress callback. It writes to standard error, so a redirected standard
// output holds just the table. An empty next marks a report with no run to follow.
void showProgress(int done, int total, const std::string& next) {
    endIfSignalled();
    // Asked once and kept. On a terminal the carriage return and the erase sequence redraw one
    // line in place; elsewhere each report gets its own line, without control characters.
    static const bool terminal = standardErrorIsTerminal();
    if (next.empty()) {
        std::cerr << (terminal ? "\r\033[K" : "") << "readback-lab: " << done << "/" << total
                  << " runs done" << std::endl;
        return;
    }
    // done counts finished runs, so the one about to start is done + 1: with 3 of 12 finished this
    // shows [4/12].
    std::cerr << (terminal ? "\r\033[K" : "") << "readback-lab: [" << done + 1 << "/" << total
              << "] " << next << (terminal ? "" : "\n") << std::flush;
}

}  // namespace

namespace {

int run(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "compare") {
        return statusOfOutput(
            runCompare(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr));
    }
    const OptionsResult parsed = parseOptions(argc, argv);
    if (!parsed.error.empty()) {
        std::cerr << "readback-lab: " << parsed.error << std::endl;
        return EXIT_BAD_USAGE;
    }
    const LabOptions& options = parsed.options;
    if (options.help) {
        std::cout << usageText();
        return statusOfOutput(0);
    }
    if (options.version) {
        std::cout << "readback-lab " << READBACK_VERSION << " (revision " << READBACK_REVISION
                  << ")" << std::endl;
        return statusOfOutput(0);
    }
    // Refuse an output that cannot be written, or that is another's file, before measuring
    // anything.
    std::vector<NamedPath> outputPaths;
    for (const auto& [role, path] :
         {std::pair{"--csv", &options.csvPath}, std::pair{"--json", &options.jsonPath},
          std::pair{"--svg", &options.svgPath}, std::pair{"--trace", &options.tracePath}}) {
        std::string error;
        if (!path->empty() && !canWrite(*path, error)) {
            std::cerr << "readback-lab: " << error << std::endl;
            return EXIT_BAD_USAGE;
        }
        if (!path->empty()) {
            outputPaths.push_back({role, *path});
        }
    }
    if (const std::string clash = clashingPaths({}, outputPaths); !clash.empty()) {
        std::cerr << "readback-lab: " << clash << std::endl;
        return EXIT_BAD_USAGE;
    }
    if (options.hostile) {
        if (const std::string refused = lateDriverRefusal(options.strategies); !refused.empty()) {
            std::cerr << "readback-lab: " << refused << std::endl;
            return EXIT_BAD_USAGE;
        }
    }
    const OpenedContext opened = openContext(options);
    if (!opened.error.empty()) {
        std::cerr << "readback-lab: " << opened.error << std::endl;
        return opened.status;
    }
    initGlState();
    const ExtensionRegistry& registry = ExtensionRegistry::instance();
    LabEntryPoints entryPoints = loadLabEntryPoints(registry);
    if (options.hostile) {
        installLateDriver(entryPoints);
    }
    prepareWindowFramebuffer();
    // The Vulkan back end, opened only when a Vulkan row may run or is listed.
    VulkanOpened vulkan;
    if (options.list || std::any_of(options.strategies.begin(), options.strategies.end(),
                                    [](const std::string& name) {
                                        return findStrategy(name)->api == VULKAN_API;
                                    })) {
        vulkan = openVulkan(options.vulkanDevice);
        entryPoints.vulkan = vulkan.backEnd.get();
        entryPoints.vulkanMissing = vulkan.missing;
    }
    if (options.list) {
        printList(opened, registry, entryPoints, vulkan, options.vulkanDevice);
        return statusOfOutput(0);
    }
    const bool swapControlUsed =
        registry.isSupported(glext::SWAP_CONTROL_EXTENSION) && glext::disableSwapWait();
    Environment environment = describeEnvironment(registry, swapControlUsed);
    environment.platform = platformName(opened.platform);
    environment.display =
        opened.display + (options.hostile ? std::string(", ") + LATE_DRIVER_LABEL : "");
    environment.windowed = opened.windowed;
    environment.vulkan = vulkan.backEnd
                             ? vulkan.backEnd->deviceText() + "; readback memory " +
                                   vulkan.backEnd->readbackMemoryText() +
                                   (vulkan.backEnd->validated() ? "; validation layer on" : "")
                         : vulkan.missing.empty() ? "not opened"
                                                  : "none: missing " + vulkan.missing;
    loadAverages(environment.loadStart);
    environment.governor = cpuGovernor();

    LabReport report = runLab(options, environment, registry, entryPoints, showProgress);
    loadAverages(report.environment.loadEnd);
    std::cout << formatTable(report) << std::flush;

    int status = 0;
    const std::pair<const std::string*, std::string (*)(const LabReport&)> formats[] = {
        {&options.csvPath, formatCsv},
        {&options.jsonPath, formatJson},
        {&options.svgPath, formatSvg},
    };
    std::vector<std::pair<std::string, std::string>> outputs;
    for (const auto& [path, format] : formats) {
        if (!path->empty()) {
            outputs.emplace_back(*path, format(report));
        }
    }
    // The trace is one of the set: written with the others or not at all.
    TraceText trace;
    if (!options.tracePath.empty()) {
        trace = formatTrace(report, static_cast<std::size_t>(options.traceLimitKiB) << 10);
        outputs.emplace_back(options.tracePath, trace.json);
    }
    if (std::string error; !outputs.empty() && !writeOutputs(outputs, error)) {
        std::cerr << "readback-lab: " << error << std::endl;
        status = EXIT_BAD_USAGE;
    } else if (trace.cut) {
        std::cerr << "readback-lab: the trace holds the first " << trace.framesWritten << " of "
                  << trace.framesRun << " frames: it is cut at a frame boundary at "
                  << options.traceLimitKiB << " KiB (--trace-limit)" << std::endl;
    }
    for (const StrategyResult& r : report.results) {
        if (r.supported && !r.tooShort && !r.checkPassed && status == 0) {
            status = 1;
        }
    }
    return statusOfOutput(status);
}

}  // namespace

int main(int argc, char** argv) {
    guardProcess();  // before anything opens a file or a connection
    std::set_terminate(endOnTerminate);
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        outOfMemory();
        return EXIT_OUT_OF_MEMORY;
    }
}
