// Proves the lab's report formats on a made-up report: the CSV's header is the column list and
// every row has a field for each column, an unsupported strategy says what is missing and
// carries no figures, a strategy is the winner at its size only when its interval of the median
// lies above every other's among those that passed their check (else the leaders are tied), and
// a file that cannot be written leaves nothing behind.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lab/chart.h"
#include "lab/json_reader.h"
#include "lab/report.h"
#include "lab/trace.h"

namespace {

StrategyResult measured(const std::string& name, int size, double fps, bool passed,
                        double halfInterval = 2.0) {
    StrategyResult r;
    r.strategy = name;
    r.size = size;
    r.supported = true;
    r.checkPassed = passed;
    r.checkNote = passed ? "" : "frame 9 delivered bytes that differ";
    r.fps = {fps, fps * 0.6, fps * 1.4};
    r.fpsMean = fps;
    r.frameMs = {1000.0 / fps, 600.0 / fps, 1400.0 / fps};
    r.frameMsMean = 1000.0 / fps;
    r.fpsPerRepetition = {fps - halfInterval, fps, fps + halfInterval};
    r.fpsInterval = {fps - halfInterval, fps + halfInterval};
    for (int stage = 0; stage < RESULT_STAGES; ++stage) {
        r.stageMs[stage] = {0.5, 0.4, 0.6};
        r.stageMeanMs[stage] = r.frameMsMean / RESULT_STAGES;
    }
    r.bytesPerSecond = {2e9, 1e9, 3e9};
    r.memcpyFraction = 0.1;
    r.ageMedian = 2;
    r.ageMax = 2;
    return r;
}

// Three rows at 256 and four at 512; the CSV test counts all seven, so adding a row here changes
// its number.
LabReport sampleReport() {
    LabReport report;
    report.environment.glRenderer = "test renderer, with a comma";
    report.floors = {{256, {0.01, 0.009, 0.011}, 5, 0.01, 2.6e10},
                     {512, {0.05, 0.04, 0.06}, 5, 0.05, 2e10}};
    // 256: pbo-3 leads beyond the noise. 512: direct leads pbo-2 inside it, texture is behind.
    report.results = {measured("direct", 256, 100, true), measured("pbo-2", 256, 150, false),
                      measured("pbo-3", 256, 120, true),  measured("direct", 512, 52, true),
                      measured("pbo-2", 512, 50, true),   measured("texture", 512, 40, true)};
    // supported is left at its default, which the CSV test expects to read "false"; the figures
    // are left unset as well.
    StrategyResult unsupported;
    unsupported.strategy = "persistent";
    unsupported.size = 512;
    unsupported.missing = "GL_ARB_sync GL_ARB_buffer_storage";
    report.results.push_back(unsupported);
    markWinners(report.results);
    return report;
}

// Splits one CSV line into its fields: a,"b,c","d""e" gives a, then b,c and then d"e. It starts
// with one empty field and adds one at each comma outside quotes, so empty fields, the last one
// included, are counted. Callers split the text at line breaks first, so a quoted field may not
// contain one.
std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            // Inside quotes a doubled quote stands for one; the extra step past its second half
            // keeps that from ending the field.
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

TEST(LabReport, AWinnerOnlyBeyondTheNoiseOtherwiseTheLeadersAreTied) {
    const LabReport report = sampleReport();
    std::vector<std::string> winners;
    for (const StrategyResult& r : report.results) {
        if (r.winner) {
            winners.push_back(r.strategy + "@" + std::to_string(r.size));
        }
    }
    // pbo-2 is faster at 256 but failed its check; persistent never ran.
    EXPECT_EQ(winners, (std::vector<std::string>{"pbo-3@256"}));
    EXPECT_EQ(tiedAt(report.results, 512), (std::vector<std::string>{"direct", "pbo-2"}));
    EXPECT_TRUE(tiedAt(report.results, 256).empty());

    // A lead of a hair with narrow intervals is a win; the same lead in wide ones is a tie.
    const struct {
        double half;
        bool won;
    } cases[] = {{0.1, true}, {0.49, true}, {0.5, false}, {10.0, false}};
    for (const auto& c : cases) {
        std::vector<StrategyResult> two = {measured("a", 256, 101, true, c.half),
                                           measured("b", 256, 100, true, c.half)};
        markWinners(two);
        EXPECT_EQ(two[0].winner, c.won) << c.half;
        EXPECT_EQ(two[0].tied && two[1].tied, !c.won) << c.half;
        EXPECT_FALSE(two[1].winner);
    }

    // The rule looks at every other interval, not the runner-up's alone, and the tie set is every
    // strategy whose interval overlaps the leader's, wherever it ranks: here the runner-up is
    // narrow and clearly behind, the third wide enough to reach the leader.
    std::vector<StrategyResult> three = {measured("a", 256, 110, true, 2.0),
                                         measured("b", 256, 105, true, 1.0),
                                         measured("c", 256, 100, true, 9.5)};
    markWinners(three);
    EXPECT_FALSE(three[0].winner);
    EXPECT_TRUE(three[0].tied);
    EXPECT_FALSE(three[1].tied) << "b's interval lies wholly below the leader's";
    EXPECT_TRUE(three[2].tied);

    // One repetition shows no spread: no interval, so neither a winner nor a tie.
    std::vector<StrategyResult> once = {measured("a", 256, 200, true),
                                        measured("b", 256, 100, true)};
    for (StrategyResult& r : once) {
        r.fpsPerRepetition = {r.fps.median};
        r.fpsInterval = repetitionInterval(r.fpsPerRepetition);
    }
    markWinners(once);
    EXPECT_FALSE(once[0].winner || once[0].tied || once[1].tied);
}

TEST(LabStats, TheMedianIntervalHoldsTheMedianAndNarrowsWithMoreSamples) {
    std::vector<double> few;
    std::vector<double> many;
    for (int i = 0; i < 4000; ++i) {
        // A fixed series in place of random numbers: 7919 and 81 share no factor, so any 81 values
        // in a row take each whole number from 60 to 140 once. The first 40 go to few and the
        // other 3960 to many, which gives both the same range.
        const double value = 100.0 + static_cast<double>((i * 7919) % 81) - 40.0;
        (i < 40 ? few : many).push_back(value);
    }
    const Interval narrow = medianInterval(many);
    const Interval wide = medianInterval(few);
    EXPECT_LE(narrow.low, spreadOf(many).median);
    EXPECT_GE(narrow.high, spreadOf(many).median);
    EXPECT_LT(narrow.high - narrow.low, wide.high - wide.low);
    // A second call on the same samples must give the same bound, so any random draws inside have
    // to start from a fixed seed.
    EXPECT_EQ(medianInterval(many).low, narrow.low) << "reproducible";
    EXPECT_TRUE(std::isnan(medianInterval(std::vector<double>{}).low));
}

TEST(LabReport, CsvHasTheColumnsAndAFieldForEachInEveryRow) {
    const LabReport report = sampleReport();
    std::istringstream csv(formatCsv(report));
    std::string line;
    while (std::getline(csv, line) && line.rfind("# ", 0) == 0) {
    }
    EXPECT_EQ(csvFields(line), resultColumns());
    const auto column = [](std::string_view name) {
        const std::vector<std::string>& names = resultColumns();
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) -
                                        names.begin());
    };
    const std::size_t supported = column("supported");
    const std::size_t missing = column("missing");
    const std::size_t check = column("check");
    const std::size_t firstFigure = check + 1;
    int rows = 0;
    while (std::getline(csv, line)) {
        const std::vector<std::string> fields = csvFields(line);
        ASSERT_EQ(fields.size(), resultColumns().size()) << line;
        ++rows;
        EXPECT_EQ(fields[column("api")], "gl") << "the sample's rows are all OpenGL's";
        if (fields[0] == "persistent") {
            EXPECT_EQ(fields[supported], "false");
            EXPECT_EQ(fields[missing], "GL_ARB_sync GL_ARB_buffer_storage");
            EXPECT_EQ(fields[check], "") << "no check without a run";
            EXPECT_EQ(fields[firstFigure], "") << "no figures without a run";
        } else if (fields[check] == "fail") {
            EXPECT_EQ(fields[firstFigure], "")
                << "no figures from a strategy that failed its check";
            EXPECT_NE(fields.back(), "");
        } else {
            EXPECT_EQ(fields[supported], "true");
            EXPECT_EQ(fields[check], "pass");
            EXPECT_NE(fields[firstFigure], "");
        }
    }
    EXPECT_EQ(rows, 7);
}

namespace {

// One size holding both APIs' rows, as a run of the whole catalogue makes it: GL rows and
// Vulkan rows passing, one of each failing its check, and a Vulkan row the device lacks.
LabReport mixedReport() {
    LabReport report;
    report.settings.workload = Workload::read;
    report.floors = {{512, {0.05, 0.04, 0.06}, 5, 0.05, 2e10}};
    const struct {
        const char* strategy;
        const char* api;
        double fps;
        bool passed;
    } rows[] = {
        {"direct", "gl", 100, true},        {"pbo-2", "gl", 120, true},
        {"pbo-3", "gl", 90, false},         {"vk-copy", "vulkan", 300, true},
        {"vk-ring-2", "vulkan", 420, true}, {"vk-ring-3", "vulkan", 500, false},
    };
    for (const auto& row : rows) {
        StrategyResult r = measured(row.strategy, 512, row.fps, row.passed);
        r.api = row.api;
        r.workload = Workload::read;
        report.results.push_back(r);
    }
    StrategyResult lacking;
    lacking.strategy = "vk-uncached";
    lacking.api = "vulkan";
    lacking.size = 512;
    lacking.workload = Workload::read;
    lacking.missing = "Vulkan host-visible memory that is not cached";
    report.results.push_back(lacking);
    markWinners(report.results);
    return report;
}

std::map<std::string, std::string> apisOf(const LabReport& report) {
    std::map<std::string, std::string> apis;
    for (const StrategyResult& r : report.results) {
        apis[r.strategy] = r.api;
    }
    return apis;
}

}  // namespace

// Every writer says each row's API beside its name, whether the row ran, failed its check or was
// unsupported: the table in a column of its own, the CSV and the JSON in "api", the chart in
// its row labels once the APIs meet (and a chart of GL rows alone keeps the bare names).
TEST(LabReport, GlAndVulkanRowsAtOneSizeEachKeepTheirApiInEveryFile) {
    const LabReport report = mixedReport();
    const std::map<std::string, std::string> apis = apisOf(report);

    std::map<std::string, std::string> seen;
    std::istringstream table(formatTable(report));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string size;
        std::string strategy;
        std::string api;
        words >> size >> strategy >> api;
        if (api == "*" || api == "=") {
            words >> api;
        }
        if (size == "512" && apis.count(strategy) != 0) {
            seen[strategy] = api;
        }
    }
    EXPECT_EQ(seen, apis) << formatTable(report);

    seen.clear();
    std::istringstream csv(formatCsv(report));
    while (std::getline(csv, line) && line.rfind("# ", 0) == 0) {
    }
    const std::vector<std::string> header = csvFields(line);
    const auto api =
        static_cast<std::size_t>(std::find(header.begin(), header.end(), "api") - header.begin());
    ASSERT_LT(api, header.size());
    while (std::getline(csv, line)) {
        const std::vector<std::string> fields = csvFields(line);
        seen[fields[0]] = fields[api];
    }
    EXPECT_EQ(seen, apis) << "CSV";

    seen.clear();
    JsonValue document;
    std::string fault;
    ASSERT_TRUE(readJson(formatJson(report), document, fault)) << fault;
    for (const JsonValue& result : document.member("results")->items) {
        seen[result.member("strategy")->text] = result.member("api")->text;
    }
    EXPECT_EQ(seen, apis) << "JSON";

    const std::string svg = formatSvg(report);
    for (const auto& [strategy, name] : apis) {
        EXPECT_NE(svg.find(">" + strategy + " (" + name + ")<"), std::string::npos)
            << strategy << " has no label naming its api";
    }
    EXPECT_NE(svg.find("vk-ring-2 (vulkan)"), std::string::npos);
    const std::string glAlone = formatSvg(sampleReport());
    EXPECT_EQ(glAlone.find("(gl)"), std::string::npos) << "a chart of one API names none";
    EXPECT_NE(glAlone.find(">pbo-2<"), std::string::npos);
}

// A Vulkan row of the frame workload draws one triangle where a GL row draws the mesh: ranked
// together, its far lighter frame would take every lead and leave the GL rows unranked. There
// each API is ranked apart; in the read workload, the same image read, all rank together.
TEST(LabReport, TheFrameWorkloadRanksEachApiApartAndTheReadWorkloadAllTogether) {
    const auto report = [](Workload workload) {
        LabReport made;
        made.settings.workload = workload;
        const struct {
            const char* strategy;
            const char* api;
            double fps;
        } rows[] = {{"direct", "gl", 120},
                    {"pbo-2", "gl", 100},
                    {"vk-copy", "vulkan", 900},
                    {"vk-ring-2", "vulkan", 901}};
        for (const auto& row : rows) {
            StrategyResult r = measured(row.strategy, 512, row.fps, true, 2.0);
            r.api = row.api;
            r.workload = workload;
            made.results.push_back(r);
        }
        markWinners(made.results);
        return made;
    };
    const LabReport frame = report(Workload::frame);
    EXPECT_TRUE(frame.results[0].winner) << "direct leads the GL rows beyond the noise";
    EXPECT_FALSE(frame.results[1].winner || frame.results[1].tied);
    EXPECT_EQ(tiedAt(frame.results, 512, "vulkan"),
              (std::vector<std::string>{"vk-copy", "vk-ring-2"}));
    EXPECT_TRUE(tiedAt(frame.results, 512, "gl").empty());
    const std::string table = formatTable(frame);
    EXPECT_NE(table.find("direct *"), std::string::npos) << table;
    EXPECT_NE(table.find("512 vulkan: no clear winner, tied: vk-copy, vk-ring-2"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("ranked apart"), std::string::npos) << table;
    const std::string svg = formatSvg(frame);
    EXPECT_NE(svg.find("gl winner: direct; vulkan no clear winner: 2 leaders tied"),
              std::string::npos);
    EXPECT_NE(svg.find("ranked apart"), std::string::npos);

    const LabReport read = report(Workload::read);
    EXPECT_FALSE(read.results[0].winner || read.results[0].tied) << "behind the Vulkan rows";
    EXPECT_EQ(tiedAt(read.results, 512), (std::vector<std::string>{"vk-copy", "vk-ring-2"}));
    EXPECT_EQ(formatTable(read).find("ranked apart"), std::string::npos);
    EXPECT_NE(formatTable(read).find("512: no clear winner, tied: vk-copy, vk-ring-2"),
              std::string::npos);
}

TEST(LabReport, TableMarksTheWinnersAndSaysWhatIsMissingAndWhatFailed) {
    const std::string table = formatTable(sampleReport());
    EXPECT_NE(table.find("pbo-3 *"), std::string::npos) << table;
    EXPECT_NE(table.find("direct ="), std::string::npos) << table;
    // The tie line lists the leaders at 512 only; texture is measured there too but lies behind
    // them.
    EXPECT_NE(table.find("512: no clear winner, tied: direct, pbo-2"), std::string::npos) << table;
    EXPECT_NE(table.find("unsupported: missing GL_ARB_sync GL_ARB_buffer_storage"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("check failed: frame 9"), std::string::npos) << table;
    EXPECT_NE(table.find("memcpy"), std::string::npos) << table;
}

TEST(LabReport, AFileThatCannotBeWrittenLeavesNothing) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / "readback-lab-no-such-directory";
    // With the parent directory surely absent, opening the file has to fail whatever rights the
    // user has.
    std::filesystem::remove_all(directory);
    const std::string path = (directory / "results.json").string();
    std::string error;
    EXPECT_FALSE(canWrite(path, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    // Cleared so that the next check cannot be met by the message canWrite left.
    error.clear();
    EXPECT_FALSE(writeWholeFile(path, "{}", error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(directory));
}

namespace {

// One text element of the chart: x and y place its baseline, and endAnchored says that the words
// end at x instead of starting there.
struct SvgText {
    double x, y, size;
    bool endAnchored;
    std::string words;
};

// The leading space keeps a short name from matching the end of a longer one, as y would in
// font-family. The 3 counts that space, the equals sign and the quote, and stod stops at the
// closing quote. A missing attribute gives NaN, which fails every bounds check it enters.
double attribute(const std::string& element, const std::string& name) {
    const std::size_t at = element.find(" " + name + "=\"");
    return at == std::string::npos ? std::nan("") : std::stod(element.substr(at + name.size() + 3));
}

// Widths must be measured on the words as shown, where &lt; is one character and not four. &amp;
// is replaced last: done first, it would turn &amp;lt; into &lt; and then into a bare <.
std::string unescaped(std::string text) {
    for (const auto& [entity, plain] : {std::pair<std::string, std::string>{"&lt;", "<"},
                                        {"&gt;", ">"},
                                        {"&quot;", "\""},
                                        {"&amp;", "&"}}) {
        for (std::size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + 1)) {
            text.replace(at, entity.size(), plain);
        }
    }
    return text;
}

// Walks the SVG from one opening tag to the next. The words are taken as everything up to the
// closing tag, so this relies on text elements that hold plain text and no nested elements.
std::vector<SvgText> textsOf(const std::string& svg) {
    std::vector<SvgText> texts;
    for (std::size_t at = svg.find("<text "); at != std::string::npos;
         at = svg.find("<text ", at + 1)) {
        const std::size_t close = svg.find('>', at);
        const std::size_t end = svg.find("</text>", close);
        const std::string element = svg.substr(at, close - at);
        texts.push_back({attribute(element, "x"), attribute(element, "y"),
                         attribute(element, "font-size"),
                         element.find("text-anchor=\"end\"") != std::string::npos,
                         unescaped(svg.substr(close + 1, end - close - 1))});
    }
    return texts;
}

}  // namespace

// Whatever the sizes, the strategies, the workload and the lengths of the driver's strings: every
// text lies inside the view box (its width estimated as the chart estimates it), so nothing is
// cut at an edge; the winner and the ties are marked.
TEST(LabReport, TheChartClipsNoTextAtAnyOptionCombination) {
    const std::vector<std::vector<int>> sizeSets = {{256}, {512, 2048}, {256, 512, 1024, 4096}};
    const std::vector<std::size_t> strategyCounts = {1, 3, 19};
    for (const std::vector<int>& sizes : sizeSets) {
        for (const std::size_t count : strategyCounts) {
            for (const Workload workload : {Workload::frame, Workload::read}) {
                LabReport report;
                report.settings.workload = workload;
                report.settings.sizes = sizes;
                report.environment.glRenderer =
                    count == 19 ? std::string(120, 'R') + " <&> renderer" : "llvmpipe";
                report.environment.driverVariables = {{"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                      {"MESA_LOADER_DRIVER_OVERRIDE", "zink"}};
                for (const int size : sizes) {
                    report.floors.push_back({size, {0.1, 0.1, 0.1}, 5, 0.1, 4e10});
                    for (std::size_t i = 0; i < count; ++i) {
                        const std::string name = "strategy-" + std::to_string(i);
                        StrategyResult r = measured(name, size, 100.0 + static_cast<double>(i),
                                                    i % 5 != 4, i == 0 ? 0.1 : 2.0);
                        r.workload = workload;
                        r.bytesPerSecond = {2e9 * static_cast<double>(i + 1), 1e9, 9e10};
                        if (i % 7 == 6) {
                            r.supported = false;
                            r.missing = "GL_ARB_sync GL_ARB_buffer_storage GL_ARB_map_buffer_range";
                        }
                        report.results.push_back(r);
                    }
                }
                markWinners(report.results);
                const std::string svg = formatSvg(report);
                SCOPED_TRACE(std::to_string(sizes.size()) + " sizes, " + std::to_string(count) +
                             " strategies, " + std::string(workloadName(workload)));
                const std::size_t box = svg.find("viewBox=\"0 0 ");
                ASSERT_NE(box, std::string::npos);
                std::istringstream dimensions(svg.substr(box + 13));
                double width = 0;
                double height = 0;
                dimensions >> width >> height;
                const std::vector<SvgText> texts = textsOf(svg);
                ASSERT_FALSE(texts.empty());
                for (const SvgText& t : texts) {
                    const double extent = estimatedTextWidth(t.words, t.size);
                    const double left = t.endAnchored ? t.x - extent : t.x;
                    EXPECT_GE(left, 0.0) << t.words;
                    EXPECT_LE(left + extent, width) << t.words;
                    EXPECT_GE(t.y - t.size, 0.0) << t.words;
                    EXPECT_LE(t.y + 0.3 * t.size, height) << t.words;
                }
                EXPECT_EQ(svg.find("NaN"), std::string::npos);
                EXPECT_EQ(svg.find("nan"), std::string::npos);
                if (count == 19) {
                    EXPECT_NE(svg.find("unsupported: missing GL_ARB_sync"), std::string::npos);
                    EXPECT_NE(svg.find("check failed"), std::string::npos);
                }
                if (count > 1) {
                    EXPECT_NE(svg.find("tied"), std::string::npos);
                }
                EXPECT_NE(svg.find(" FPS  "), std::string::npos);
                EXPECT_NE(svg.find("Strip under each bar:"), std::string::npos);
            }
        }
    }
}

// Two clusters only where the frames really fall into two groups of some weight: a ring that
// waits in every other frame, or in a third of them; not noise around one value, nor a few
// slow frames.
TEST(LabStats, TwoClustersAreFoundWhereFramesFallIntoTwoGroups) {
    const auto frames = [](int fast, double fastMs, int slow, double slowMs) {
        std::vector<double> ms;
        for (int i = 0; i < fast + slow; ++i) {
            // A little spread in each group, so no two frames are equal.
            ms.push_back((i < fast ? fastMs : slowMs) * (1.0 + 0.01 * (i % 7)));
        }
        return ms;
    };
    const struct {
        const char* name;
        std::vector<double> ms;
        bool found;
        double slowShare;
    } cases[] = {
        {"every other frame waits", frames(50, 0.1, 50, 3.5), true, 0.5},
        {"a third of the frames wait", frames(70, 0.09, 30, 5.0), true, 0.3},
        {"one value with noise", frames(100, 1.0, 0, 0.0), false, 0.0},
        {"close groups", frames(50, 1.0, 50, 1.3), false, 0.0},
        {"a few slow frames", frames(96, 1.0, 4, 10.0), false, 0.0},
        {"too few frames", frames(2, 1.0, 1, 5.0), false, 0.0},
    };
    for (const auto& c : cases) {
        const TwoGroups groups = twoGroupsOf(c.ms);
        EXPECT_EQ(groups.found, c.found) << c.name;
        if (c.found) {
            EXPECT_NEAR(groups.highShare, c.slowShare, 1e-9) << c.name;
            EXPECT_LT(groups.lowMedian * CLUSTER_RATIO, groups.highMedian) << c.name;
        }
    }
}

namespace {

// A made-up recording: `runs` runs of `frames` frames, each frame 1000 ticks with a read and
// a wait stage and a worker thread's read, and a GPU read for the last frame of each run.
LabReport tracedReport(int runs, int frames) {
    LabReport report;
    report.results = {measured("pbo-2", 512, 100, true)};
    report.trace.reserve(static_cast<std::size_t>(runs * frames), 64);
    std::int64_t tick = 1'000'000;
    for (int run = 0; run < runs; ++run) {
        for (int frame = 1; frame <= frames; ++frame) {
            StageTimes times;
            times.add(Stage::read, tick + 10, tick + 100);
            times.add(Stage::wait, tick + 100, tick + 900);
            report.trace.add(0, run, frame,
                             frame == frames ? TraceFrame::gpuTimed : TraceFrame::measured, tick,
                             tick + 1000, times);
            if (frame == frames) {
                report.trace.addGpu(0, run, frame, tick + 200, tick + 700);
            }
            const StageSpan worker[] = {{Stage::read, tick + 300, tick + 400}};
            report.trace.addWorker(worker);
            tick += 1000;
        }
    }
    return report;
}

}  // namespace

// The trace is JSON with a slice per run, per frame and per stage, the GPU's reads on a track of
// their own; beyond its bound it is cut after a whole frame and says so.
TEST(LabTrace, SlicesPerRunFrameAndStageAndACutAfterAWholeFrame) {
    const LabReport report = tracedReport(2, 10);
    const TraceText whole = formatTrace(report, 64u << 20);
    JsonValue document;
    std::string fault;
    ASSERT_TRUE(readJson(whole.json, document, fault)) << fault;
    EXPECT_FALSE(whole.cut);
    EXPECT_EQ(whole.framesWritten, 20u);
    std::map<std::string, int> categories;
    std::set<double> tracks;
    for (const JsonValue& event : document.member("traceEvents")->items) {
        if (const JsonValue* category = event.member("cat"); category != nullptr) {
            ++categories[category->text];
            tracks.insert(event.member("tid")->number);
        }
    }
    EXPECT_EQ(categories["run"], 2);
    EXPECT_EQ(categories["frame"] + categories["gpu-timed"], 20);
    EXPECT_EQ(categories["stage"], 40);
    EXPECT_EQ(categories["gpu"], 2);
    EXPECT_EQ(categories["worker"], 20);
    EXPECT_EQ(tracks.size(), 3u) << "the main thread's track, the worker's and the GPU's";

    // A bound that holds about half: cut between frames, the last one whole, still JSON.
    const TraceText cut = formatTrace(report, whole.json.size() / 2);
    EXPECT_TRUE(cut.cut);
    EXPECT_LE(cut.json.size(), whole.json.size() / 2);
    EXPECT_GT(cut.framesWritten, 0u);
    EXPECT_LT(cut.framesWritten, 20u);
    ASSERT_TRUE(readJson(cut.json, document, fault)) << fault;
    int frames = 0;
    int stages = 0;
    for (const JsonValue& event : document.member("traceEvents")->items) {
        const JsonValue* category = event.member("cat");
        const std::string name = category != nullptr ? category->text : "";
        frames += name == "frame" || name == "gpu-timed" ? 1 : 0;
        stages += name == "stage" ? 1 : 0;
    }
    EXPECT_EQ(static_cast<std::size_t>(frames), cut.framesWritten);
    EXPECT_EQ(stages, 2 * frames) << "no frame without its stages";
    EXPECT_TRUE(document.member("otherData")->member("cut")->boolean);
}
