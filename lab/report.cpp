#include "lab/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "file/safe_file.h"
#include "glext/driver_info.h"
#include "lab/chart.h"

std::string decimalText(double value, int digits) {
    if (!std::isfinite(value)) {
        return "-";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return buffer;
}

namespace {

// One value of a result row, the same for the CSV and the JSON so the two cannot disagree.
struct Cell {
    enum Kind { number, integer, text, flag, none } kind;
    double value = 0.0;
    std::string words;
};

Cell numberCell(double value) {
    return std::isfinite(value) ? Cell{Cell::number, value, {}} : Cell{Cell::none, 0.0, {}};
}
Cell integerCell(double value) {
    return std::isfinite(value) ? Cell{Cell::integer, value, {}} : Cell{Cell::none, 0.0, {}};
}
Cell textCell(std::string words) {
    return {Cell::text, 0.0, std::move(words)};
}
Cell flagCell(bool value) {
    return {Cell::flag, value ? 1.0 : 0.0, {}};
}
Cell noCell() {
    return {Cell::none, 0.0, {}};
}

constexpr std::string_view WINNER_RULE =
    "* winner: its 95 % bootstrap interval of the median frame rate lies above every other's "
    "and it led in every repetition; = tied: no such lead among these (within the noise).";
constexpr std::string_view THROUGHPUT_RULE =
    "GB/s: image bytes over the CPU time of the read and the wait (map, fence, unmap); of "
    "memcpy: that over the best of several warm passes of memcpy of the same bytes. Strategies "
    "that failed their check have no figures.";

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i > 0 ? separator : "") + items[i];
    }
    return out;
}

std::string jsonStrings(const std::vector<std::string>& items);

std::size_t columnIndex(std::string_view name) {
    const std::vector<std::string>& columns = resultColumns();
    return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) -
                                    columns.begin());
}

// A strategy that was not run, or failed its check, has no figures: its row says why.
std::vector<Cell> cellsOf(const StrategyResult& r, const std::map<int, double>& floors) {
    const auto floor = floors.find(r.size);
    const Cell floorCell = floor != floors.end() ? integerCell(floor->second) : noCell();
    std::vector<Cell> cells = {textCell(r.strategy), integerCell(r.size),
                               textCell(workloadLabel(r.workload, r.windowed)),
                               flagCell(r.supported), r.supported ? noCell() : textCell(r.missing)};
    if (!r.supported || !r.checkPassed) {
        cells.resize(resultColumns().size(), noCell());
        if (r.supported) {
            cells[columnIndex("check")] = textCell("fail");
            cells[columnIndex("check_note")] = textCell(r.checkNote);
        }
        cells[columnIndex("memcpy_bytes_per_second")] = floorCell;
        cells[columnIndex("winner")] = flagCell(false);
        cells[columnIndex("tied")] = flagCell(false);
        return cells;
    }
    const Cell gpu[3] = {r.gpuTimed ? numberCell(r.gpuReadMs.median) : noCell(),
                         r.gpuTimed ? numberCell(r.gpuReadMs.p5) : noCell(),
                         r.gpuTimed ? numberCell(r.gpuReadMs.p95) : noCell()};
    const std::vector<Cell> rest = {
        textCell("pass"),
        numberCell(r.fps.median),
        numberCell(r.fps.p5),
        numberCell(r.fps.p95),
        numberCell(r.readMs.median),
        numberCell(r.waitMs.median),
        numberCell(r.filterMs.median),
        integerCell(r.bytesPerSecond.median),
        numberCell(r.memcpyFraction),
        numberCell(r.ageMedian),
        numberCell(r.readMs.p5),
        numberCell(r.readMs.p95),
        numberCell(r.waitMs.p5),
        numberCell(r.waitMs.p95),
        numberCell(r.filterMs.p5),
        numberCell(r.filterMs.p95),
        integerCell(r.bytesPerSecond.p5),
        integerCell(r.bytesPerSecond.p95),
        integerCell(r.ageMax),
        gpu[0],
        gpu[1],
        gpu[2],
        floorCell,
        flagCell(r.winner),
        flagCell(r.tied),
        numberCell(r.fpsInterval.low),
        numberCell(r.fpsInterval.high),
        noCell(),
    };
    cells.insert(cells.end(), rest.begin(), rest.end());
    return cells;
}

std::map<int, double> floorsBySize(const LabReport& report) {
    std::map<int, double> floors;
    for (const MemcpyFloor& floor : report.floors) {
        floors[floor.size] = floor.bytesPerSecond;
    }
    return floors;
}

std::string formatNumber(const Cell& cell) {
    char buffer[64];
    if (cell.kind == Cell::integer) {
        std::snprintf(buffer, sizeof buffer, "%.0f", cell.value);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.6g", cell.value);
    }
    return buffer;
}

std::string csvField(const Cell& cell) {
    switch (cell.kind) {
        case Cell::number:
        case Cell::integer:
            return formatNumber(cell);
        case Cell::flag:
            return cell.value != 0.0 ? "true" : "false";
        case Cell::text: {
            if (cell.words.find_first_of(",\"\n") == std::string::npos) {
                return cell.words;
            }
            std::string quoted = "\"";
            for (const char c : cell.words) {
                quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            }
            return quoted + "\"";
        }
        case Cell::none:
            break;
    }
    return "";
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string jsonStrings(const std::vector<std::string>& items) {
    std::vector<std::string> quoted;
    for (const std::string& item : items) {
        quoted.push_back(jsonString(item));
    }
    return "[" + joined(quoted, ", ") + "]";
}

std::string jsonValue(const Cell& cell) {
    switch (cell.kind) {
        case Cell::number:
        case Cell::integer:
            return formatNumber(cell);
        case Cell::flag:
            return cell.value != 0.0 ? "true" : "false";
        case Cell::text:
            return jsonString(cell.words);
        case Cell::none:
            break;
    }
    return "null";
}

std::string jsonSpread(const Spread& spread) {
    return "{\"median\": " + jsonValue(numberCell(spread.median)) +
           ", \"p5\": " + jsonValue(numberCell(spread.p5)) +
           ", \"p95\": " + jsonValue(numberCell(spread.p95)) + "}";
}

std::string padded(const std::string& text, std::size_t width, bool right = false) {
    if (text.size() >= width) {
        return text;
    }
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

std::vector<int> sizesOf(const LabReport& report) {
    std::vector<int> sizes;
    for (const StrategyResult& r : report.results) {
        if (std::find(sizes.begin(), sizes.end(), r.size) == sizes.end()) {
            sizes.push_back(r.size);
        }
    }
    return sizes;
}

}  // namespace

const std::vector<std::string>& driverVariableNames() {
    // The same list readback-demo --info reports.
    return glext::driverVariableNames();
}

std::vector<std::pair<std::string, std::string>> runFacts(const LabReport& report) {
    const LabOptions& s = report.settings;
    const Environment& e = report.environment;
    std::vector<std::string> sizes;
    for (const int size : s.sizes) {
        sizes.push_back(std::to_string(size));
    }
    std::vector<std::string> variables;
    for (const auto& [name, value] : e.driverVariables) {
        variables.push_back(name + "=" + value);
    }
    return {
        {"readback-lab schema_version", std::to_string(SCHEMA_VERSION)},
        {"timestamp_utc", e.timestampUtc},
        {"command_line", joined(s.commandLine, " ")},
        {"version", e.version + " (revision " + e.revision + ")"},
        {"platform", e.platform + ", " + e.display + (e.windowed ? "" : ", no window")},
        {"settings", "workload " + workloadLabel(s.workload, e.windowed) + ", sizes " +
                         joined(sizes, ",") + ", strategies " + joined(s.strategies, ",") +
                         ", frames " + std::to_string(s.frames) + ", warmup " +
                         std::to_string(s.warmup) + ", repeats " + std::to_string(s.repeats)},
        {"driver", e.glVendor + " | " + e.glRenderer + " | " + e.glVersion},
        {"driver_variables", variables.empty() ? "(none set)" : joined(variables, " ")},
        {"preferred_read", e.preferredRead},
        {"cpu", e.cpuModel + (e.cpuId.empty() ? "" : " (" + e.cpuId + ")") + ", " +
                    std::to_string(e.cpusUsable) + " of " + std::to_string(e.cpuCores) +
                    " cores usable"},
        {"memory_bytes", std::to_string(e.memoryBytes)},
        {"kernel", e.kernel},
    };
}

const std::vector<std::string>& resultColumns() {
    static const std::vector<std::string> columns = {
        "strategy",
        "size",
        "workload",
        "supported",
        "missing",
        "check",
        "fps_median",
        "fps_p5",
        "fps_p95",
        "read_ms_median",
        "wait_ms_median",
        "filter_ms_median",
        "bytes_per_second",
        "memcpy_fraction",
        "age_frames",
        "read_ms_p5",
        "read_ms_p95",
        "wait_ms_p5",
        "wait_ms_p95",
        "filter_ms_p5",
        "filter_ms_p95",
        "bytes_per_second_p5",
        "bytes_per_second_p95",
        "age_frames_max",
        "gpu_read_ms_median",
        "gpu_read_ms_p5",
        "gpu_read_ms_p95",
        "memcpy_bytes_per_second",
        "winner",
        "tied",
        "fps_ci_low",
        "fps_ci_high",
        "check_note",
    };
    return columns;
}

std::string workloadLabel(Workload workload, bool windowed) {
    return std::string(workloadName(workload)) +
           (workload == Workload::frame && !windowed ? "-windowless" : "");
}

void markWinners(std::vector<StrategyResult>& results) {
    std::map<int, std::vector<StrategyResult*>> bySize;
    for (StrategyResult& r : results) {
        r.winner = false;
        r.tied = false;
        if (r.supported && r.checkPassed) {
            bySize[r.size].push_back(&r);
        }
    }
    for (auto& [size, candidates] : bySize) {
        std::vector<double> medians;
        std::vector<Interval> intervals;
        std::vector<std::vector<double>> perRepetition;
        for (const StrategyResult* r : candidates) {
            medians.push_back(r->fps.median);
            intervals.push_back(r->fpsInterval);
            perRepetition.push_back(r->fpsPerRepetition);
        }
        const std::vector<Standing> standings = rankLeaders(medians, intervals, perRepetition);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            candidates[i]->winner = standings[i].winner;
            candidates[i]->tied = standings[i].tied;
        }
    }
}

std::vector<std::string> tiedAt(const std::vector<StrategyResult>& results, int size) {
    std::vector<std::string> names;
    for (const StrategyResult& r : results) {
        if (r.size == size && r.tied) {
            names.push_back(r.strategy);
        }
    }
    return names;
}

std::string formatTable(const LabReport& report) {
    const LabOptions& s = report.settings;
    const Environment& e = report.environment;
    std::string out = "readback-lab " + e.version + ": workload " +
                      workloadLabel(s.workload, e.windowed) + ", " + std::to_string(s.frames) +
                      " frames x " + std::to_string(s.repeats) + " repetitions after " +
                      std::to_string(s.warmup) + " warm-up frames\n";
    out += "Platform: " + e.platform + ", " + e.display +
           (e.windowed ? "" : "; no window: frames are flushed, not swapped") + "\n";
    out += "Driver: " + e.glVendor + " | " + e.glRenderer + " | " + e.glVersion + "\n";
    out += "CPU: " + e.cpuModel + ", " + std::to_string(e.cpusUsable) + " of " +
           std::to_string(e.cpuCores) + " cores usable; LP_NUM_THREADS=" +
           (e.lpNumThreads.empty() ? "(unset)" : e.lpNumThreads) +
           " vblank_mode=" + (e.vblankMode.empty() ? "(unset)" : e.vblankMode) + "; swap control " +
           (e.swapControlUsed ? "used" : "not available") + "\n\n";

    out +=
        "size  strategy       check  FPS median [p5 .. p95]       read ms  wait ms  "
        "filter ms     GB/s  of memcpy  age\n";
    const std::map<int, double> floors = floorsBySize(report);
    for (const int size : sizesOf(report)) {
        for (const MemcpyFloor& floor : report.floors) {
            if (floor.size == size) {
                out += padded(std::to_string(size), 4, true) + "  " + padded("memcpy", 15) +
                       padded("", 7) + padded("best of " + std::to_string(floor.passes), 29) +
                       padded("", 9) + padded("", 9) +
                       padded(decimalText(floor.bestMs, 3), 9, true) +
                       padded(decimalText(floor.bytesPerSecond / 1e9, 2), 9, true) +
                       padded("1.00", 11, true) + "\n";
            }
        }
        for (const StrategyResult& r : report.results) {
            if (r.size != size) {
                continue;
            }
            std::string line = padded(std::to_string(size), 4, true) + "  " +
                               padded(r.strategy + (r.winner ? " *"
                                                    : r.tied ? " ="
                                                             : ""),
                                      15);
            if (!r.supported) {
                out += line + "unsupported: missing " + r.missing + "\n";
                continue;
            }
            if (!r.checkPassed) {
                out += line + "FAIL   check failed: " + r.checkNote + "\n";
                continue;
            }
            line += padded("pass", 7);
            line += padded(decimalText(r.fps.median, 1) + " [" + decimalText(r.fps.p5, 1) + " .. " +
                               decimalText(r.fps.p95, 1) + "]",
                           29);
            line += padded(decimalText(r.readMs.median, 3), 7, true) + "  ";
            line += padded(decimalText(r.waitMs.median, 3), 7, true) + "  ";
            line += padded(decimalText(r.filterMs.median, 3), 9, true);
            line += padded(decimalText(r.bytesPerSecond.median / 1e9, 2), 9, true);
            line += padded(decimalText(r.memcpyFraction, 2), 11, true);
            line += padded(decimalText(r.ageMedian, 0), 5, true);
            out += line + "\n";
        }
        if (const std::vector<std::string> tied = tiedAt(report.results, size); !tied.empty()) {
            std::string names;
            for (const std::string& name : tied) {
                names += (names.empty() ? "" : ", ") + name;
            }
            out += "      " + std::to_string(size) + ": no clear winner, tied: " + names + "\n";
        }
    }
    out += "\n" + std::string(WINNER_RULE) + "\n" + std::string(THROUGHPUT_RULE) + "\n";
    return out;
}

std::string formatCsv(const LabReport& report) {
    std::string out;
    for (const auto& [key, value] : runFacts(report)) {
        std::string line = value;
        // A comment is one line: a command line may hold any character.
        std::replace_if(
            line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        out += "# " + key + ": " + line + "\n";
    }
    const std::vector<std::string>& columns = resultColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += columns[i];
    }
    out += "\n";
    const std::map<int, double> floors = floorsBySize(report);
    for (const StrategyResult& r : report.results) {
        const std::vector<Cell> cells = cellsOf(r, floors);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            out += csvField(cells[i]);
        }
        out += "\n";
    }
    return out;
}

std::string formatJson(const LabReport& report) {
    const LabOptions& s = report.settings;
    const Environment& e = report.environment;
    std::string out =
        "{\n  \"format\": \"readback-lab\",\n  \"schema_version\": " +
        std::to_string(SCHEMA_VERSION) + ",\n  \"timestamp_utc\": " + jsonString(e.timestampUtc) +
        ",\n  \"command_line\": " + jsonStrings(s.commandLine) + ",\n  \"environment\": {\n";
    out += "    \"platform\": " + jsonString(e.platform) + ",\n";
    out += "    \"display\": " + jsonString(e.display) + ",\n";
    out += std::string("    \"windowed\": ") + (e.windowed ? "true" : "false") + ",\n";
    out += "    \"gl_vendor\": " + jsonString(e.glVendor) + ",\n";
    out += "    \"gl_renderer\": " + jsonString(e.glRenderer) + ",\n";
    out += "    \"gl_version\": " + jsonString(e.glVersion) + ",\n";
    out += "    \"extensions\": {";
    for (std::size_t i = 0; i < e.extensions.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out +=
            jsonString(e.extensions[i].first) + ": " + (e.extensions[i].second ? "true" : "false");
    }
    out += "},\n";
    out += "    \"cpu_model\": " + jsonString(e.cpuModel) + ",\n";
    out += "    \"cpu_id\": " + jsonString(e.cpuId) + ",\n";
    out += "    \"memory_bytes\": " + std::to_string(e.memoryBytes) + ",\n";
    out += "    \"kernel\": " + jsonString(e.kernel) + ",\n";
    out += "    \"preferred_read\": " + jsonString(e.preferredRead) + ",\n";
    out += "    \"driver_variables\": {";
    for (const std::string& name : driverVariableNames()) {
        const auto set = std::find_if(e.driverVariables.begin(), e.driverVariables.end(),
                                      [&](const auto& v) { return v.first == name; });
        out += std::string(name == driverVariableNames().front() ? "" : ", ") + jsonString(name) +
               ": " + (set == e.driverVariables.end() ? "null" : jsonString(set->second));
    }
    out += "},\n";
    out += "    \"cpu_cores\": " + std::to_string(e.cpuCores) + ",\n";
    out += "    \"cpus_usable\": " + std::to_string(e.cpusUsable) + ",\n";
    out += "    \"LP_NUM_THREADS\": " +
           (e.lpNumThreads.empty() ? std::string("null") : jsonString(e.lpNumThreads)) + ",\n";
    out += "    \"vblank_mode\": " +
           (e.vblankMode.empty() ? std::string("null") : jsonString(e.vblankMode)) + ",\n";
    out += std::string("    \"swap_control_available\": ") +
           (e.swapControlAvailable ? "true" : "false") + ",\n";
    out +=
        std::string("    \"swap_control_used\": ") + (e.swapControlUsed ? "true" : "false") + ",\n";
    out += "    \"persistent_mapping\": " + jsonString(e.persistentMapping) + ",\n";
    out += "    \"version\": " + jsonString(e.version) + ",\n";
    out += "    \"revision\": " + jsonString(e.revision) + "\n  },\n";

    std::vector<std::string> sizes;
    for (const int size : s.sizes) {
        sizes.push_back(std::to_string(size));
    }
    out +=
        "  \"settings\": {\"workload\": " + jsonString(workloadLabel(s.workload, e.windowed)) +
        ", \"sizes\": [" + joined(sizes, ", ") + "], \"strategies\": " + jsonStrings(s.strategies) +
        ", \"frames\": " + std::to_string(s.frames) + ", \"warmup\": " + std::to_string(s.warmup) +
        ", \"repeats\": " + std::to_string(s.repeats) +
        ", \"check_frames\": " + std::to_string(report.checkFrames) +
        ", \"gpu_timed_frames\": " + std::to_string(report.gpuTimedFrames) +
        ", \"memcpy_passes\": " + std::to_string(report.memcpyPasses) +
        ", \"bootstrap_resamples\": " + std::to_string(BOOTSTRAP_RESAMPLES) +
        ", \"winner_rule\": " + jsonString(std::string(WINNER_RULE)) + "},\n";

    out += "  \"memcpy\": [";
    for (std::size_t i = 0; i < report.floors.size(); ++i) {
        const MemcpyFloor& floor = report.floors[i];
        out += std::string(i > 0 ? "," : "") + "\n    {\"size\": " + std::to_string(floor.size) +
               ", \"bytes_per_second\": " + jsonValue(integerCell(floor.bytesPerSecond)) +
               ", \"ms\": " + jsonSpread(floor.ms) + "}";
    }
    out += "\n  ],\n  \"results\": [";
    const std::map<int, double> floors = floorsBySize(report);
    const std::vector<std::string>& columns = resultColumns();
    for (std::size_t i = 0; i < report.results.size(); ++i) {
        const std::vector<Cell> cells = cellsOf(report.results[i], floors);
        out += std::string(i > 0 ? "," : "") + "\n    {";
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) {
                out += ", ";
            }
            out += jsonString(columns[c]) + ": " + jsonValue(cells[c]);
        }
        out += "}";
    }
    out += "\n  ]\n}\n";
    return out;
}

std::string formatSvg(const LabReport& report) {
    const LabOptions& s = report.settings;
    const Environment& e = report.environment;
    const bool frameWorkload = s.workload == Workload::frame;
    Chart chart;
    chart.title = "readback-lab: readback throughput per strategy, " +
                  workloadLabel(s.workload, e.windowed) + " workload";
    std::vector<std::string> variables;
    for (const auto& [name, value] : e.driverVariables) {
        variables.push_back(name + "=" + value);
    }
    chart.caption = {
        "Measured " + e.timestampUtc + " by readback-lab " + e.version + " (revision " +
            e.revision + "); CPU " + e.cpuModel + ", " + std::to_string(e.cpusUsable) + " of " +
            std::to_string(e.cpuCores) + " cores usable",
        "Driver: " + e.glVendor + " | " + e.glRenderer + " | " + e.glVersion + "; " +
            (variables.empty() ? "no driver variables set" : joined(variables, " ")),
        "Per strategy and size: " + std::to_string(s.frames) + " frames x " +
            std::to_string(s.repeats) + " repetitions after " + std::to_string(s.warmup) +
            " warm-up frames, checked against a direct read",
        "Bars: median GB/s, the image bytes over the CPU time of read plus wait (map, fence, "
        "unmap); whiskers p5-p95 of the frames; dashed: memcpy of the same bytes",
    };
    chart.unit = "GB/s";
    std::vector<std::string> strategies;
    for (const StrategyResult& r : report.results) {
        if (std::find(strategies.begin(), strategies.end(), r.strategy) == strategies.end()) {
            strategies.push_back(r.strategy);
        }
    }
    chart.rowLabels = strategies;
    for (const int size : sizesOf(report)) {
        ChartPanel panel;
        panel.title = std::to_string(size) + " x " + std::to_string(size);
        for (const MemcpyFloor& floor : report.floors) {
            if (floor.size == size) {
                panel.reference = floor.bytesPerSecond / 1e9;
                panel.referenceLabel =
                    "memcpy " + decimalText(floor.bytesPerSecond / 1e9, 1) + " GB/s";
            }
        }
        const std::vector<std::string> tied = tiedAt(report.results, size);
        // The tied ones are named in their rows; a list here would set the panel's width.
        panel.subtitle = tied.empty() ? ""
                                      : "no clear winner: " + std::to_string(tied.size()) +
                                            " leaders tied (= tied)";
        for (const std::string& name : strategies) {
            ChartBar bar;
            for (const StrategyResult& r : report.results) {
                if (r.size != size || r.strategy != name) {
                    continue;
                }
                if (!r.supported) {
                    bar.note = "unsupported: missing " + r.missing;
                } else if (!r.checkPassed) {
                    bar.note = "check failed";
                } else {
                    bar.present = std::isfinite(r.bytesPerSecond.median);
                    bar.value = r.bytesPerSecond.median / 1e9;
                    bar.low = r.bytesPerSecond.p5 / 1e9;
                    bar.high = r.bytesPerSecond.p95 / 1e9;
                    bar.highlight = r.winner;
                    bar.note = decimalText(bar.value, 2) + " GB/s";
                    bar.note += frameWorkload ? "  " + decimalText(r.fps.median, 0) + " FPS  age " +
                                                    decimalText(r.ageMedian, 0)
                                              : "  read " + decimalText(r.readMs.median, 3) + " ms";
                    bar.note += r.winner ? "  * winner" : r.tied ? "  = tied" : "";
                    if (r.winner) {
                        panel.subtitle = "winner: " + r.strategy;
                    }
                }
            }
            panel.bars.push_back(bar);
        }
        chart.panels.push_back(panel);
    }
    chart.footer = {
        std::string(WINNER_RULE),
        frameWorkload ? "FPS: median frame rate of the whole frame; age: frames from the read's "
                        "image to the frame that shows it. No figures from a failed check."
                      : "read: median CPU time of the read call. No figures from a failed "
                        "check.",
    };
    return renderChart(chart);
}

bool canWrite(const std::string& path, std::string& error) {
    const safe_file::Result result = safe_file::checkWritable(path.c_str());
    if (!result.ok()) {
        error = "cannot write " + path + ": " + safe_file::describe(result);
    }
    return result.ok();
}

bool writeWholeFile(const std::string& path, const std::string& text, std::string& error) {
    const safe_file::Result result = safe_file::writeFile(path.c_str(), text.data(), text.size());
    if (!result.ok()) {
        error = "cannot write " + path + ": " + safe_file::describe(result);
    }
    return result.ok();
}
