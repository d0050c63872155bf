// readback-lab compare on made-up results files: the common cells side by side with the ratio to
// the first file and the same winner rule as the lab; every bad input is one line naming the
// file and the fault, status 2, and no SVG written. The JSON reader under it refuses what is
// not JSON, with the place.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lab/compare.h"
#include "lab/json_reader.h"
#include "lab/report.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

class CompareFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name is part of the path, so two tests of this fixture running side by side
        // in separate processes do not delete each other's files.
        directory = fs::temp_directory_path() /
                    ("readback-lab-compare-" +
                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reached TearDown; an out.svg left from it would make the
        // "nothing written" checks fail. Removing a path that does not exist is no error.
        fs::remove_all(directory);
        fs::create_directories(directory);
    }
    // GoogleTest calls this after a failed ASSERT too, so an early return from a test leaves no
    // files.
    void TearDown() override { fs::remove_all(directory); }

    std::string write(const std::string& name, const std::string& text) {
        const std::string path = (directory / name).string();
        // Binary mode keeps the bytes as given on every platform. The stream is a temporary that
        // closes at the end of this statement, so the file is complete before its path is handed
        // out.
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
    // The arguments begin with the first file or option; neither the program's name nor the word
    // compare is among them.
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

namespace {

struct Row {
    const char* strategy;
    const char* api;
    double fps;  // 0: unsupported
};

// The lab's own JSON of one read-workload size, made by the lab's writer, as compare meets it.
std::string labJson(const std::vector<Row>& rows) {
    LabReport report;
    report.settings.workload = Workload::read;
    report.environment.glRenderer = "zink";
    for (const Row& row : rows) {
        StrategyResult r;
        r.strategy = row.strategy;
        r.api = row.api;
        r.size = 512;
        r.workload = Workload::read;
        r.supported = row.fps > 0;
        r.missing = r.supported ? "" : "what the device lacks";
        r.checkPassed = r.supported;
        r.fps = {row.fps, row.fps * 0.8, row.fps * 1.2};
        r.fpsPerRepetition = {row.fps - 1, row.fps, row.fps + 1};
        r.fpsInterval = {row.fps - 1, row.fps + 1};
        report.results.push_back(r);
    }
    return formatJson(report);
}

// The comparison's line of a cell: "512 read <strategy> <api> ...", or empty.
std::string lineOf(const std::string& out, const std::string& strategy, const std::string& api) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string size;
        std::string workload;
        std::string name;
        std::string named;
        words >> size >> workload >> name >> named;
        if (size == "512" && workload == "read" && name == strategy && named == api) {
            return line;
        }
    }
    return "";
}

}  // namespace

// Runs on zink hold GL rows beside Vulkan rows at one size: a cell is its strategy and its api
// at its size and workload, so the Vulkan rows line up with each other across the files and
// never with a GL row of a similar (or the same) name, each line and chart label says its api,
// and a file of this schema from before the lab read through Vulkan holds GL rows.
TEST_F(CompareFiles, GlAndVulkanRowsAtOneSizeLineUpByStrategyApiSizeAndWorkload) {
    const std::string a = write("a.json", labJson({{"direct", "gl", 100},
                                                   {"pbo-1", "gl", 80},
                                                   {"vk-copy", "vulkan", 300},
                                                   {"vk-ring-2", "vulkan", 400},
                                                   {"vk-uncached", "vulkan", 0}}));
    const std::string b = write("b.json", labJson({{"vk-ring-2", "vulkan", 200},
                                                   {"direct", "gl", 100},
                                                   {"vk-uncached", "vulkan", 0},
                                                   {"vk-copy", "vulkan", 600},
                                                   {"pbo-1", "gl", 40}}));
    const std::string svg = (directory / "compare.svg").string();
    const Outcome run = compare({a, b, "--svg", svg});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("2 files, 5 cells in common"), std::string::npos) << run.out;
    const struct {
        const char* strategy;
        const char* api;
        const char* ratio;  // B over A
    } expected[] = {
        {"direct", "gl", " 1.00"},
        {"pbo-1", "gl", " 0.50"},
        {"vk-copy", "vulkan", " 2.00"},
        {"vk-ring-2", "vulkan", " 0.50"},
        {"vk-uncached", "vulkan", "unsupported"},
    };
    for (const auto& cell : expected) {
        const std::string line = lineOf(run.out, cell.strategy, cell.api);
        EXPECT_NE(line.find(cell.ratio), std::string::npos)
            << cell.strategy << " " << cell.api << ": " << line << "\n"
            << run.out;
    }
    const std::string picture = readback::test::readText(svg);
    EXPECT_NE(picture.find("vk-copy (vulkan) 512 read"), std::string::npos);
    EXPECT_NE(picture.find("pbo-1 (gl) 512 read"), std::string::npos);

    // A GL row named as a Vulkan one, and the same name in both APIs in one file: distinct
    // cells, so only the rows of the same api meet. The older file's rows have no api: GL.
    const std::string c = write(
        "c.json",
        labJson({{"vk-copy", "gl", 50}, {"vk-ring-2", "gl", 50}, {"vk-ring-2", "vulkan", 800}}));
    std::string older = readback::test::readText(
        write("older.json", labJson({{"direct", "gl", 25}, {"vk-copy", "gl", 25}})));
    for (std::size_t at = older.find("\"api\": \"gl\", "); at != std::string::npos;
         at = older.find("\"api\": \"gl\", ")) {
        older.erase(at, std::string("\"api\": \"gl\", ").size());
    }
    ASSERT_EQ(older.find("\"api\""), std::string::npos);
    const std::string d = write("older.json", older);
    const Outcome withC = compare({a, c});
    ASSERT_EQ(withC.status, 0) << withC.err;
    EXPECT_NE(withC.out.find("2 files, 1 cells in common"), std::string::npos) << withC.out;
    EXPECT_NE(lineOf(withC.out, "vk-ring-2", "vulkan").find(" 2.00"), std::string::npos)
        << withC.out;
    EXPECT_EQ(lineOf(withC.out, "vk-copy", "vulkan"), "") << withC.out;
    const Outcome withOlder = compare({a, d});
    ASSERT_EQ(withOlder.status, 0) << withOlder.err;
    EXPECT_NE(withOlder.out.find("2 files, 1 cells in common"), std::string::npos) << withOlder.out;
    EXPECT_NE(lineOf(withOlder.out, "direct", "gl").find(" 0.25"), std::string::npos)
        << withOlder.out;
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
    const std::string fifo = (directory / "fifo.json").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: reading it would wait for good
    const std::string large = write("large.json", std::string((64 << 20) + 1, ' '));
    const auto cell = [](const std::string& fields) {
        return "{\"schema_version\": " + std::to_string(SCHEMA_VERSION) +
               ", \"results\": [{\"strategy\": \"direct\", "
               "\"workload\": \"frame\", \"supported\": true, \"check\": \"pass\", " +
               fields + "}]}";
    };
    const std::string hugeSize = write("huge.json", cell("\"size\": 1e300"));
    const std::string halfSize = write("half.json", cell("\"size\": 2.5"));
    const std::string negative = write("negative.json", cell("\"size\": 512, \"fps_median\": -3"));
    const std::string twice = write("twice.json", cell("\"size\": 512, \"size\": 256"));
    const std::string control =
        write("control.json", "{\"schema_version\": " + std::to_string(SCHEMA_VERSION) +
                                  ", \"results\": [{\"strategy\": "
                                  "\"di\\u001brect\", \"size\": 512, \"workload\": \"frame\"}]}");
    const std::string latin1 = write("latin1.json", cell("\"size\": 512, \"gpu\": \"caf\xe9\""));
    const std::string goodText = readback::test::readText(good);
    const std::size_t open = goodText.find('[') + 1;
    const std::string oneCell = goodText.substr(open, goodText.rfind(']') - open);
    const std::string repeated =
        write("repeated.json", goodText.substr(0, open) + oneCell + "," + oneCell + "]}");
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
        {{good, other}, other, "no strategy, api, size and workload in common with " + good},
        {{good, "--bogus", good}, "", "unknown option '--bogus'"},
        {{good, good, "--svg"}, "", "--svg wants a file name"},
        {{good, fifo}, fifo, "cannot read it: it is not a regular file"},
        {{good, "/dev/zero"}, "/dev/zero", "cannot read it: it is not a regular file"},
        {{good, large}, large, "cannot read it: larger than"},
        {{good, hugeSize}, hugeSize, "results[0] has a size out of range"},
        {{good, halfSize}, halfSize, "results[0] has a size out of range"},
        {{good, negative}, negative, "results[0]: fps_median is out of range"},
        {{good, twice}, twice, "a member name given twice"},
        {{good, latin1}, latin1, "invalid UTF-8 in a string"},
        {{good, control}, control, "results[0] has a control character in its strategy"},
        {{good, directoryPath + "/caf\xe9.json"}, "--svg: the input name", "is not UTF-8 text"},
        {{good, repeated}, repeated, "results[1] repeats the cell direct 512 frame"},
        {{good, good, "--svg", good}, "--svg " + good, "the same file as the input " + good},
        {{good, good, "--svg",
          directoryPath + "/../" + directory.filename().string() + "/good.json"},
         "--svg",
         "the same file as the input"},
        {{good, good, "--svg", "a.svg", "--svg", "b.svg"}, "", "--svg is given twice"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        const std::string svg = (directory / "out.svg").string();
        if (std::find(arguments.begin(), arguments.end(), "--svg") == arguments.end()) {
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
    EXPECT_EQ(readback::test::readText(good).rfind("{\"format\"", 0), 0u)
        << "an input replaced by the chart";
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
        {"", "unexpected end at byte 0"},
        {"{} {}", "text after the value at byte 3"},
        {"[1,]", "a value expected at byte 3"},
        {"{\"a\" 1}", "':' expected at byte 5"},
        {"01", "text after the value at byte 1"},
        {"1.", "digits expected after '.'"},
        {"\"a", "an unterminated string"},
        {"\"\\ud800\"", "an unpaired surrogate"},
        {"\"\\x\"", "an unknown escape"},
        {"1e999", "a number out of range"},
        {"nul", "a value expected at byte 0"},
        {"{\"a\": 1, \"a\": 2}", "a member name given twice at byte 9"},
        {"\"\xc0\xaf\"", "invalid UTF-8"},
        {"\"\xed\xa0\x80\"", "invalid UTF-8"},
        {"\"\xf4\x90\x80\x80\"", "invalid UTF-8"},
        {"\"\xe2\x82\"", "invalid UTF-8"},
    };
    for (const auto& [text, expected] : bad) {
        EXPECT_FALSE(readJson(text, document, fault)) << text;
        EXPECT_NE(fault.find(expected), std::string::npos) << text << ": " << fault;
    }
}
