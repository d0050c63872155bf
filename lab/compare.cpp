#include "lab/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "file/input_file.h"
#include "lab/chart.h"
#include "lab/json_reader.h"
#include "lab/outputs.h"
#include "lab/report.h"
#include "lab/stats.h"

namespace {

constexpr int BAD_INPUT = 2;
constexpr std::size_t MAX_FILE_BYTES = 64u << 20;
constexpr double MAX_SIZE = 1 << 16;  // image side in pixels, far above any GL limit

// A cell is one strategy of one API at one size and workload: a Vulkan row is never lined up
// with a GL row, whatever their names.
struct CellKey {
    std::string strategy;
    std::string api;
    int size = 0;
    std::string workload;
};

// What a file says of a cell.
enum class CellState { passed, failed, unsupported, tooShort };

std::string stateText(CellState state) {
    switch (state) {
        case CellState::failed:
            return "check failed";
        case CellState::unsupported:
            return "unsupported";
        case CellState::tooShort:
            return "too short";
        case CellState::passed:
            break;
    }
    return "";
}

struct CellFigures {
    CellKey key;
    CellState state = CellState::failed;
    // The ranking's figure: the median of the file's repetitions' rates, with their interval.
    double fps = NAN;
    double fpsP5 = NAN;
    double fpsP95 = NAN;
    Interval interval{NAN, NAN};
};

// A cell's key as one string, for finding it in linear time.
std::string keyText(const CellKey& key) {
    return key.strategy + '\n' + key.api + '\n' + std::to_string(key.size) + '\n' + key.workload;
}

struct RunFile {
    std::string path;
    std::string label;  // A, B, ...
    std::string describedAs;
    std::vector<CellFigures> cells;
    std::unordered_map<std::string, std::size_t> index;  // keyText -> cells

    const CellFigures* find(const CellKey& key) const {
        const auto found = index.find(keyText(key));
        return found == index.end() ? nullptr : &cells[found->second];
    }
};

// "pbo-2 512 read", or with its api "pbo-2 (gl) 512 read", "vk-copy (vulkan) 512 read": a GL
// cell goes by its bare name unless it stands among other APIs' cells.
std::string cellName(const CellKey& key, bool withApi = false) {
    return key.strategy + (key.api == "gl" && !withApi ? "" : " (" + key.api + ")") + " " +
           std::to_string(key.size) + " " + key.workload;
}

// A member of the wrong type is treated like a missing one, here and in textOr, so loadRun decides
// through the fallback what absence means.
double numberOr(const JsonValue* value, double fallback) {
    return value != nullptr && value->kind == JsonValue::Kind::number ? value->number : fallback;
}

std::string textOr(const JsonValue* value, const std::string& fallback) {
    return value != nullptr && value->kind == JsonValue::Kind::string ? value->text : fallback;
}

// Whether a text may stand in the table and the chart: no control character, which a
// terminal would act on and XML does not allow (the reader has made sure of UTF-8).
bool printable(const std::string& text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A figure of a passed cell: a frame rate, absent (not a number) or finite and not negative.
bool figureIn(const JsonValue& result, const char* name, double& figure, std::string& fault) {
    const JsonValue* value = result.member(name);
    figure = numberOr(value, NAN);
    if (value != nullptr && value->kind == JsonValue::Kind::number && figure < 0) {
        fault = std::string(name) + " is out of range";
        return false;
    }
    return true;
}

// The file's cells, or the fault that makes it no results file of this schema.
bool loadRun(const std::string& path, RunFile& run, std::string& fault) {
    std::string text;
    if (!readInputFile(path, MAX_FILE_BYTES, text, fault)) {
        fault = "cannot read it: " + fault;
        return false;
    }
    JsonValue document;
    if (!readJson(text, document, fault)) {
        fault = "not valid JSON: " + fault;
        return false;
    }
    if (document.kind != JsonValue::Kind::object) {
        fault = "not a readback-lab results file (no JSON object)";
        return false;
    }
    const JsonValue* schema = document.member("schema_version");
    if (schema == nullptr || schema->kind != JsonValue::Kind::number) {
        fault = "no schema_version (written by an older readback-lab); this one reads " +
                std::to_string(SCHEMA_VERSION);
        return false;
    }
    if (schema->number != SCHEMA_VERSION) {
        char shown[32];
        std::snprintf(shown, sizeof shown, "%g", schema->number);
        fault = std::string("schema_version ") + shown + "; this readback-lab reads " +
                std::to_string(SCHEMA_VERSION);
        return false;
    }
    const JsonValue* results = document.member("results");
    const JsonValue* environment = document.member("environment");
    if (results == nullptr || results->kind != JsonValue::Kind::array) {
        fault = "not a readback-lab results file (no results list)";
        return false;
    }
    run.path = path;
    const JsonValue empty;
    const JsonValue& e = environment != nullptr ? *environment : empty;
    run.describedAs = textOr(e.member("gl_renderer"), "unknown renderer") + " | " +
                      textOr(e.member("gl_version"), "?") + " | " +
                      textOr(document.member("timestamp_utc"), "unknown time");
    if (!printable(run.describedAs)) {
        fault = "a control character in its renderer, version or time";
        return false;
    }
    for (std::size_t i = 0; i < results->items.size(); ++i) {
        const JsonValue& r = results->items[i];
        CellFigures cell;
        const std::string where = "results[" + std::to_string(i) + "]";
        const double size = numberOr(r.member("size"), 0);
        cell.key.strategy = textOr(r.member("strategy"), "");
        cell.key.workload = textOr(r.member("workload"), "");
        // Files of this schema written before the lab had a second API hold GL rows only.
        cell.key.api = textOr(r.member("api"), "gl");
        if (cell.key.strategy.empty() || !(size > 0) || cell.key.workload.empty()) {
            fault = "not a readback-lab results file (" + where +
                    " lacks its strategy, size or workload)";
            return false;
        }
        if (!printable(cell.key.strategy) || !printable(cell.key.workload) ||
            !printable(cell.key.api)) {
            fault = where + " has a control character in its strategy, api or workload";
            return false;
        }
        if (size > MAX_SIZE || size != std::floor(size)) {
            fault = where + " has a size out of range (a whole number of pixels up to " +
                    std::to_string(static_cast<int>(MAX_SIZE)) + ")";
            return false;
        }
        cell.key.size = static_cast<int>(size);
        const JsonValue* supported = r.member("supported");
        const bool ran = supported != nullptr && supported->kind == JsonValue::Kind::boolean &&
                         supported->boolean;
        const std::string check = textOr(r.member("check"), "fail");
        cell.state = !ran                   ? CellState::unsupported
                     : check == "pass"      ? CellState::passed
                     : check == "too short" ? CellState::tooShort
                                            : CellState::failed;
        if (cell.state == CellState::passed) {
            // The ranking's figure where the file has it (a lab of this schema writes it).
            const char* ranked = r.member("fps_repetitions_median") != nullptr
                                     ? "fps_repetitions_median"
                                     : "fps_median";
            std::string figureFault;
            if (!figureIn(r, ranked, cell.fps, figureFault) ||
                !figureIn(r, "fps_p5", cell.fpsP5, figureFault) ||
                !figureIn(r, "fps_p95", cell.fpsP95, figureFault) ||
                !figureIn(r, "fps_ci_low", cell.interval.low, figureFault) ||
                !figureIn(r, "fps_ci_high", cell.interval.high, figureFault)) {
                fault = where + ": " + figureFault;
                return false;
            }
        }
        if (!run.index.emplace(keyText(cell.key), run.cells.size()).second) {
            fault = where + " repeats the cell " + cellName(cell.key);
            return false;
        }
        run.cells.push_back(cell);
    }
    return true;
}

// A column of the comparison: padded, and kept apart from the next when it is wider.
std::string column(const std::string& text, std::size_t width) {
    return padded(text, width - 1) + " ";
}

// One line of the table. Both vectors are indexed by file, in the order of runs, and the figures
// are borrowed from the runs, not owned.
struct Row {
    CellKey key;
    std::vector<const CellFigures*> figures;  // one per file
    std::vector<Standing> standings;
};

bool established(const Row& row) {
    return std::any_of(row.standings.begin(), row.standings.end(),
                       [](const Standing& s) { return s.winner; });
}

std::string comparisonHeading(const std::vector<RunFile>& runs, const std::vector<Row>& rows) {
    std::string out = "readback-lab compare: " + std::to_string(runs.size()) + " files, " +
                      std::to_string(rows.size()) + " cells in common\n";
    for (const RunFile& run : runs) {
        out += "  " + run.label + "  " + run.path + "  " + run.describedAs + "\n";
    }
    out += "\n" + column("size", 6) + column("workload", 10) + column("strategy", 15) +
           column("api", 8);
    for (const RunFile& run : runs) {
        const bool first = &run == &runs.front();
        out += column(run.label + ": FPS [95 % interval]" + (first ? "" : " x A"), first ? 30 : 38);
    }
    while (out.back() == ' ') {
        out.pop_back();
    }
    return out + "\n";
}

std::string comparisonRow(const Row& row) {
    std::string out = column(std::to_string(row.key.size), 6) + column(row.key.workload, 10) +
                      column(row.key.strategy, 15) + column(row.key.api, 8);
    const double first = row.figures.front()->fps;
    std::size_t ranked = 0;
    for (std::size_t f = 0; f < row.figures.size(); ++f) {
        const CellFigures& c = *row.figures[f];
        std::string text;
        if (c.state != CellState::passed) {
            text = stateText(c.state);
        } else {
            text = decimalText(c.fps, 1) + " [" + decimalText(c.interval.low, 1) + " .. " +
                   decimalText(c.interval.high, 1) + "]";
            if (f > 0) {
                text += " " + decimalText(c.fps / first, 2);
            }
            text += row.standings[f].winner ? " *" : row.standings[f].tied ? " =" : "";
            ranked += row.standings[f].winner || row.standings[f].tied ? 1 : 0;
        }
        out += column(text, f == 0 ? 30 : 38);
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    if (!established(row) && ranked > 1) {
        out += "  lead not established";
    }
    const bool unranked = std::any_of(row.figures.begin(), row.figures.end(), [](const auto* c) {
        return c->state == CellState::passed && !std::isfinite(c->interval.low);
    });
    if (unranked) {
        out += "  not ranked: a file without an interval (one repetition)";
    }
    return out + "\n";
}

std::string formatComparison(const std::vector<RunFile>& runs, const std::vector<Row>& rows) {
    std::string out = comparisonHeading(runs, rows);
    for (const Row& row : rows) {
        out += comparisonRow(row);
    }
    out +=
        "\nFPS: the median of the file's repetitions' rates (frames over their time), the figure "
        "its ranking used, with the 95 % bootstrap interval over its repetitions.\n"
        "* the file whose interval lies above every other file's for that cell; = its interval "
        "overlaps the leader's: the spread between the runs covers the difference, and the lead "
        "is not established.\n"
        "x A: over the first file's.\n";
    return out;
}

std::string comparisonSvg(const std::vector<RunFile>& runs, const std::vector<Row>& rows) {
    Chart chart;
    chart.title = "readback-lab compare: frame rate per cell over the first file's, " +
                  std::to_string(runs.size()) + " results files";
    for (const RunFile& run : runs) {
        chart.caption.push_back(run.label + ": " + run.path + " - " + run.describedAs);
    }
    chart.caption.push_back(
        "Bars: each file's median of its repetitions' rates over A's (1 = as fast as A); "
        "whiskers: its 95 % interval over repetitions, over A's median");
    chart.unit = "x A";
    chart.sharedScale = true;
    const bool mixed =
        std::any_of(rows.begin(), rows.end(), [](const Row& row) { return row.key.api != "gl"; });
    for (const Row& row : rows) {
        chart.rowLabels.push_back(cellName(row.key, mixed));
    }
    for (std::size_t f = 0; f < runs.size(); ++f) {
        ChartPanel panel;
        panel.title = runs[f].label + ": " + runs[f].path;
        panel.subtitle = runs[f].describedAs;
        panel.reference = 1.0;
        panel.referenceLabel = "A";
        for (const Row& row : rows) {
            const CellFigures& c = *row.figures[f];
            const double first = row.figures.front()->fps;
            ChartBar bar;
            if (c.state != CellState::passed) {
                bar.note = stateText(c.state);
            } else if (!(first > 0.0) || !std::isfinite(first)) {
                bar.note = decimalText(c.fps, 1) + " FPS; A has no figure";
            } else {
                bar.present = std::isfinite(c.fps);
                bar.value = c.fps / first;
                bar.low = std::isfinite(c.interval.low) ? c.interval.low / first : bar.value;
                bar.high = std::isfinite(c.interval.high) ? c.interval.high / first : bar.value;
                bar.highlight = row.standings[f].winner;
                bar.note =
                    "x A " + decimalText(bar.value, 2) + "  " + decimalText(c.fps, 1) + " FPS";
                bar.note += row.standings[f].winner ? "  * winner"
                            : row.standings[f].tied ? "  = not established"
                                                    : "";
            }
            panel.bars.push_back(bar);
        }
        chart.panels.push_back(panel);
    }
    chart.footer = {
        "* winner: its 95 % bootstrap interval over its repetitions lies above every other "
        "file's for that cell; = not established: the spread between the runs covers the "
        "difference."};
    return renderChart(chart);
}

}  // namespace

int runCompare(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    auto refuse = [&](const std::string& line) {
        err << "readback-lab: compare: " << line << std::endl;
        return BAD_INPUT;
    };
    std::string svgPath;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--svg" || word.rfind("--svg=", 0) == 0) {
            if (word == "--svg" && i + 1 >= arguments.size()) {
                return refuse("--svg wants a file name");
            }
            if (!svgPath.empty()) {
                return refuse("--svg is given twice");
            }
            svgPath = word == "--svg" ? arguments[++i] : word.substr(6);
            if (svgPath.empty()) {
                return refuse("--svg wants a file name");
            }
        } else if (word.rfind("--", 0) == 0) {
            return refuse("unknown option '" + word + "' (compare takes --svg FILE)");
        } else {
            paths.push_back(word);
        }
    }
    if (paths.size() < 2) {
        return refuse(paths.empty() ? "no results files given (compare A.json B.json ...)"
                                    : "one results file is no comparison: give two or more");
    }
    if (paths.size() > 26) {
        return refuse("at most 26 results files (A to Z)");
    }
    if (!svgPath.empty()) {
        std::vector<NamedPath> inputs;
        for (const std::string& path : paths) {
            // The chart names every input: a name that is no text would make it no SVG.
            if (!isUtf8(path) || !printable(path)) {
                return refuse("--svg: the input name '" + path +
                              "' is not UTF-8 text, and the chart names every input");
            }
            inputs.push_back({"the input", path});
        }
        if (const std::string clash = clashingPaths(inputs, {{"--svg", svgPath}}); !clash.empty()) {
            return refuse(clash);
        }
    }

    std::vector<RunFile> runs;
    for (std::size_t f = 0; f < paths.size(); ++f) {
        RunFile run;
        std::string fault;
        if (!loadRun(paths[f], run, fault)) {
            return refuse(paths[f] + ": " + fault);
        }
        run.label = std::string(1, static_cast<char>('A' + f));
        runs.push_back(std::move(run));
    }

    // The cells every file has, in the first file's order (each file's cells are distinct).
    std::vector<CellKey> common;
    for (const CellFigures& c : runs.front().cells) {
        common.push_back(c.key);
    }
    for (std::size_t f = 1; f < runs.size(); ++f) {
        std::erase_if(common, [&](const CellKey& key) { return runs[f].find(key) == nullptr; });
        if (common.empty() && !runs.front().cells.empty()) {
            return refuse(runs[f].path + ": no strategy, api, size and workload in common with " +
                          (f == 1 ? runs.front().path : "the files before it"));
        }
    }
    if (common.empty()) {
        return refuse(runs.front().path + ": no results in it");
    }

    std::vector<Row> rows;
    for (const CellKey& key : common) {
        Row row;
        row.key = key;
        std::vector<double> medians;
        std::vector<Interval> intervals;
        for (const RunFile& run : runs) {
            row.figures.push_back(run.find(key));
            medians.push_back(row.figures.back()->fps);
            intervals.push_back(row.figures.back()->interval);
        }
        row.standings = rankLeaders(medians, intervals);
        rows.push_back(std::move(row));
    }

    if (!svgPath.empty()) {
        std::string error;
        if (!canWrite(svgPath, error) ||
            !writeWholeFile(svgPath, comparisonSvg(runs, rows), error)) {
            return refuse(error);
        }
    }
    out << formatComparison(runs, rows) << std::flush;
    return 0;
}
