// readback-micro-bench: the filter against memcpy on the same 1 MiB, the BMP writer against a
// raw write of the screenshot's bytes, and the extension registry's build. Prints Google
// Benchmark's table, then the ratios between the measurements of this one run, which stay
// meaningful on a shared machine where absolute times do not.
//     readback-micro-bench [--benchmark_* options]   (tools/bench/run-micro.sh runs it)
// Defaults: 15 repetitions in random interleaved order; a later option on the command line wins.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <GL/freeglut.h>
#include <X11/Xlib.h>

#include "bench/micro_bench.h"
#include "frame/brighten_detail.h"

namespace {

constexpr double FILTER_TARGET = 0.8;

struct Measured {
    // Per repetition, by repetition index.
    std::map<long, double> bytesPerSecond;
    std::map<long, double> seconds;
};

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

std::vector<double> valuesOf(const std::map<long, double>& byRepetition) {
    std::vector<double> values;
    for (const auto& [repetition, value] : byRepetition) {
        values.push_back(value);
    }
    return values;
}

// The console table as usual, and a record of every repetition for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) {
                continue;
            }
            Measured& measured = results[run.run_name.function_name];
            const long repetition = static_cast<long>(run.repetition_index);
            measured.seconds[repetition] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) {
                measured.bytesPerSecond[repetition] = rate->second.value;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        std::fflush(out);
        std::fprintf(out,
                     "\nRatios from this run (median over the repetitions, [lowest .. highest] "
                     "ratio of equal repetitions)\n");
        std::fprintf(out,
                     "\nFilter bytes/s over memcpy bytes/s on the same 1 MiB "
                     "(brightenPixels uses \"%s\"; target >= %.2f):\n",
                     brighten::detail::chosenVariant().name, FILTER_TARGET);
        for (const auto& [name, measured] : results) {
            if (name.starts_with("brighten")) {
                const bool shipped = name.starts_with("brightenPixels/");
                printRatio(name, "memcpy", true, shipped ? " target" : "");
            }
        }
        std::fprintf(out,
                     "\nBMP writer time over a raw write of the same 1 MiB "
                     "(fopen/fwrite/fclose; open/write/fsync/close as the writer syncs):\n");
        printRatio("bmp_save", "fwrite_raw", false, "");
        printRatio("bmp_save", "write_fsync_raw", false, "");
        std::fprintf(out, "\nRegistry build (start-up cost), median time:\n");
        for (const char* name : {"registry/fake_platform", "registry/driver"}) {
            const auto found = results.find(name);
            if (found != results.end()) {
                std::fprintf(out, "  %-40s %10.1f us\n", name,
                             median(valuesOf(found->second.seconds)) * 1e6);
            }
        }
        std::fflush(out);
    }

  private:
    // Numerator over denominator: of bytes/s when rates, else of the real time per iteration.
    void printRatio(const std::string& numerator, const std::string& denominator, bool rates,
                    const char* target) {
        const auto top = results.find(numerator);
        const auto bottom = results.find(denominator);
        if (top == results.end() || bottom == results.end()) {
            // A --benchmark_filter that keeps one side only: say what it left out.
            std::string missing = top == results.end() ? numerator : "";
            if (bottom == results.end()) {
                missing += (missing.empty() ? "" : " and ") + denominator;
            }
            std::fprintf(stdout, "  %-40s (not measured: the filter left out %s)\n",
                         (numerator + " / " + denominator).c_str(), missing.c_str());
            return;
        }
        const auto& topValues = rates ? top->second.bytesPerSecond : top->second.seconds;
        const auto& bottomValues = rates ? bottom->second.bytesPerSecond : bottom->second.seconds;
        const double bottomMedian = median(valuesOf(bottomValues));
        if (bottomMedian <= 0.0) {
            return;
        }
        const double ratio = median(valuesOf(topValues)) / bottomMedian;
        double lowest = 0.0;
        double highest = 0.0;
        bool any = false;
        for (const auto& [repetition, value] : topValues) {
            const auto other = bottomValues.find(repetition);
            if (other == bottomValues.end() || other->second <= 0.0) {
                continue;
            }
            const double each = value / other->second;
            lowest = any ? std::min(lowest, each) : each;
            highest = any ? std::max(highest, each) : each;
            any = true;
        }
        std::string verdict;
        if (target[0] != '\0') {
            verdict = ratio >= FILTER_TARGET ? "  met" : "  NOT MET";
        }
        std::fprintf(stdout, "  %-40s %6.3f  [%.3f .. %.3f]%s\n",
                     (numerator + " / " + denominator).c_str(), ratio, lowest, highest,
                     verdict.c_str());
    }

    std::map<std::string, Measured> results;
};

// A context on the real driver, when there is a display to make one on.
bool makeDriverContext(const char* program) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        return false;
    }
    Display* probe = XOpenDisplay(nullptr);
    if (probe == nullptr) {
        return false;
    }
    XCloseDisplay(probe);
    int argc = 1;
    char* argv[] = {const_cast<char*>(program), nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(64, 64);
    glutCreateWindow(program);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments = {argv[0]};
    std::string repetitions = "--benchmark_repetitions=15";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    arguments.push_back(repetitions.data());
    arguments.push_back(interleaving.data());
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(argv[i]);
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 1;
    }

    const bool withDriver = makeDriverContext("readback-micro-bench");
    bench::registerBrightenBenchmarks();
    bench::registerBmpBenchmarks();
    bench::registerRegistryBenchmarks(withDriver);
    if (!withDriver) {
        std::fprintf(stderr,
                     "No X display: registry/driver is not measured "
                     "(tools/bench/run-micro.sh runs it under a private Xvfb).\n");
    }

    // A reporter of our own does not see --benchmark_color; colour only on a terminal that
    // did not ask for none.
    bool color = isatty(STDOUT_FILENO) != 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--benchmark_color=false" || argument == "--benchmark_color=no") {
            color = false;
        }
    }
    RatioReporter reporter(color ? benchmark::ConsoleReporter::OO_ColorTabular
                                 : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
