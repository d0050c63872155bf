#include "lab/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "file/safe_file.h"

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
    "* winner: its 95 % bootstrap interval of the median frame rate lies above every other's; "
    "= tied: the leader's interval overlaps these (no winner within the noise).";
constexpr std::string_view THROUGHPUT_RULE =
    "GB/s: image bytes over the CPU time of the read and the wait (map, fence, unmap); of "
    "memcpy: that over the best of several warm passes of memcpy of the same bytes. Strategies "
    "that failed their check have no figures.";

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
                               textCell(std::string(workloadName(r.workload))),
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

std::string fixed(double value, int digits) {
    if (!std::isfinite(value)) {
        return "-";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return buffer;
}

std::string padded(const std::string& text, std::size_t width, bool right = false) {
    if (text.size() >= width) {
        return text;
    }
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

std::string svgEscape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

double niceStep(double span) {
    const double raw = span / 5.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= step * magnitude) {
            return step * magnitude;
        }
    }
    return 10.0 * magnitude;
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

void markWinners(std::vector<StrategyResult>& results) {
    std::map<int, std::vector<StrategyResult*>> ranked;
    for (StrategyResult& r : results) {
        r.winner = false;
        r.tied = false;
        if (r.supported && r.checkPassed && std::isfinite(r.fps.median) &&
            std::isfinite(r.fpsInterval.low) && std::isfinite(r.fpsInterval.high)) {
            ranked[r.size].push_back(&r);
        }
    }
    for (auto& [size, candidates] : ranked) {
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const StrategyResult* a, const StrategyResult* b) {
                             return a->fps.median > b->fps.median;
                         });
        const StrategyResult* leader = candidates.front();
        if (candidates.size() == 1 ||
            clearlyAbove(leader->fpsInterval, candidates[1]->fpsInterval)) {
            candidates.front()->winner = true;
            continue;
        }
        for (StrategyResult* r : candidates) {
            r->tied = r->fpsInterval.high >= leader->fpsInterval.low;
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
                      std::string(workloadName(s.workload)) + ", " + std::to_string(s.frames) +
                      " frames x " + std::to_string(s.repeats) + " repetitions after " +
                      std::to_string(s.warmup) + " warm-up frames\n";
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
                       padded("", 9) + padded("", 9) + padded(fixed(floor.bestMs, 3), 9, true) +
                       padded(fixed(floor.bytesPerSecond / 1e9, 2), 9, true) +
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
            line += padded(fixed(r.fps.median, 1) + " [" + fixed(r.fps.p5, 1) + " .. " +
                               fixed(r.fps.p95, 1) + "]",
                           29);
            line += padded(fixed(r.readMs.median, 3), 7, true) + "  ";
            line += padded(fixed(r.waitMs.median, 3), 7, true) + "  ";
            line += padded(fixed(r.filterMs.median, 3), 9, true);
            line += padded(fixed(r.bytesPerSecond.median / 1e9, 2), 9, true);
            line += padded(fixed(r.memcpyFraction, 2), 11, true);
            line += padded(fixed(r.ageMedian, 0), 5, true);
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
    std::string out = "{\n  \"format\": \"readback-lab/1\",\n  \"environment\": {\n";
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

    out += "  \"settings\": {\"workload\": " + jsonString(std::string(workloadName(s.workload))) +
           ", \"frames\": " + std::to_string(s.frames) +
           ", \"warmup\": " + std::to_string(s.warmup) +
           ", \"repeats\": " + std::to_string(s.repeats) + "},\n";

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
    static const char* const COLOURS[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                          "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac"};
    const std::vector<int> sizes = sizesOf(report);
    std::vector<std::string> strategies;
    for (const StrategyResult& r : report.results) {
        if (std::find(strategies.begin(), strategies.end(), r.strategy) == strategies.end()) {
            strategies.push_back(r.strategy);
        }
    }
    const std::map<int, double> floors = floorsBySize(report);

    double top = 0.0;
    for (const StrategyResult& r : report.results) {
        if (r.supported && std::isfinite(r.bytesPerSecond.p95)) {
            top = std::max(top, r.bytesPerSecond.p95 / 1e9);
        }
    }
    for (const auto& [size, bytes] : floors) {
        top = std::max(top, bytes / 1e9);
    }
    if (top <= 0.0) {
        top = 1.0;
    }
    const double step = niceStep(top);
    top = std::ceil(top / step) * step;

    const double left = 70.0;
    const double right = 20.0;
    const double plotTop = 50.0;
    const double plotHeight = 320.0;
    const double barWidth = 18.0;
    const double groupGap = 30.0;
    const double groupWidth = barWidth * static_cast<double>(strategies.size()) + groupGap;
    const double width =
        std::max(640.0, left + right + groupWidth * static_cast<double>(sizes.size()));
    const double legendRows = std::ceil(static_cast<double>(strategies.size()) / 5.0);
    const double height = plotTop + plotHeight + 50.0 + legendRows * 18.0 + 30.0;
    auto y = [&](double gigabytes) { return plotTop + plotHeight * (1.0 - gigabytes / top); };
    char buffer[512];

    std::string out;
    std::snprintf(buffer, sizeof buffer,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                  "font-family=\"sans-serif\" font-size=\"12\">\n"
                  "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
                  width, height);
    out += buffer;
    out += "<text x=\"" + fixed(left, 0) + "\" y=\"20\" font-size=\"14\">" +
           svgEscape("Readback throughput per strategy (median, p5-p95), workload " +
                     std::string(workloadName(report.settings.workload))) +
           "</text>\n";
    out += "<text x=\"" + fixed(left, 0) + "\" y=\"36\" fill=\"#555\">" +
           svgEscape(report.environment.glRenderer +
                     " - dashed: memcpy of the same bytes (the memory-speed floor)") +
           "</text>\n";
    for (double tick = 0.0; tick <= top + step / 2; tick += step) {
        std::snprintf(buffer, sizeof buffer,
                      "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n"
                      "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n",
                      left, y(tick), width - right, y(tick), left - 6, y(tick) + 4, tick);
        out += buffer;
    }
    std::snprintf(buffer, sizeof buffer,
                  "<text x=\"16\" y=\"%.1f\" transform=\"rotate(-90 16 %.1f)\" "
                  "text-anchor=\"middle\">GB/s</text>\n",
                  plotTop + plotHeight / 2, plotTop + plotHeight / 2);
    out += buffer;

    for (std::size_t g = 0; g < sizes.size(); ++g) {
        const double x0 = left + groupGap / 2 + groupWidth * static_cast<double>(g);
        for (std::size_t i = 0; i < strategies.size(); ++i) {
            const double x = x0 + barWidth * static_cast<double>(i);
            for (const StrategyResult& r : report.results) {
                if (r.size != sizes[g] || r.strategy != strategies[i]) {
                    continue;
                }
                if (!r.supported || !r.checkPassed) {
                    std::snprintf(buffer, sizeof buffer,
                                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"9\" "
                                  "transform=\"rotate(-90 %.1f %.1f)\">%s</text>\n",
                                  x + barWidth / 2 + 3, y(0) - 4, x + barWidth / 2 + 3, y(0) - 4,
                                  r.supported ? "check failed" : "unsupported");
                    out += buffer;
                    continue;
                }
                const double value = r.bytesPerSecond.median / 1e9;
                std::snprintf(buffer, sizeof buffer,
                              "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
                              "fill=\"%s\"><title>%s %d: %.3g GB/s</title></rect>\n"
                              "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
                              "stroke=\"#333\"/>\n",
                              x + 1, y(value), barWidth - 2, y(0) - y(value), COLOURS[i % 10],
                              r.strategy.c_str(), r.size, value, x + barWidth / 2,
                              y(r.bytesPerSecond.p5 / 1e9), x + barWidth / 2,
                              y(r.bytesPerSecond.p95 / 1e9));
                out += buffer;
            }
        }
        const double x1 = x0 + barWidth * static_cast<double>(strategies.size());
        if (const auto floor = floors.find(sizes[g]); floor != floors.end()) {
            std::snprintf(buffer, sizeof buffer,
                          "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#c00\" "
                          "stroke-width=\"2\" stroke-dasharray=\"6 3\"><title>memcpy %d: %.3g "
                          "GB/s</title></line>\n",
                          x0 - 4, y(floor->second / 1e9), x1 + 4, y(floor->second / 1e9), sizes[g],
                          floor->second / 1e9);
            out += buffer;
        }
        std::snprintf(buffer, sizeof buffer,
                      "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%dx%d</text>\n",
                      (x0 + x1) / 2, y(0) + 18, sizes[g], sizes[g]);
        out += buffer;
    }
    std::snprintf(buffer, sizeof buffer,
                  "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#333\"/>\n", left,
                  y(0), width - right, y(0));
    out += buffer;
    for (std::size_t i = 0; i < strategies.size(); ++i) {
        const double lx = left + 110.0 * static_cast<double>(i % 5);
        const double ly = y(0) + 44 + 18.0 * static_cast<double>(i / 5);
        std::snprintf(buffer, sizeof buffer,
                      "<rect x=\"%.1f\" y=\"%.1f\" width=\"12\" height=\"12\" fill=\"%s\"/>"
                      "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n",
                      lx, ly - 10, COLOURS[i % 10], lx + 16, ly, strategies[i].c_str());
        out += buffer;
    }
    out += "</svg>\n";
    return out;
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
