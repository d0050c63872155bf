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
    // NaN and infinity become a dash, so the table never shows 'nan' or 'inf' as if it were a
    // measurement.
    if (!std::isfinite(value)) {
        return "-";
    }
    char buffer[64];
    // Rounds to a fixed number of decimals: 1234.56 with one digit gives '1234.6'. snprintf cuts a
    // text longer than the buffer instead of running past it.
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return buffer;
}

namespace {

// One value of a result row, the same for the CSV and the JSON so the two cannot disagree.
struct Cell {
    // The kind says which field counts: value for number, integer and flag (1 or 0), words for
    // text, and neither for none.
    enum Kind { number, integer, text, flag, none } kind;
    double value = 0.0;
    std::string words;
};

// JSON has no notation for NaN or infinity, so a value that is not finite turns into an empty cell
// here, before either format sees it.
Cell numberCell(double value) {
    return std::isfinite(value) ? Cell{Cell::number, value, {}} : Cell{Cell::none, 0.0, {}};
}
// Still held as a double, so byte rates beyond the range of an int fit; the kind only changes how
// formatNumber prints it.
Cell integerCell(double value) {
    return std::isfinite(value) ? Cell{Cell::integer, value, {}} : Cell{Cell::none, 0.0, {}};
}
Cell textCell(std::string words) {
    return {Cell::text, 0.0, std::move(words)};
}
Cell flagCell(bool value) {
    return {Cell::flag, value ? 1.0 : 0.0, {}};
}
// Differs from an empty text cell: JSON shows this one as null and the other as an empty string,
// though both leave the CSV field empty.
Cell noCell() {
    return {Cell::none, 0.0, {}};
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i > 0 ? separator : "") + items[i];
    }
    return out;
}

std::string jsonStrings(const std::vector<std::string>& items);

constexpr std::string_view WINNER_RULE =
    "* winner: the 95 % bootstrap interval of its repetitions' rates (frames over their time, "
    "resampling repetitions) lies above every other's; = tied: its interval overlaps the "
    "leader's, and no strategy leads beyond the noise.";
constexpr std::string_view THROUGHPUT_RULE =
    "One clock: each iteration end to end (the workload's drawing, every call of the strategy, "
    "the present). FPS, ms a frame and GB/s (image bytes over that time) are that clock's; the "
    "stages split it (their means add up to the mean frame). of memcpy: GB/s over the best of "
    "several warm passes of memcpy of the same bytes. Strategies that failed their check or "
    "whose run was too short have no figures.";

// A stage's or another figure's value per result, for the column table.
using Figure = Cell (*)(const StrategyResult&);

// One column of the CSV and the JSON results: its name and its value. Identity columns are
// filled for every row; the rest only for a strategy that ran and passed its check.
struct Column {
    std::string_view name;
    Figure figure;
};

template <int STAGE>
Cell stageMedian(const StrategyResult& r) {
    return numberCell(r.stageMs[STAGE].median);
}
template <int STAGE>
Cell stageP5(const StrategyResult& r) {
    return numberCell(r.stageMs[STAGE].p5);
}
template <int STAGE>
Cell stageP95(const StrategyResult& r) {
    return numberCell(r.stageMs[STAGE].p95);
}
template <int STAGE>
Cell stageMean(const StrategyResult& r) {
    return numberCell(r.stageMeanMs[STAGE]);
}

constexpr int READ = static_cast<int>(Stage::read);
constexpr int WAIT = static_cast<int>(Stage::wait);
constexpr int FILTER = static_cast<int>(Stage::filter);
constexpr int DRAW = static_cast<int>(Stage::draw);
constexpr int MAP = static_cast<int>(Stage::map);
constexpr int PRESENT = static_cast<int>(Stage::present);
constexpr int OTHER = STAGE_COUNT;

Cell gpuCell(const StrategyResult& r, double value) {
    return r.gpuTimed ? numberCell(value) : noCell();
}

// Older columns first, in their old order, so that a reader of the earlier layout finds them.
const Column FIGURE_COLUMNS[] = {
    // The loop's rate, as the table's headline: a median frame can belong to one of two clusters
    // and run far above what the loop gets (a deep ring's frames that found their read done).
    {"fps_median", [](const StrategyResult& r) { return numberCell(rateOf(r)); }},
    {"fps_p5", [](const StrategyResult& r) { return numberCell(r.fps.p5); }},
    {"fps_p95", [](const StrategyResult& r) { return numberCell(r.fps.p95); }},
    {"read_ms_median", stageMedian<READ>},
    {"wait_ms_median", stageMedian<WAIT>},
    {"filter_ms_median", stageMedian<FILTER>},
    {"bytes_per_second",
     [](const StrategyResult& r) { return integerCell(r.bytesPerSecond.median); }},
    {"memcpy_fraction", [](const StrategyResult& r) { return numberCell(r.memcpyFraction); }},
    {"age_frames", [](const StrategyResult& r) { return numberCell(r.ageMedian); }},
    {"read_ms_p5", stageP5<READ>},
    {"read_ms_p95", stageP95<READ>},
    {"wait_ms_p5", stageP5<WAIT>},
    {"wait_ms_p95", stageP95<WAIT>},
    {"filter_ms_p5", stageP5<FILTER>},
    {"filter_ms_p95", stageP95<FILTER>},
    {"bytes_per_second_p5",
     [](const StrategyResult& r) { return integerCell(r.bytesPerSecond.p5); }},
    {"bytes_per_second_p95",
     [](const StrategyResult& r) { return integerCell(r.bytesPerSecond.p95); }},
    {"age_frames_max", [](const StrategyResult& r) { return integerCell(r.ageMax); }},
    {"gpu_read_ms_median", [](const StrategyResult& r) { return gpuCell(r, r.gpuReadMs.median); }},
    {"gpu_read_ms_p5", [](const StrategyResult& r) { return gpuCell(r, r.gpuReadMs.p5); }},
    {"gpu_read_ms_p95", [](const StrategyResult& r) { return gpuCell(r, r.gpuReadMs.p95); }},
    {"memcpy_bytes_per_second", nullptr},  // filled from the floors, for every row
    {"winner", nullptr},
    {"tied", nullptr},
    {"fps_ci_low", [](const StrategyResult& r) { return numberCell(r.fpsInterval.low); }},
    {"fps_ci_high", [](const StrategyResult& r) { return numberCell(r.fpsInterval.high); }},
    {"fps_mean", [](const StrategyResult& r) { return numberCell(r.fpsMean); }},
    {"fps_repetitions_median", [](const StrategyResult& r) { return numberCell(rateOf(r)); }},
    {"frame_fps_median", [](const StrategyResult& r) { return numberCell(r.fps.median); }},
    {"frame_ms_median", [](const StrategyResult& r) { return numberCell(r.frameMs.median); }},
    {"frame_ms_p5", [](const StrategyResult& r) { return numberCell(r.frameMs.p5); }},
    {"frame_ms_p95", [](const StrategyResult& r) { return numberCell(r.frameMs.p95); }},
    {"frame_ms_mean", [](const StrategyResult& r) { return numberCell(r.frameMsMean); }},
    {"draw_ms_median", stageMedian<DRAW>},
    {"map_ms_median", stageMedian<MAP>},
    {"present_ms_median", stageMedian<PRESENT>},
    {"other_ms_median", stageMedian<OTHER>},
    {"draw_ms_mean", stageMean<DRAW>},
    {"read_ms_mean", stageMean<READ>},
    {"wait_ms_mean", stageMean<WAIT>},
    {"map_ms_mean", stageMean<MAP>},
    {"filter_ms_mean", stageMean<FILTER>},
    {"present_ms_mean", stageMean<PRESENT>},
    {"other_ms_mean", stageMean<OTHER>},
    {"waited_share", [](const StrategyResult& r) { return numberCell(r.waitedShare); }},
    {"two_clusters", [](const StrategyResult& r) { return flagCell(r.clusters.found); }},
    {"cluster_fast_ms",
     [](const StrategyResult& r) {
         return r.clusters.found ? numberCell(r.clusters.fastMs) : noCell();
     }},
    {"cluster_slow_ms",
     [](const StrategyResult& r) {
         return r.clusters.found ? numberCell(r.clusters.slowMs) : noCell();
     }},
    {"cluster_slow_share",
     [](const StrategyResult& r) {
         return r.clusters.found ? numberCell(r.clusters.slowShare) : noCell();
     }},
    {"cpu_ms_per_frame", [](const StrategyResult& r) { return numberCell(r.cpuMsPerFrame); }},
    {"main_thread_cpu_ms_per_frame",
     [](const StrategyResult& r) { return numberCell(r.mainThreadCpuMsPerFrame); }},
    {"page_faults_per_frame",
     [](const StrategyResult& r) { return numberCell(r.pageFaultsPerFrame); }},
    {"context_switches_per_frame",
     [](const StrategyResult& r) { return numberCell(r.contextSwitchesPerFrame); }},
    {"check_gap_ms", [](const StrategyResult& r) { return numberCell(r.checkMs); }},
};

constexpr std::string_view IDENTITY_COLUMNS[] = {"strategy",  "api",     "size", "workload",
                                                 "supported", "missing", "check"};

std::string checkText(const StrategyResult& r) {
    return r.tooShort ? "too short" : r.checkPassed ? "pass" : "fail";
}

// A strategy that was not run, or failed its check, has no figures: its row says why.
std::vector<Cell> cellsOf(const StrategyResult& r, const std::map<int, double>& floors) {
    const auto floor = floors.find(r.size);
    std::vector<Cell> cells = {textCell(r.strategy),
                               textCell(r.api),
                               integerCell(r.size),
                               textCell(workloadLabel(r.workload, r.windowed)),
                               flagCell(r.supported),
                               r.supported ? noCell() : textCell(r.missing),
                               r.supported ? textCell(checkText(r)) : noCell()};
    const bool figures = r.supported && r.checkPassed && !r.tooShort;
    for (const Column& column : FIGURE_COLUMNS) {
        if (column.name == "memcpy_bytes_per_second") {
            cells.push_back(floor != floors.end() ? integerCell(floor->second) : noCell());
        } else if (column.name == "winner") {
            cells.push_back(flagCell(r.winner));
        } else if (column.name == "tied") {
            cells.push_back(flagCell(r.tied));
        } else {
            cells.push_back(figures ? column.figure(r) : noCell());
        }
    }
    cells.push_back(r.checkNote.empty() ? noCell() : textCell(r.checkNote));
    return cells;
}

std::map<int, double> floorsBySize(const LabReport& report) {
    std::map<int, double> floors;
    for (const MemcpyFloor& floor : report.floors) {
        // If a size occurs twice in the floors, the later entry replaces the earlier one.
        floors[floor.size] = floor.bytesPerSecond;
    }
    return floors;
}

// Expects a finite value, which numberCell and integerCell see to. Integers print in full because
// six significant digits would turn 12345678901 into 1.23457e+10; other numbers keep six digits,
// so 1234.5678 becomes 1234.57.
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
            // Only a field with a comma, a quote or a line feed needs quoting. Inside the quotes
            // each quote is doubled, so a \"b\" c becomes \"a \"\"b\"\" c\", and a reader undoes
            // this to get the text back.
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
        // Becomes null, so a reader can tell a figure that was not taken from one that is zero.
        case Cell::none:
            break;
    }
    return "null";
}

// Goes through numberCell, so a spread with a value that is not finite still makes valid JSON,
// with null in that place.
std::string jsonSpread(const Spread& spread) {
    return "{\"median\": " + jsonValue(numberCell(spread.median)) +
           ", \"p5\": " + jsonValue(numberCell(spread.p5)) +
           ", \"p95\": " + jsonValue(numberCell(spread.p95)) + "}";
}

// Takes the sizes from the results, in order of first appearance, so the table and the chart show
// the sizes that have rows, not those merely asked for.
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

std::string padded(const std::string& text, std::size_t width, bool right) {
    if (text.size() >= width) {
        return text;
    }
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

std::string loadText(const double (&averages)[3]) {
    if (!std::isfinite(averages[0])) {
        return "not measured";
    }
    return decimalText(averages[0], 2) + " " + decimalText(averages[1], 2) + " " +
           decimalText(averages[2], 2);
}

std::string_view resultStageName(int stage) {
    return stage < STAGE_COUNT ? stageName(static_cast<Stage>(stage)) : "other";
}

double rateOf(const StrategyResult& r) {
    std::vector<double> rates;
    for (const double rate : r.fpsPerRepetition) {
        if (std::isfinite(rate)) {
            rates.push_back(rate);
        }
    }
    return spreadOf(rates).median;
}

const std::vector<std::string>& driverVariableNames() {
    // The same list readback-demo --info reports.
    return glext::driverVariableNames();
}

namespace {

std::string governorText(const Environment& e) {
    return e.governor.empty() ? "not measured" : e.governor;
}

std::string settingsText(const LabReport& report) {
    const LabOptions& s = report.settings;
    std::vector<std::string> sizes;
    for (const int size : s.sizes) {
        sizes.push_back(std::to_string(size));
    }
    return "workload " + workloadLabel(s.workload, report.environment.windowed) + ", sizes " +
           joined(sizes, ",") + ", strategies " + joined(s.strategies, ",") + ", frames " +
           std::to_string(s.frames) + ", warmup " + std::to_string(s.warmup) + ", repeats " +
           std::to_string(s.repeats) + ", seed " + std::to_string(s.seed);
}

std::string orderText(const LabReport& report) {
    std::vector<std::string> runs;
    for (const RunOrder& order : report.order) {
        runs.push_back(std::to_string(order.repetition) + "/" + std::to_string(order.size) + ": " +
                       joined(order.strategies, " "));
    }
    return joined(runs, "; ");
}

}  // namespace

std::vector<std::pair<std::string, std::string>> runFacts(const LabReport& report) {
    const Environment& e = report.environment;
    std::vector<std::string> variables;
    for (const auto& [name, value] : e.driverVariables) {
        variables.push_back(name + "=" + value);
    }
    return {
        {"readback-lab schema_version", std::to_string(SCHEMA_VERSION)},
        {"timestamp_utc", e.timestampUtc},
        {"command_line", joined(report.settings.commandLine, " ")},
        {"version", e.version + " (revision " + e.revision + ")"},
        {"platform", e.platform + ", " + e.display + (e.windowed ? "" : ", no window")},
        {"settings", settingsText(report)},
        {"driver", e.glVendor + " | " + e.glRenderer + " | " + e.glVersion},
        {"driver_variables", variables.empty() ? "(none set)" : joined(variables, " ")},
        {"preferred_read", e.preferredRead},
        {"vulkan", e.vulkan.empty() ? "not opened" : e.vulkan},
        {"cpu", e.cpuModel + (e.cpuId.empty() ? "" : " (" + e.cpuId + ")") + ", " +
                    std::to_string(e.cpusUsable) + " of " + std::to_string(e.cpuCores) +
                    " cores usable"},
        {"memory_bytes", std::to_string(e.memoryBytes)},
        {"kernel", e.kernel},
        {"load_average_start", loadText(e.loadStart)},
        {"load_average_end", loadText(e.loadEnd)},
        {"cpu_governor", governorText(e)},
        {"order", orderText(report)},
    };
}

const std::vector<std::string>& resultColumns() {
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> names(std::begin(IDENTITY_COLUMNS), std::end(IDENTITY_COLUMNS));
        for (const Column& column : FIGURE_COLUMNS) {
            names.emplace_back(column.name);
        }
        names.emplace_back("check_note");
        return names;
    }();
    return columns;
}

// Only the frame workload changes its label: with no window it becomes 'frame-windowless', so its
// rates are not mistaken for those of frames that were swapped. The read workload is called 'read'
// either way.
std::string workloadLabel(Workload workload, bool windowed) {
    return std::string(workloadName(workload)) +
           (workload == Workload::frame && !windowed ? "-windowless" : "");
}

std::string rankingGroup(const StrategyResult& result) {
    return result.workload == Workload::frame ? result.api : std::string();
}

void markWinners(std::vector<StrategyResult>& results) {
    std::map<std::pair<int, std::string>, std::vector<StrategyResult*>> groups;
    for (StrategyResult& r : results) {
        r.winner = false;
        r.tied = false;
        if (r.supported && r.checkPassed && !r.tooShort) {
            groups[{r.size, rankingGroup(r)}].push_back(&r);
        }
    }
    for (auto& [group, candidates] : groups) {
        std::vector<double> medians;
        std::vector<Interval> intervals;
        for (const StrategyResult* r : candidates) {
            medians.push_back(rateOf(*r));
            intervals.push_back(r->fpsInterval);
        }
        const std::vector<Standing> standings = rankLeaders(medians, intervals);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            candidates[i]->winner = standings[i].winner;
            candidates[i]->tied = standings[i].tied;
        }
    }
}

std::vector<std::string> tiedAt(const std::vector<StrategyResult>& results, int size,
                                const std::optional<std::string>& group) {
    std::vector<std::string> names;
    for (const StrategyResult& r : results) {
        if (r.size == size && r.tied && (!group || rankingGroup(r) == *group)) {
            names.push_back(r.strategy);
        }
    }
    return names;
}

namespace {

// The ranking groups at that size, in the results' order.
std::vector<std::string> groupsAt(const std::vector<StrategyResult>& results, int size) {
    std::vector<std::string> groups;
    for (const StrategyResult& r : results) {
        if (r.size == size &&
            std::find(groups.begin(), groups.end(), rankingGroup(r)) == groups.end()) {
            groups.push_back(rankingGroup(r));
        }
    }
    return groups;
}

constexpr std::string_view APART_BY_API =
    "Frame workload: the GL rows and the Vulkan rows are ranked apart, since a Vulkan row draws "
    "its own image (one triangle), not the mesh.";

// Whether a report's rows are ranked in groups of their APIs: its frame workload holds more
// than one.
bool apartByApi(const LabReport& report) {
    return std::any_of(report.results.begin(), report.results.end(), [&](const StrategyResult& r) {
        return rankingGroup(r) != rankingGroup(report.results.front());
    });
}

std::string tableHeading(const LabReport& report) {
    const LabOptions& s = report.settings;
    const Environment& e = report.environment;
    std::string out = "readback-lab " + e.version + ": workload " +
                      workloadLabel(s.workload, e.windowed) + ", " + std::to_string(s.frames) +
                      " frames x " + std::to_string(s.repeats) + " repetitions after " +
                      std::to_string(s.warmup) + " warm-up frames, order shuffled from seed " +
                      std::to_string(s.seed) + "\n";
    out += "Platform: " + e.platform + ", " + e.display +
           (e.windowed ? "" : "; no window: frames are flushed, not swapped") + "\n";
    out += "Driver: " + e.glVendor + " | " + e.glRenderer + " | " + e.glVersion + "\n";
    out += "CPU: " + e.cpuModel + ", " + std::to_string(e.cpusUsable) + " of " +
           std::to_string(e.cpuCores) + " cores usable; LP_NUM_THREADS=" +
           (e.lpNumThreads.empty() ? "(unset)" : e.lpNumThreads) +
           " vblank_mode=" + (e.vblankMode.empty() ? "(unset)" : e.vblankMode) + "; swap control " +
           (e.swapControlUsed ? "used" : "not available") + "\n";
    out += "Load average (1, 5, 15 min): " + loadText(e.loadStart) + " at the start, " +
           loadText(e.loadEnd) + " at the end; CPU governor: " + governorText(e) + "\n";
    if (s.repeats < MIN_RANKED_REPETITIONS) {
        out += "One repetition: no ranking (it needs " + std::to_string(MIN_RANKED_REPETITIONS) +
               " or more, --repeats).\n";
    }
    return out + "\n";
}

// "12.3" or "not measured".
std::string measuredText(double value, int digits) {
    return std::isfinite(value) ? decimalText(value, digits) : "not measured";
}

// The detail line under a strategy's figures: the mean stages, the process's counters, the
// GPU time and the clusters.
std::string detailLine(const StrategyResult& r) {
    std::string line = "        stages ms:";
    for (int stage = 0; stage < RESULT_STAGES; ++stage) {
        line += ' ';
        line += resultStageName(stage);
        line += ' ';
        line += decimalText(r.stageMeanMs[stage], 3);
    }
    line += "; waited in " + decimalText(100.0 * r.waitedShare, 0) + " %";
    line += "\n        a frame: CPU " + measuredText(r.cpuMsPerFrame, 2) +
            " ms all threads (main " + measuredText(r.mainThreadCpuMsPerFrame, 2) +
            "), page faults " + measuredText(r.pageFaultsPerFrame, 0) + ", context switches " +
            measuredText(r.contextSwitchesPerFrame, 1) + "; GPU read " +
            (r.gpuTimed ? decimalText(r.gpuReadMs.median, 3) + " ms" : std::string("not measured"));
    if (r.clusters.found) {
        line += "\n        two clusters: " + decimalText(r.clusters.fastMs, 3) + " ms (" +
                decimalText(100.0 * (1.0 - r.clusters.slowShare), 0) + " % of frames) and " +
                decimalText(r.clusters.slowMs, 3) + " ms (" +
                decimalText(100.0 * r.clusters.slowShare, 0) + " %)";
    }
    return line + "\n";
}

std::string tableRow(const StrategyResult& r) {
    std::string line = padded(std::to_string(r.size), 4, true) + "  " +
                       padded(r.strategy + (r.winner ? " *"
                                            : r.tied ? " ="
                                                     : ""),
                              15) +
                       padded(r.api, 8);
    if (!r.supported) {
        return line + "unsupported: missing " + r.missing + "\n";
    }
    if (r.tooShort) {
        return line + "too short: " + r.checkNote + "\n";
    }
    if (!r.checkPassed) {
        return line + "FAIL   check failed: " + r.checkNote + "\n";
    }
    line += padded("pass", 7);
    line += padded(decimalText(rateOf(r), 1) + " [" + decimalText(r.fpsInterval.low, 1) + " .. " +
                       decimalText(r.fpsInterval.high, 1) + "]",
                   28);
    line += padded(decimalText(r.frameMsMean, 3), 8, true) + "  ";
    line += padded(decimalText(r.frameMs.median, 3) + " [" + decimalText(r.frameMs.p5, 3) + " .. " +
                       decimalText(r.frameMs.p95, 3) + "]",
                   26);
    line += padded(decimalText(r.bytesPerSecond.median / 1e9, 2), 7, true);
    line += padded(decimalText(r.memcpyFraction, 3), 11, true);
    line += padded(decimalText(r.ageMedian, 0), 5, true);
    return line + "\n" + detailLine(r);
}

}  // namespace

std::string formatTable(const LabReport& report) {
    std::string out = tableHeading(report);
    out +=
        "size  strategy       api     check  FPS [95 % interval]          ms mean  median ms "
        "[p5 .. p95]"
        "         GB/s  of memcpy  age\n";
    for (const int size : sizesOf(report)) {
        for (const MemcpyFloor& floor : report.floors) {
            if (floor.size == size) {
                out += padded(std::to_string(size), 4, true) + "  " + padded("memcpy", 15) +
                       padded("", 8 + 7) + padded("best of " + std::to_string(floor.passes), 28) +
                       padded(decimalText(floor.bestMs, 3), 8, true) + "  " + padded("", 26) +
                       padded(decimalText(floor.bytesPerSecond / 1e9, 2), 7, true) +
                       padded("1.000", 11, true) + "\n";
            }
        }
        for (const StrategyResult& r : report.results) {
            if (r.size == size) {
                out += tableRow(r);
            }
        }
        // Each ranking group's ties, named by its group where there are several.
        const std::vector<std::string> groups = groupsAt(report.results, size);
        for (const std::string& group : groups) {
            if (const std::vector<std::string> tied = tiedAt(report.results, size, group);
                !tied.empty()) {
                out += "      " + std::to_string(size) + (groups.size() > 1 ? " " + group : "") +
                       ": no clear winner, tied: " + joined(tied, ", ") + "\n";
            }
        }
    }
    out +=
        "\nFPS: the median of the repetitions' rates (frames over their time), which the ranking "
        "uses, with its interval; ms mean: the mean frame; GB/s: the image bytes at the rate "
        "of all the frames.\n" +
        std::string(WINNER_RULE) + "\n" + std::string(THROUGHPUT_RULE) + "\n";
    if (apartByApi(report)) {
        out += std::string(APART_BY_API) + "\n";
    }
    return out;
}

std::string formatCsv(const LabReport& report) {
    std::string out;
    // The facts come before the header, each on a line that starts with '# ', so a reader has to
    // skip those lines to find the column names.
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
    // Unsupported and failed strategies get a row as well, with as many fields as the others.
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

namespace {

std::string jsonFlag(bool value) {
    return value ? "true" : "false";
}

std::string jsonOptional(const std::string& text) {
    return text.empty() ? std::string("null") : jsonString(text);
}

std::string jsonLoad(const double (&averages)[3]) {
    if (!std::isfinite(averages[0])) {
        return "null";
    }
    return "[" + jsonValue(numberCell(averages[0])) + ", " + jsonValue(numberCell(averages[1])) +
           ", " + jsonValue(numberCell(averages[2])) + "]";
}

std::string jsonEnvironment(const Environment& e) {
    std::string out = "  \"environment\": {\n";
    const auto member = [&out](const std::string& name, const std::string& value) {
        out += "    " + jsonString(name) + ": " + value + ",\n";
    };
    member("platform", jsonString(e.platform));
    member("display", jsonString(e.display));
    member("windowed", jsonFlag(e.windowed));
    member("gl_vendor", jsonString(e.glVendor));
    member("gl_renderer", jsonString(e.glRenderer));
    member("gl_version", jsonString(e.glVersion));
    std::vector<std::string> extensions;
    for (const auto& [name, supported] : e.extensions) {
        extensions.push_back(jsonString(name) + ": " + jsonFlag(supported));
    }
    member("extensions", "{" + joined(extensions, ", ") + "}");
    member("cpu_model", jsonString(e.cpuModel));
    member("cpu_id", jsonString(e.cpuId));
    member("memory_bytes", std::to_string(e.memoryBytes));
    member("kernel", jsonString(e.kernel));
    member("preferred_read", jsonString(e.preferredRead));
    std::vector<std::string> variables;
    for (const std::string& name : driverVariableNames()) {
        const auto set = std::find_if(e.driverVariables.begin(), e.driverVariables.end(),
                                      [&](const auto& v) { return v.first == name; });
        variables.push_back(jsonString(name) + ": " +
                            (set == e.driverVariables.end() ? "null" : jsonString(set->second)));
    }
    member("driver_variables", "{" + joined(variables, ", ") + "}");
    member("cpu_cores", std::to_string(e.cpuCores));
    member("cpus_usable", std::to_string(e.cpusUsable));
    member("LP_NUM_THREADS", jsonOptional(e.lpNumThreads));
    member("vblank_mode", jsonOptional(e.vblankMode));
    member("swap_control_available", jsonFlag(e.swapControlAvailable));
    member("swap_control_used", jsonFlag(e.swapControlUsed));
    member("persistent_mapping", jsonString(e.persistentMapping));
    member("vulkan", jsonString(e.vulkan.empty() ? "not opened" : e.vulkan));
    // null: not measured on this platform.
    member("load_average_start", jsonLoad(e.loadStart));
    member("load_average_end", jsonLoad(e.loadEnd));
    member("cpu_governor", jsonOptional(e.governor));
    member("version", jsonString(e.version));
    out += "    \"revision\": " + jsonString(e.revision) + "\n  },\n";
    return out;
}

std::string jsonSettings(const LabReport& report) {
    const LabOptions& s = report.settings;
    std::vector<std::string> sizes;
    for (const int size : s.sizes) {
        sizes.push_back(std::to_string(size));
    }
    return "  \"settings\": {\"workload\": " +
           jsonString(workloadLabel(s.workload, report.environment.windowed)) + ", \"sizes\": [" +
           joined(sizes, ", ") + "], \"strategies\": " + jsonStrings(s.strategies) +
           ", \"frames\": " + std::to_string(s.frames) +
           ", \"warmup\": " + std::to_string(s.warmup) +
           ", \"repeats\": " + std::to_string(s.repeats) + ", \"seed\": " + std::to_string(s.seed) +
           ", \"check_frames\": " + std::to_string(report.checkFrames) +
           ", \"gpu_timed_frames\": " + std::to_string(report.gpuTimedFrames) +
           ", \"memcpy_passes\": " + std::to_string(report.memcpyPasses) +
           ", \"bootstrap_resamples\": " + std::to_string(BOOTSTRAP_RESAMPLES) +
           ", \"winner_rule\": " + jsonString(std::string(WINNER_RULE)) +
           ", \"timing\": " + jsonString(std::string(THROUGHPUT_RULE)) + "},\n";
}

std::string jsonOrder(const LabReport& report) {
    std::vector<std::string> runs;
    for (const RunOrder& order : report.order) {
        runs.push_back("\n    {\"repetition\": " + std::to_string(order.repetition) +
                       ", \"size\": " + std::to_string(order.size) +
                       ", \"strategies\": " + jsonStrings(order.strategies) + "}");
    }
    return "  \"order\": [" + joined(runs, ",") + "\n  ],\n";
}

std::string jsonResults(const LabReport& report) {
    const std::map<int, double> floors = floorsBySize(report);
    const std::vector<std::string>& columns = resultColumns();
    std::string out = "  \"results\": [";
    for (std::size_t i = 0; i < report.results.size(); ++i) {
        const StrategyResult& r = report.results[i];
        const std::vector<Cell> cells = cellsOf(r, floors);
        out += std::string(i > 0 ? "," : "") + "\n    {";
        for (std::size_t c = 0; c < cells.size(); ++c) {
            out += (c > 0 ? ", " : "") + jsonString(columns[c]) + ": " + jsonValue(cells[c]);
        }
        std::vector<std::string> rates;
        for (const double rate : r.fpsPerRepetition) {
            rates.push_back(jsonValue(numberCell(rate)));
        }
        out += ", \"fps_per_repetition\": [" + joined(rates, ", ") + "]}";
    }
    return out + "\n  ]\n";
}

}  // namespace

std::string formatJson(const LabReport& report) {
    std::string out = "{\n  \"format\": \"readback-lab\",\n  \"schema_version\": " +
                      std::to_string(SCHEMA_VERSION) +
                      ",\n  \"timestamp_utc\": " + jsonString(report.environment.timestampUtc) +
                      ",\n  \"command_line\": " + jsonStrings(report.settings.commandLine) + ",\n";
    out += jsonEnvironment(report.environment);
    out += jsonSettings(report);
    out += jsonOrder(report);
    out += "  \"memcpy\": [";
    for (std::size_t i = 0; i < report.floors.size(); ++i) {
        const MemcpyFloor& floor = report.floors[i];
        out += std::string(i > 0 ? "," : "") + "\n    {\"size\": " + std::to_string(floor.size) +
               ", \"bytes_per_second\": " + jsonValue(integerCell(floor.bytesPerSecond)) +
               ", \"ms\": " + jsonSpread(floor.ms) + "}";
    }
    out += "\n  ],\n";
    out += jsonResults(report);
    return out + "}\n";
}

namespace {

// A bar of the chart: the ranking's rate with its interval, the stage split in its strip.
ChartBar chartBar(const StrategyResult& r) {
    ChartBar bar;
    if (!r.supported) {
        bar.note = "unsupported: missing " + r.missing;
        return bar;
    }
    if (r.tooShort) {
        bar.note = "too short for its ring";
        return bar;
    }
    if (!r.checkPassed) {
        bar.note = "check failed";
        return bar;
    }
    const double rate = rateOf(r);
    bar.present = std::isfinite(rate);
    bar.value = rate;
    bar.low = std::isfinite(r.fpsInterval.low) ? r.fpsInterval.low : rate;
    bar.high = std::isfinite(r.fpsInterval.high) ? r.fpsInterval.high : rate;
    bar.highlight = r.winner;
    for (int stage = 0; stage < RESULT_STAGES; ++stage) {
        bar.segments.push_back(r.frameMsMean > 0.0 ? r.stageMeanMs[stage] / r.frameMsMean : 0.0);
    }
    bar.note = decimalText(rate, 0) + " FPS  " + decimalText(r.frameMsMean, 2) + " ms: wait " +
               decimalText(r.stageMeanMs[WAIT], 2) + ", GPU " +
               (r.gpuTimed ? decimalText(r.gpuReadMs.median, 2) : std::string("n/m")) + "  " +
               decimalText(r.bytesPerSecond.median / 1e9, 2) + " GB/s";
    bar.note += r.clusters.found ? "  two clusters" : "";
    bar.note += r.winner ? "  * winner" : r.tied ? "  = tied" : "";
    return bar;
}

// Whether any of a report's rows reads through another API than OpenGL.
bool beyondGl(const LabReport& report) {
    return std::any_of(report.results.begin(), report.results.end(),
                       [](const StrategyResult& r) { return r.api != "gl"; });
}

// The chart's caption: when, by what, on what, how, and what the bars are.
std::vector<std::string> svgCaption(const LabReport& report) {
    const LabOptions& s = report.settings;
    const Environment& e = report.environment;
    std::vector<std::string> variables;
    for (const auto& [name, value] : e.driverVariables) {
        variables.push_back(name + "=" + value);
    }
    return {
        "Measured " + e.timestampUtc + " by readback-lab " + e.version + " (revision " +
            e.revision + "); CPU " + e.cpuModel + ", " + std::to_string(e.cpusUsable) + " of " +
            std::to_string(e.cpuCores) + " cores usable; load " + loadText(e.loadStart) + " to " +
            loadText(e.loadEnd) + "; governor " + governorText(e),
        "Driver: " + e.glVendor + " | " + e.glRenderer + " | " + e.glVersion + "; " +
            (variables.empty() ? "no driver variables set" : joined(variables, " ")),
        "Per strategy and size: " + std::to_string(s.frames) + " frames x " +
            std::to_string(s.repeats) + " repetitions (shuffled, seed " + std::to_string(s.seed) +
            ") after " + std::to_string(s.warmup) +
            " warm-up frames, checked against a direct read" +
            (beyondGl(report) ? " (a Vulkan row against a read of the idle device)" : ""),
        "Bars: the ranking's figure, the median of the repetitions' rates (frames over their "
        "time); whiskers: its 95 % bootstrap interval over repetitions; dashed: memcpy of the "
        "image alone, as a rate",
    };
}

// A row of the chart: a strategy of one API.
struct ChartRow {
    std::string strategy;
    std::string api;
    bool operator==(const ChartRow&) const = default;
};

// One size's panel: a bar per strategy, in the rows' order, and the memcpy floor as a rate.
ChartPanel sizePanel(const LabReport& report, int size, const std::vector<ChartRow>& rows) {
    ChartPanel panel;
    panel.title = std::to_string(size) + " x " + std::to_string(size);
    for (const MemcpyFloor& floor : report.floors) {
        if (floor.size == size) {
            panel.reference = 1000.0 / floor.bestMs;
            panel.referenceLabel = "memcpy " + decimalText(1000.0 / floor.bestMs, 0) +
                                   " a second (" + decimalText(floor.bytesPerSecond / 1e9, 1) +
                                   " GB/s)";
        }
    }
    // Each ranking group's verdict, named by its group where there are several. The tied ones
    // are named in their rows; a list here would set the panel's width.
    const std::vector<std::string> groups = groupsAt(report.results, size);
    std::vector<std::string> verdicts;
    for (const std::string& group : groups) {
        std::string verdict;
        if (const std::vector<std::string> tied = tiedAt(report.results, size, group);
            !tied.empty()) {
            verdict = "no clear winner: " + std::to_string(tied.size()) + " leaders tied (= tied)";
        }
        for (const StrategyResult& r : report.results) {
            if (r.size == size && r.winner && rankingGroup(r) == group) {
                verdict = "winner: " + r.strategy;
            }
        }
        if (!verdict.empty()) {
            verdicts.push_back(groups.size() > 1 ? group + " " + verdict : verdict);
        }
    }
    panel.subtitle = joined(verdicts, "; ");
    for (const ChartRow& row : rows) {
        ChartBar bar;
        for (const StrategyResult& r : report.results) {
            if (r.size == size && r.strategy == row.strategy && r.api == row.api) {
                bar = chartBar(r);
            }
        }
        panel.bars.push_back(bar);
    }
    return panel;
}

}  // namespace

std::string formatSvg(const LabReport& report) {
    Chart chart;
    chart.title = "readback-lab: whole-iteration frame rate per strategy, " +
                  workloadLabel(report.settings.workload, report.environment.windowed) +
                  " workload";
    chart.caption = svgCaption(report);
    for (int stage = 0; stage < RESULT_STAGES; ++stage) {
        chart.segmentNames.emplace_back(resultStageName(stage));
    }
    chart.unit = "FPS";
    std::vector<ChartRow> rows;
    for (const StrategyResult& r : report.results) {
        if (const ChartRow row{r.strategy, r.api};
            std::find(rows.begin(), rows.end(), row) == rows.end()) {
            rows.push_back(row);
        }
    }
    // Where APIs meet in one chart every label names its own, so that a GL bar is never read
    // as a Vulkan one; a chart of GL rows alone keeps the bare names.
    const bool mixed = beyondGl(report);
    for (const ChartRow& row : rows) {
        chart.rowLabels.push_back(mixed ? row.strategy + " (" + row.api + ")" : row.strategy);
    }
    for (const int size : sizesOf(report)) {
        chart.panels.push_back(sizePanel(report, size, rows));
    }
    chart.footer = {
        std::string(WINNER_RULE),
        "Strip: the mean frame's stages as shares of it. Notes: rate, mean ms a frame with its "
        "wait and the GPU's read time (n/m: not measured), GB/s at the rate of all the frames.",
        "No figures from a failed check or a run too short for a strategy's ring.",
    };
    if (apartByApi(report)) {
        chart.footer.emplace_back(APART_BY_API);
    }
    return renderChart(chart);
}

// Lets a caller refuse a bad path before the long measurement. A later write can still fail, for
// example on a full disk, so writeWholeFile reports its own errors. The error text is left
// untouched on success.
bool canWrite(const std::string& path, std::string& error) {
    const safe_file::Result result = safe_file::checkWritable(path.c_str());
    if (!result.ok()) {
        error = "cannot write " + path + ": " + safe_file::describe(result);
    }
    return result.ok();
}

bool writeWholeFile(const std::string& path, const std::string& text, std::string& error) {
    // The length is passed along with the data, so the write does not depend on a terminating
    // zero.
    const safe_file::Result result = safe_file::writeFile(path.c_str(), text.data(), text.size());
    if (!result.ok()) {
        error = "cannot write " + path + ": " + safe_file::describe(result);
    }
    return result.ok();
}
