// Proves the lab's report formats on a made-up report: the CSV's header is the column list and
// every row has a field for each column, an unsupported strategy says what is missing and
// carries no figures, a strategy is the winner at its size only when its interval of the median
// lies above every other's among those that passed their check (else the leaders are tied), and
// a file that cannot be written leaves nothing behind.
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lab/report.h"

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
    r.fpsInterval = {fps - halfInterval, fps + halfInterval};
    r.readMs = r.waitMs = r.filterMs = {0.5, 0.4, 0.6};
    r.bytesPerSecond = {2e9, 1e9, 3e9};
    r.memcpyFraction = 0.1;
    r.ageMedian = 2;
    r.ageMax = 2;
    return r;
}

LabReport sampleReport() {
    LabReport report;
    report.environment.glRenderer = "test renderer, with a comma";
    report.floors = {{256, {0.01, 0.009, 0.011}, 5, 0.01, 2.6e10},
                     {512, {0.05, 0.04, 0.06}, 5, 0.05, 2e10}};
    // 256: pbo-3 leads beyond the noise. 512: direct leads pbo-2 inside it, texture is behind.
    report.results = {measured("direct", 256, 100, true), measured("pbo-2", 256, 150, false),
                      measured("pbo-3", 256, 120, true),  measured("direct", 512, 52, true),
                      measured("pbo-2", 512, 50, true),   measured("texture", 512, 40, true)};
    StrategyResult unsupported;
    unsupported.strategy = "persistent";
    unsupported.size = 512;
    unsupported.missing = "GL_ARB_sync GL_ARB_buffer_storage";
    report.results.push_back(unsupported);
    markWinners(report.results);
    return report;
}

std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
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
}

TEST(LabStats, TheMedianIntervalHoldsTheMedianAndNarrowsWithMoreSamples) {
    std::vector<double> few;
    std::vector<double> many;
    for (int i = 0; i < 4000; ++i) {
        const double value = 100.0 + static_cast<double>((i * 7919) % 81) - 40.0;
        (i < 40 ? few : many).push_back(value);
    }
    const Interval narrow = medianInterval(many);
    const Interval wide = medianInterval(few);
    EXPECT_LE(narrow.low, spreadOf(many).median);
    EXPECT_GE(narrow.high, spreadOf(many).median);
    EXPECT_LT(narrow.high - narrow.low, wide.high - wide.low);
    EXPECT_EQ(medianInterval(many).low, narrow.low) << "reproducible";
    EXPECT_TRUE(std::isnan(medianInterval(std::vector<double>{}).low));
}

TEST(LabReport, CsvHasTheColumnsAndAFieldForEachInEveryRow) {
    const LabReport report = sampleReport();
    std::istringstream csv(formatCsv(report));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(csvFields(line), resultColumns());
    int rows = 0;
    while (std::getline(csv, line)) {
        const std::vector<std::string> fields = csvFields(line);
        ASSERT_EQ(fields.size(), resultColumns().size()) << line;
        ++rows;
        if (fields[0] == "persistent") {
            EXPECT_EQ(fields[3], "false");
            EXPECT_EQ(fields[4], "GL_ARB_sync GL_ARB_buffer_storage");
            EXPECT_EQ(fields[5], "") << "no check without a run";
            EXPECT_EQ(fields[6], "") << "no figures without a run";
        } else if (fields[5] == "fail") {
            EXPECT_EQ(fields[6], "") << "no figures from a strategy that failed its check";
            EXPECT_NE(fields.back(), "");
        } else {
            EXPECT_EQ(fields[3], "true");
            EXPECT_EQ(fields[5], "pass");
            EXPECT_NE(fields[6], "");
        }
    }
    EXPECT_EQ(rows, 7);
}

TEST(LabReport, TableMarksTheWinnersAndSaysWhatIsMissingAndWhatFailed) {
    const std::string table = formatTable(sampleReport());
    EXPECT_NE(table.find("pbo-3 *"), std::string::npos) << table;
    EXPECT_NE(table.find("direct ="), std::string::npos) << table;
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
    std::filesystem::remove_all(directory);
    const std::string path = (directory / "results.json").string();
    std::string error;
    EXPECT_FALSE(canWrite(path, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(writeWholeFile(path, "{}", error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(directory));
}
