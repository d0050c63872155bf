// readback-lab: measures every readback strategy on this driver and says which one wins.
// Everything but the window and the exit status is in the lab libraries; see lab/runner.h.
#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/process_guard.h"
#include "app/shell.h"
#include "glext/extension_registry.h"
#include "glext/platform.h"
#include "lab/catalogue.h"
#include "lab/compare.h"
#include "lab/environment.h"
#include "lab/lab_gl.h"
#include "lab/lab_window.h"
#include "lab/options.h"
#include "lab/report.h"
#include "lab/runner.h"
#include "lab/system.h"
#include "lab/trace.h"

namespace {

constexpr int EXIT_BAD_USAGE = 2;  // also an output that cannot be written

// Ends a run whose standard output is its answer: what was printed must have arrived.
int statusOfOutput(int status) {
    std::string reason;
    if (!standardOutputWritten(reason)) {
        std::cerr << "readback-lab: cannot write standard output: " << reason << std::endl;
        return EXIT_BAD_USAGE;
    }
    return status;
}

void printList(const OpenedContext& opened, const ExtensionRegistry& registry,
               const LabEntryPoints& entryPoints) {
    std::cout << "Platform: " << platformName(opened.platform) << ", " << opened.display << "\n"
              << eglDisplayList();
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
}

void showProgress(int done, int total, const std::string& next) {
    endIfSignalled();
    static const bool terminal = standardErrorIsTerminal();
    if (next.empty()) {
        std::cerr << (terminal ? "\r\033[K" : "") << "readback-lab: " << done << "/" << total
                  << " runs done" << std::endl;
        return;
    }
    std::cerr << (terminal ? "\r\033[K" : "") << "readback-lab: [" << done + 1 << "/" << total
              << "] " << next << (terminal ? "" : "\n") << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
    guardProcess();  // before anything opens a file or a connection
    if (argc >= 2 && std::string_view(argv[1]) == "compare") {
        return runCompare(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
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
    // Refuse an output that cannot be written before measuring anything.
    for (const std::string* path :
         {&options.csvPath, &options.jsonPath, &options.svgPath, &options.tracePath}) {
        std::string error;
        if (!path->empty() && !canWrite(*path, error)) {
            std::cerr << "readback-lab: " << error << std::endl;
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
    const LabEntryPoints entryPoints = loadLabEntryPoints(registry);
    prepareWindowFramebuffer();
    if (options.list) {
        printList(opened, registry, entryPoints);
        return statusOfOutput(0);
    }
    const bool swapControlUsed =
        registry.isSupported(glext::SWAP_CONTROL_EXTENSION) && glext::disableSwapWait();
    Environment environment = describeEnvironment(registry, swapControlUsed);
    environment.platform = platformName(opened.platform);
    environment.display = opened.display;
    environment.windowed = opened.windowed;
    loadAverages(environment.loadStart);
    environment.governor = cpuGovernor();

    LabReport report = runLab(options, environment, registry, entryPoints, showProgress);
    loadAverages(report.environment.loadEnd);
    std::cout << formatTable(report) << std::flush;

    int status = 0;
    const std::pair<const std::string*, std::string (*)(const LabReport&)> outputs[] = {
        {&options.csvPath, formatCsv},
        {&options.jsonPath, formatJson},
        {&options.svgPath, formatSvg},
    };
    for (const auto& [path, format] : outputs) {
        std::string error;
        if (!path->empty() && !writeWholeFile(*path, format(report), error)) {
            std::cerr << "readback-lab: " << error << std::endl;
            status = EXIT_BAD_USAGE;
        }
    }
    if (!options.tracePath.empty()) {
        const std::size_t limit = static_cast<std::size_t>(options.traceLimitKiB) << 10;
        const TraceText trace = formatTrace(report, limit);
        std::string error;
        if (!writeWholeFile(options.tracePath, trace.json, error)) {
            std::cerr << "readback-lab: " << error << std::endl;
            status = EXIT_BAD_USAGE;
        } else if (trace.cut) {
            std::cerr << "readback-lab: the trace holds the first " << trace.framesWritten << " of "
                      << trace.framesRun << " frames: it is cut at a frame boundary at "
                      << options.traceLimitKiB << " KiB (--trace-limit)" << std::endl;
        }
    }
    for (const StrategyResult& r : report.results) {
        if (r.supported && !r.tooShort && !r.checkPassed && status == 0) {
            status = 1;
        }
    }
    return statusOfOutput(status);
}
