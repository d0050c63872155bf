// Shared pieces of the reliability tests that start the program: preloading a library into it
// and reading what the recorders wrote, the sanitizer and driver reports on its stderr, a start
// through a launcher, and a watch over the rate lines.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/e2e_support.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace readback::test {

inline constexpr const char* RATE_LINE = "Transfer Rate: ";

// Appends `value` to the colon-separated variable `name` of the program's environment, which
// starts from the test's own environment unless the options already set it.
inline void appendToVariable(RunOptions* options, const std::string& name,
                             const std::string& value) {
    std::string current;
    if (const char* inherited = std::getenv(name.c_str()); inherited != nullptr) {
        current = inherited;
    }
    for (const auto& [key, set] : options->environment) {
        if (key == name) {
            current = set;
        }
    }
    std::erase_if(options->environment, [&](const auto& entry) { return entry.first == name; });
    options->environment.emplace_back(name, current.empty() ? value : current + ":" + value);
}

// Preloads a library into the program after whatever the test run preloads already (the
// sanitizer run keeps the GL driver loaded that way). A sanitizer runtime linked into the
// program would refuse to come after a preloaded library, hence the ASan option.
inline void addPreload(RunOptions* options, const std::string& library) {
    appendToVariable(options, "LD_PRELOAD", library);
    appendToVariable(options, "ASAN_OPTIONS", "verify_asan_link_order=0");
}

// The lines of the GL call recorder (gl_call_recorder.cpp), each with its names reduced to
// their shape: "x" for a name that is an object, "0" for none; the runs of the program's own
// exit handlers stay as they are.
//     "glDeleteBuffers current=1 names=x,x"
//     "atexit-handler current=0"
inline std::vector<std::string> recordedCalls(const std::string& path) {
    std::vector<std::string> calls;
    for (const std::string& line : splitLines(readText(path))) {
        const std::size_t at = line.find("names=");
        if (at == std::string::npos) {
            calls.push_back(line);
            continue;
        }
        std::string shaped = line.substr(0, at + 6);
        std::stringstream names(line.substr(at + 6));
        std::string name;
        bool first = true;
        while (std::getline(names, name, ',')) {
            if (!first) {
                shaped.push_back(',');
            }
            shaped.push_back(name == "0" ? '0' : 'x');
            first = false;
        }
        calls.push_back(shaped);
    }
    return calls;
}

// key=value lines, as the allocation probe writes them.
inline std::map<std::string, long long> readKeyValues(const std::string& path) {
    std::map<std::string, long long> values;
    for (const std::string& line : splitLines(readText(path))) {
        const std::size_t at = line.find('=');
        if (at != std::string::npos) {
            values[line.substr(0, at)] = std::atoll(line.c_str() + at + 1);
        }
    }
    return values;
}

// The end of a program's standard output without its rate lines, for failure messages.
inline std::string lastLines(ProgramRun& run, std::size_t count = 10) {
    std::vector<std::string> kept;
    for (const std::string& line : splitLines(run.stdoutText())) {
        if (!line.starts_with(RATE_LINE)) {
            kept.push_back(line);
        }
    }
    std::string text;
    for (std::size_t i = kept.size() > count ? kept.size() - count : 0; i < kept.size(); ++i) {
        text += kept[i] + "\n";
    }
    return text;
}

// A sanitizer report or a driver's complaint on a program's stderr; empty when there is none.
inline std::string firstComplaint(const std::string& errors) {
    static const char* const MARKS[] = {
        "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
        "Mesa: User error",        "GL_INVALID",
    };
    for (const char* mark : MARKS) {
        const std::size_t at = errors.find(mark);
        if (at != std::string::npos) {
            return errors.substr(at, 2000);
        }
    }
    return {};
}

// The program started through a launcher that ends by exec'ing it with the program's path as
// argv[0] (unshare, a shell): same process, same window title as a direct start.
struct LaunchedProgram {
    std::unique_ptr<ProgramRun> run;
    X11Session x;
    Window window = None;

    LaunchedProgram(const std::string& launcher, RunOptions options)
        : run(std::make_unique<ProgramRun>(launcher, quietOptions(std::move(options)))) {}

    // Waits for the window and the first rate line.
    ::testing::AssertionResult waitUntilRunning(
        std::chrono::seconds timeout = std::chrono::seconds(30)) {
        window = x.connected() ? x.findWindow(run->pid(), PROGRAM_PATH, timeout) : None;
        if (window == None || !run->waitForOutput(RATE_LINE, timeout)) {
            return ::testing::AssertionFailure() << "not running; stdout:\n"
                                                 << run->stdoutText() << "\nstderr:\n"
                                                 << run->stderrText();
        }
        return ::testing::AssertionSuccess();
    }
};

// Notes when new rate lines arrive, for tests that keep the test thread busy: call poll()
// often; the longest wait between two lines is then known to within the polling interval.
class RateWatch {
  public:
    explicit RateWatch(ProgramRun& run)
        : program(run), last(std::chrono::steady_clock::now()), seen(count()) {}

    void poll() {
        const int now = count();
        const auto time = std::chrono::steady_clock::now();
        if (now > seen) {
            seen = now;
            last = time;
        }
        longest = std::max(longest, time - last);
    }
    int lines() const { return seen; }
    double longestGapSeconds() const { return std::chrono::duration<double>(longest).count(); }

  private:
    int count() const { return countOccurrences(program.stdoutText(), RATE_LINE); }

    ProgramRun& program;
    std::chrono::steady_clock::time_point last;
    std::chrono::steady_clock::duration longest{};
    int seen;
};

// The program started by a shell that applies `redirections` (closing or redirecting its
// standard streams), then execs it under its own path.
inline RunOptions throughShell(const std::string& redirections, RunOptions options = {}) {
    options.arguments = {"-c", "exec \"$0\" " + redirections, PROGRAM_PATH};
    return options;
}

}  // namespace readback::test
