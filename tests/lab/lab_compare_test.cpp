// readback-lab compare on made-up results files: the common cells side by side with the ratio to
// the first file and the same winner rule as the lab; every bad input is one line naming the
// file and the fault, status 2, and no SVG written. The JSON reader under it refuses what is
// not JSON, with the place.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lab/compare.h"
#include "lab/json_reader.h"
#include "lab/report.h"

namespace {

namespace fs = std::filesystem;

class CompareFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        directory = fs::temp_directory_path() /
                    ("readback-lab-compare-" +
                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(directory);
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }

    std::string write(const std::string& name, const std::string& text) {
        const std::string path = (directory / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A results file: cells of "strategy size fps half-interval" (half < 0: failed check).
    std::string results(const std::string& name, const std::string& renderer,
                        const std::vector<std::tuple<std::string, int, double, double>>& cells,
                        int schema = SCHEMA_VERSION) {
        std::string text =
            "{\"format\": \"readback-lab\", \"schema_version\": " + std::to_string(schema) +
            ", \"timestamp_utc\": \"2026-12-25T00:00:00Z\", \"environment\": "
            "{\"gl_renderer\": \"" +
            renderer + "\", \"gl_version\": \"4.5\"}, \"results\": [";
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto& [strategy, size, fps, half] = cells[i];
            text += std::string(i > 0 ? "," : "") + "{\"strategy\": \"" + strategy +
                    "\", \"size\": " + std::to_string(size) +
                    ", \"workload\": \"frame\", \"supported\": true, \"check\": \"" +
                    (half < 0 ? "fail" : "pass") + "\", \"fps_median\": " + std::to_string(fps) +
                    ", \"fps_p5\": " + std::to_string(fps * 0.8) +
                    ", \"fps_p95\": " + std::to_string(fps * 1.2) +
                    ", \"fps_ci_low\": " + std::to_string(fps - half) +
                    ", \"fps_ci_high\": " + std::to_string(fps + half) + "}";
        }
        return write(name, text + "]}");
    }

    struct Outcome {
        int status;
        std::string out;
        std::string err;
    };
    Outcome compare(const std::vector<std::string>& arguments) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = runCompare(arguments, out, err);
        return {status, out.str(), err.str()};
    }

    fs::path directory;
};

}  // namespace

TEST_F(CompareFiles, CommonCellsSideBySideWithRatiosWinnersAndTies) {
    const std::string a = results("a.json", "llvmpipe",
                                  {{"direct", 512, 100, 1},
                                   {"pbo-2", 512, 100, 1},
                                   {"thread", 512, 90, 1},
                                   {"only-in-a", 512, 10, 1}});
    const std::string b = results("b.json", "zink",
                                  {{"direct", 512, 50, 1},
                                   {"pbo-2", 512, 101, 1},
                                   {"thread", 512, 90, -1},
                                   {"only-in-a", 256, 10, 1}});
    const std::string c =
        results("c.json", "llvmpipe, 2 threads",
                {{"direct", 512, 25, 1}, {"pbo-2", 512, 60, 1}, {"thread", 512, 45, 1}});
    const std::string svg = (directory / "compare.svg").string();
    const Outcome run = compare({a, b, c, "--svg", svg});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("3 files, 3 cells in common"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("only-in-a"), std::string::npos) << "not in every file";
    std::istringstream lines(run.out);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) {
        if (line.rfind("512 ", 0) == 0) {
            rows.push_back(line);
        }
    }
    ASSERT_EQ(rows.size(), 3u) << run.out;
    // direct: A leads beyond the noise; B and C at half and a quarter of it.
    EXPECT_NE(rows[0].find("100.0 [99.0 .. 101.0] *"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("50.0 [49.0 .. 51.0] 0.50"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find(" 0.25"), std::string::npos) << rows[0];
    // pbo-2: B's lead of one frame per second lies inside the spread: not established.
    EXPECT_NE(rows[1].find("100.0 [99.0 .. 101.0] ="), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find("1.01 ="), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find("lead not established"), std::string::npos) << rows[1];
    EXPECT_EQ(rows[0].find("not established"), std::string::npos) << rows[0];
    // thread: B failed its check and has no figures; A wins over C.
    EXPECT_NE(rows[2].find("check failed"), std::string::npos) << rows[2];
    EXPECT_NE(rows[2].find("90.0 [89.0 .. 91.0] *"), std::string::npos) << rows[2];

    std::ifstream chart(svg);
    const std::string picture((std::istreambuf_iterator<char>(chart)), {});
    EXPECT_EQ(picture.rfind("<svg", 0), 0u);
    EXPECT_NE(picture.find("pbo-2 512 frame"), std::string::npos);
    EXPECT_NE(picture.find("x A 0.50"), std::string::npos) << "bars are ratios to A";
}

TEST_F(CompareFiles, BadInputIsOneLineNamingTheFileAndTheFaultAndWritesNothing) {
    const std::string good = results("good.json", "llvmpipe", {{"direct", 512, 100, 1}});
    const std::string other = results("other.json", "zink", {{"pbo-2", 256, 100, 1}});
    const std::string old = results("old.json", "llvmpipe", {{"direct", 512, 100, 1}}, 1);
    const std::string none =
        write("none.json", "{\"format\": \"readback-lab/1\", \"results\": []}");
    const std::string broken = write("broken.json", "{\"schema_version\": 2, \"results\": [");
    const std::string notJson = write("notes.json", "size,strategy\n512,direct\n");
    const std::string empty = write("empty.json", "");
    const std::string nested = write("deep.json", std::string(100000, '['));
    const std::string directoryPath = directory.string();
    const std::string missing = (directory / "missing.json").string();
    const struct {
        std::vector<std::string> arguments;
        std::string named;
        std::string fault;
    } cases[] = {
        {{}, "", "no results files given"},
        {{good}, "", "one results file is no comparison"},
        {{good, missing}, missing, "cannot read it"},
        {{good, directoryPath}, directoryPath, "cannot read it"},
        {{good, broken}, broken, "not valid JSON"},
        {{good, notJson}, notJson, "not valid JSON"},
        {{good, empty}, empty, "not valid JSON: unexpected end at byte 0"},
        {{good, nested}, nested, "nesting too deep"},
        {{good, old},
         old,
         "schema_version 1; this readback-lab reads " + std::to_string(SCHEMA_VERSION)},
        {{good, none}, none, "no schema_version"},
        {{good, other}, other, "no strategy, size and workload in common with " + good},
        {{good, "--bogus", good}, "", "unknown option '--bogus'"},
        {{good, good, "--svg"}, "", "--svg wants a file name"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        const std::string svg = (directory / "out.svg").string();
        if (arguments.empty() || arguments.back() != "--svg") {
            arguments.insert(arguments.end(), {"--svg", svg});
        }
        const Outcome run = compare(arguments);
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("readback-lab: compare: " + c.named, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.fault), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(fs::exists(svg)) << "nothing written";
    }
}

TEST(LabJson, ReadsWhatTheLabWritesAndRefusesWhatIsNotJsonWithThePlace) {
    JsonValue document;
    std::string fault;
    ASSERT_TRUE(readJson(R"( {"a": [1, -2.5e3, true, false, null], "b": "x\"\u00e9\ud83d\ude00"} )",
                         document, fault))
        << fault;
    ASSERT_NE(document.member("a"), nullptr);
    EXPECT_EQ(document.member("a")->items.size(), 5u);
    EXPECT_EQ(document.member("a")->items[1].number, -2500.0);
    EXPECT_TRUE(document.member("a")->items[2].boolean);
    EXPECT_FALSE(document.member("a")->items[3].boolean);
    EXPECT_EQ(document.member("b")->text, "x\"\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(document.member("c"), nullptr);

    const std::pair<const char*, const char*> bad[] = {
        {"", "unexpected end at byte 0"},         {"{} {}", "text after the value at byte 3"},
        {"[1,]", "a value expected at byte 3"},   {"{\"a\" 1}", "':' expected at byte 5"},
        {"01", "text after the value at byte 1"}, {"1.", "digits expected after '.'"},
        {"\"a", "an unterminated string"},        {"\"\\ud800\"", "an unpaired surrogate"},
        {"\"\\x\"", "an unknown escape"},         {"1e999", "a number out of range"},
        {"nul", "a value expected at byte 0"},
    };
    for (const auto& [text, expected] : bad) {
        EXPECT_FALSE(readJson(text, document, fault)) << text;
        EXPECT_NE(fault.find(expected), std::string::npos) << text << ": " << fault;
    }
}
