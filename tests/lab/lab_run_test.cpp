// Proves readback-lab end to end on the real driver: every strategy runs in both workloads,
// passes its correctness check and has a result row with every field, in JSON and CSV files
// that parse and agree, beside an SVG chart; strategies whose extensions are hidden are
// reported as unsupported by name while the others still run; bad options and unwritable
// outputs end with status 2 and write no file; --help, --version and --list answer at once;
// lost standard output ends with status 2, as does an output that fails at the end, closed
// descriptors do not hang it, and a signal ends it as the signal leaving no file. Built twice:
// on a window under GLX, and through EGL with no X server at all (no DISPLAY in the lab's
// environment), where a missing EGL, a device that does not exist and a GLX run without a
// display are refused. Small frame counts: no timing is judged.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "lab/catalogue.h"
#include "lab/report.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"

using namespace readback::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The path is compiled in through READBACK_LAB_PATH, so the tests start exactly that executable
// and do not search PATH.
const std::string LAB = READBACK_LAB_PATH;
// "glx" or "egl": the --platform of every run that does not name one. One executable serves
// both: CTest runs its tests once as they are and once, named Egl.*, with
// READBACK_LAB_TEST_PLATFORM=egl (tests/lab/CMakeLists.txt).
const std::string PLATFORM = [] {
    // getenv gives null for an unset variable, so the null test has to come before the string_view
    // is built. A value other than exactly "egl", the empty string included, selects glx.
    const char* named = std::getenv("READBACK_LAB_TEST_PLATFORM");
    return std::string(named != nullptr && std::string_view(named) == "egl" ? "egl" : "glx");
}();
// It reads PLATFORM, so it must stay below it: namespace-scope objects in one source file are
// initialised in the order they are defined.
const bool EGL = PLATFORM == "egl";

// A JSON value, parsed independently of the lab's writer.
struct Json {
    // The first alternative is what a default-made Json holds, so `Json document;` starts as null.
    // The variant holds one kind at a time, and std::get for another kind throws
    // std::bad_variant_access, which ends the test that asked for it.
    std::variant<std::nullptr_t, bool, double, std::string, std::vector<Json>,
                 std::map<std::string, Json>>
        value;

    bool isNull() const { return std::holds_alternative<std::nullptr_t>(value); }
    const std::map<std::string, Json>& object() const {
        return std::get<std::map<std::string, Json>>(value);
    }
    const std::vector<Json>& array() const { return std::get<std::vector<Json>>(value); }
    // at() throws std::out_of_range for an absent key, so a missing member fails the test instead
    // of reading as null. Tests that want a readable failure check object().count() first.
    const Json& operator[](const std::string& key) const { return object().at(key); }
};

// A recursive-descent parser with one cursor, i. Each parse function starts at i, moves it just
// past what it consumed and leaves the text after it to its caller, so nested arrays and objects
// need no other shared state.
class JsonParser {
  public:
    explicit JsonParser(const std::string& text) : s(text) {}

    // Throws std::runtime_error on anything that is not one whole JSON value.
    Json parseDocument() {
        // One value may be followed by white space and nothing else. For "1 2" the value ends at
        // offset 1, the space is skipped, and the parser fails with "text after the value at
        // offset 2".
        Json v = parseValue();
        skipSpace();
        if (i != s.size()) {
            fail("text after the value");
        }
        return v;
    }

  private:
    // Marked noreturn because callers go on as if the bad case were gone: parseValue reads s[i]
    // right after its end-of-text check. The offset reported is where the cursor stood, not where
    // the enclosing value began.
    [[noreturn]] void fail(const std::string& why) {
        throw std::runtime_error(why + " at offset " + std::to_string(i));
    }
    void skipSpace() {
        // The cast is needed because std::isspace is undefined for negative values, which a plain
        // char may have for bytes above 127.
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
    }
    // Moves the cursor only on a match, so a caller can try one word after another from the same
    // place. At the end of the text the compared part is empty, which matches no word, so no
    // separate bounds check is needed.
    bool take(const std::string& word) {
        if (s.compare(i, word.size(), word) == 0) {
            i += word.size();
            return true;
        }
        return false;
    }
    Json parseValue() {
        skipSpace();
        if (i >= s.size()) {
            fail("end of text");
        }
        // Nothing here checks that the word ends. "nullx" is still rejected, because whoever asked
        // for the value then finds x where a comma, a closing bracket or the end of the text must
        // be.
        if (take("null")) {
            return {nullptr};
        }
        if (take("true")) {
            return {true};
        }
        if (take("false")) {
            return {false};
        }
        if (s[i] == '"') {
            return {parseString()};
        }
        if (s[i] == '[') {
            ++i;
            std::vector<Json> items;
            skipSpace();
            // The empty array is settled before the loop, because the loop demands a value first.
            // That is also why "[1,]" is refused: after the comma, parseValue meets the bracket
            // and fails with "value expected".
            if (take("]")) {
                return {items};
            }
            while (true) {
                items.push_back(parseValue());
                skipSpace();
                if (take("]")) {
                    return {items};
                }
                if (!take(",")) {
                    fail("',' or ']' expected");
                }
            }
        }
        if (s[i] == '{') {
            ++i;
            std::map<std::string, Json> members;
            skipSpace();
            if (take("}")) {
                return {members};
            }
            while (true) {
                skipSpace();
                // Checked on each pass, so a trailing comma, as in {"a":1,}, fails here. It also
                // meets parseString's precondition that the cursor stands on an opening quote.
                if (i >= s.size() || s[i] != '"') {
                    fail("member name expected");
                }
                std::string key = parseString();
                skipSpace();
                if (!take(":")) {
                    fail("':' expected");
                }
                // A repeated name keeps its last value. The map sorts by name, so the order of
                // members in the file is lost and no test can check it through this type.
                members[key] = parseValue();
                skipSpace();
                if (take("}")) {
                    return {members};
                }
                if (!take(",")) {
                    fail("',' or '}' expected");
                }
            }
        }
        // Whatever matched no earlier case must be a number. stod reports how many characters it
        // used: for "12.5,7" that is 4, which leaves the cursor on the comma.
        std::size_t used = 0;
        double number = 0.0;
        try {
            number = std::stod(s.substr(i), &used);
        } catch (const std::exception&) {
            fail("value expected");
        }
        i += used;
        return {number};
    }
    std::string parseString() {
        // Steps over the opening quote, which the caller has already seen.
        ++i;
        std::string out;
        while (i < s.size() && s[i] != '"') {
            if (s[i] == '\\' && i + 1 < s.size()) {
                ++i;
                const char c = s[i];
                out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
                if (c == 'u') {
                    out.pop_back();
                    out += static_cast<char>(std::stoi(s.substr(i + 1, 4), nullptr, 16));
                    i += 4;
                }
            } else {
                out += s[i];
            }
            ++i;
        }
        // The loop ends at a closing quote or at the end of the text; taking the quote tells the
        // two apart.
        if (!take("\"")) {
            fail("unterminated string");
        }
        return out;
    }

    // A reference, so the text must outlive the parser. The tests pass a temporary and parse in
    // the same expression, which keeps it alive long enough; a named parser built from a temporary
    // would be left dangling.
    const std::string& s;
    std::size_t i = 0;
};

// Splits one CSV line, so a quoted field must not contain a line break. Starting with one empty
// field makes the count always one more than the unquoted commas. For example, a,"b,""c""" gives
// two fields: a, and b,"c".
std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t k = 0; k < line.size(); ++k) {
        if (line[k] == '"') {
            // Inside quotes, two quotes in a row are one literal quote and both are consumed. A
            // single one opens or closes the quoting and is not part of the field.
            if (quoted && k + 1 < line.size() && line[k + 1] == '"') {
                fields.back() += '"';
                ++k;
            } else {
                quoted = !quoted;
            }
        } else if (line[k] == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += line[k];
        }
    }
    return fields;
}

// The CSV field a JSON value is written as.
std::string asCsv(const Json& v) {
    if (v.isNull()) {
        return "";
    }
    if (const bool* b = std::get_if<bool>(&v.value)) {
        return *b ? "true" : "false";
    }
    if (const std::string* text = std::get_if<std::string>(&v.value)) {
        return *text;
    }
    // Numbers are not turned into text, since two spellings of one value may differ; callers
    // compare them as doubles. Arrays and objects end here as well, so asCsv must not be used to
    // compare those.
    return "(number)";
}

// Each row of a results document as "<supported> <missing> <check>", by strategy.
std::map<std::string, std::string> outcomes(const Json& document) {
    std::map<std::string, std::string> outcome;
    for (const Json& result : document["results"].array()) {
        outcome[asCsv(result["strategy"])] = asCsv(result["supported"]) + " " +
                                             asCsv(result["missing"]) + " " +
                                             asCsv(result["check"]);
    }
    return outcome;
}

struct LabRun {
    ExitResult exit;
    std::string out;
    std::string err;
};

// Runs the lab to its end and returns how it ended and what it printed. The options come by value
// and their arguments are overwritten, so callers use them for the environment and pass arguments
// through the first parameter.
LabRun runLab(const std::vector<std::string>& arguments, RunOptions options = {}) {
    options.arguments = arguments;
    // compare reads files and opens no context: it takes no platform.
    const bool compare = !arguments.empty() && arguments.front() == "compare";
    // A test that names a platform itself keeps it, which is how the refusal of other platforms
    // can be tested. Only the exact word "--platform" is looked for, not the form with an equals
    // sign.
    if (!compare &&
        std::find(arguments.begin(), arguments.end(), "--platform") == arguments.end()) {
        options.arguments.insert(options.arguments.begin(), {"--platform", PLATFORM});
    }
    // Without DISPLAY the lab cannot pick up the X server of the developer's own session, which
    // would hide a hidden need for one.
    if (EGL) {
        options.unsetEnvironment.emplace_back("DISPLAY");
    }
    options.stdoutIsTerminal = false;
    ProgramRun run(LAB, options);
    auto exit = run.waitExit(240s);
    // A run still going after 240 seconds is killed, so a hang costs one test and not the whole
    // suite. The text it printed is still returned, and the killed run does not count as a normal
    // exit.
    if (!exit) {
        run.terminate(SIGKILL);
        exit = run.waitExit(10s);
    }
    return {exit.value_or(ExitResult{}), run.stdoutText(), run.stderrText()};
}

}  // namespace

class LabWorkload : public ::testing::TestWithParam<const char*> {};

TEST_P(LabWorkload, EveryStrategyPassesItsCheckAndTheFilesAgree) {
    ScratchDir scratch;
    const std::string json = scratch.file("lab.json");
    const std::string csv = scratch.file("lab.csv");
    const std::string svg = scratch.file("lab.svg");
    const std::string trace = scratch.file("lab.trace.json");
    const LabRun run =
        runLab({"--workload", GetParam(), "--sizes", "256,512", "--frames", "6", "--warmup", "2",
                "--repeats", "2", "--json", json, "--csv", csv, "--svg", svg, "--trace", trace});
    ASSERT_TRUE(run.exit.exited) << run.err;
    EXPECT_EQ(run.exit.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("runs done"), std::string::npos) << "progress on stderr: " << run.err;

    Json document;
    ASSERT_NO_THROW(document = JsonParser(readText(json)).parseDocument()) << readText(json);
    const Json& environment = document["environment"];
    for (const char* key : {"gl_vendor",
                            "gl_renderer",
                            "gl_version",
                            "extensions",
                            "cpu_model",
                            "cpu_id",
                            "cpu_cores",
                            "memory_bytes",
                            "kernel",
                            "driver_variables",
                            "preferred_read",
                            "LP_NUM_THREADS",
                            "vblank_mode",
                            "swap_control_available",
                            "swap_control_used",
                            "version",
                            "revision",
                            "load_average_start",
                            "load_average_end",
                            "cpu_governor"}) {
        EXPECT_TRUE(environment.object().count(key)) << key;
    }
    // Which platform, and a frame workload with no window is named so that it cannot be taken
    // for a windowed one.
    EXPECT_EQ(asCsv(environment["platform"]), PLATFORM);
    EXPECT_EQ(asCsv(environment["windowed"]), EGL ? "false" : "true");
    const std::string workload =
        std::string(GetParam()) + (EGL && std::string(GetParam()) == "frame" ? "-windowless" : "");
    EXPECT_EQ(asCsv(document["settings"]["workload"]), workload);
    EXPECT_NE(run.out.find("workload " + workload + ","), std::string::npos) << run.out;
    EXPECT_EQ(std::get<double>(document["schema_version"].value), SCHEMA_VERSION);
    // Linux has a load average; the governor may be absent in a container (then null).
    EXPECT_EQ(environment["load_average_start"].array().size(), 3u);
    EXPECT_EQ(asCsv(document["timestamp_utc"]).size(), 20u) << asCsv(document["timestamp_utc"]);
    EXPECT_EQ(asCsv(document["command_line"].array().back()), trace);
    // The test display's driver choice is recorded, whichever driver the run is on
    // (tools/driver.sh): the variables the lab inherited from this test.
    std::vector<std::string> driverFacts;
    for (const char* variable : {"GALLIUM_DRIVER", "MESA_LOADER_DRIVER_OVERRIDE"}) {
        const char* value = std::getenv(variable);
        EXPECT_EQ(asCsv(environment["driver_variables"][variable]), value != nullptr ? value : "")
            << variable;
        if (value != nullptr) {
            driverFacts.push_back(std::string(variable) + "=" + value);
        }
    }
    const Json& settings = document["settings"];
    for (const char* key : {"workload", "sizes", "strategies", "frames", "warmup", "repeats",
                            "check_frames", "memcpy_passes", "winner_rule"}) {
        EXPECT_TRUE(settings.object().count(key)) << key;
    }
    EXPECT_EQ(settings["sizes"].array().size(), 2u);
    const std::vector<Json>& results = document["results"].array();
    ASSERT_EQ(results.size(), strategyCatalogue().size() * 2);
    // Every row is supported on the test drivers but the one that needs a second kind of
    // host-visible Vulkan memory, which lavapipe, with one, lacks by name.
    // lavapipe's one kind of host-visible memory and its one queue.
    const auto mayLack = [](const Json& result) {
        const std::string missing = asCsv(result["missing"]);
        return asCsv(result["api"]) == "vulkan" &&
               (missing.find("not cached") != std::string::npos ||
                missing.find("a second Vulkan queue") != std::string::npos);
    };
    // Every repetition and size ran every supported strategy once, in an order of its own.
    const std::vector<Json>& order = document["order"].array();
    ASSERT_EQ(order.size(), 4u);
    for (const Json& ran : order) {
        std::vector<std::string> names;
        for (const Json& name : ran["strategies"].array()) {
            names.push_back(asCsv(name));
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> all;
        for (std::size_t r = 0; r < strategyCatalogue().size(); ++r) {
            if (asCsv(results[r]["supported"]) == "true") {
                all.push_back(asCsv(results[r]["strategy"]));
            }
        }
        std::sort(all.begin(), all.end());
        EXPECT_EQ(names, all);
    }

    std::istringstream csvLines(readText(csv));
    std::string line;
    std::string facts;
    while (std::getline(csvLines, line) && line.rfind("# ", 0) == 0) {
        facts += line + "\n";
    }
    EXPECT_NE(facts.find("# readback-lab schema_version: " + std::to_string(SCHEMA_VERSION) + "\n"),
              std::string::npos)
        << facts;
    EXPECT_NE(facts.find("# load_average_start: "), std::string::npos) << facts;
    EXPECT_NE(facts.find("# order: 1/"), std::string::npos) << facts;
    EXPECT_NE(facts.find("# command_line: "), std::string::npos) << facts;
    for (const std::string& fact : driverFacts) {
        EXPECT_NE(facts.find(fact), std::string::npos) << facts;
    }
    const std::vector<std::string> header = csvFields(line);
    EXPECT_EQ(header, resultColumns());
    std::size_t row = 0;
    while (std::getline(csvLines, line)) {
        ASSERT_LT(row, results.size());
        const Json& result = results[row++];
        const std::vector<std::string> fields = csvFields(line);
        ASSERT_EQ(fields.size(), header.size()) << line;
        const std::string name = asCsv(result["strategy"]);
        SCOPED_TRACE(name + " at " + asCsv(result["size"]));
        EXPECT_EQ(asCsv(result["api"]), findStrategy(name)->api);
        const bool supported = asCsv(result["supported"]) == "true";
        if (!supported) {
            EXPECT_TRUE(mayLack(result)) << asCsv(result["missing"]);
        } else {
            EXPECT_EQ(asCsv(result["check"]), "pass") << asCsv(result["check_note"]);
        }
        EXPECT_EQ(asCsv(result["workload"]), workload);
        for (std::size_t c = 0; c < header.size(); ++c) {
            ASSERT_TRUE(result.object().count(header[c])) << header[c];
            const Json& value = result[header[c]];
            if (const double* number = std::get_if<double>(&value.value)) {
                EXPECT_NEAR(std::stod(fields[c]), *number, std::abs(*number) * 1e-9 + 1e-12)
                    << header[c];
            } else {
                EXPECT_EQ(fields[c], asCsv(value)) << header[c];
            }
        }
        if (!supported) {
            continue;
        }
        for (const char* figure :
             {"fps_median", "fps_p5", "fps_p95", "fps_mean", "frame_ms_mean", "read_ms_median",
              "wait_ms_median", "filter_ms_median", "bytes_per_second", "memcpy_fraction",
              "age_frames", "fps_ci_low", "fps_ci_high", "waited_share", "cpu_ms_per_frame",
              "main_thread_cpu_ms_per_frame", "page_faults_per_frame",
              "context_switches_per_frame"}) {
            EXPECT_TRUE(std::holds_alternative<double>(result[figure].value)) << figure;
        }
        // One clock: the stages' means add up to the mean iteration, and the headline's rate
        // and throughput are that iteration's.
        double staged = 0.0;
        for (const char* stage : {"draw", "read", "wait", "map", "filter", "present", "other"}) {
            staged += std::get<double>(result[std::string(stage) + "_ms_mean"].value);
        }
        const double frameMs = std::get<double>(result["frame_ms_mean"].value);
        EXPECT_NEAR(staged, frameMs, frameMs * 1e-3);
        EXPECT_NEAR(std::get<double>(result["fps_mean"].value) * frameMs, 1000.0, 1e-2);
        const double size = std::get<double>(result["size"].value);
        EXPECT_NEAR(std::get<double>(result["bytes_per_second"].value),
                    size * size * 4 * std::get<double>(result["fps_mean"].value),
                    size * size * 4 * std::get<double>(result["fps_mean"].value) * 1e-3);
        EXPECT_EQ(result["fps_per_repetition"].array().size(), 2u);
        // The headline figure is the loop's rate (the repetitions' median), never a median frame,
        // which a ring's two clusters of frames can put far above it.
        const auto& perRepetition = result["fps_per_repetition"].array();
        EXPECT_NEAR(
            std::get<double>(result["fps_median"].value),
            (std::get<double>(perRepetition[0].value) + std::get<double>(perRepetition[1].value)) /
                2.0,
            // The files write six significant digits.
            2e-5 * std::get<double>(result["fps_median"].value));
        EXPECT_TRUE(std::holds_alternative<double>(result["frame_fps_median"].value));
    }
    EXPECT_EQ(row, results.size());

    // The timeline: every frame of every strategy's run at every size and repetition, each with
    // its arguments, its stages inside it.
    Json timeline;
    ASSERT_NO_THROW(timeline = JsonParser(readText(trace)).parseDocument());
    std::map<std::string, int> framesOf;
    int stages = 0;
    int workerStages = 0;
    std::vector<std::pair<double, double>> frameSpans;
    for (const Json& event : timeline["traceEvents"].array()) {
        const std::string category = event.object().count("cat") ? asCsv(event["cat"]) : "";
        // The GPU-timed frames after the measured ones (never on llvmpipe) have their stages
        // too, but are not counted: how many there are is the driver's.
        if (category == "frame" || category == "warm-up" || category == "gpu-timed") {
            const Json& args = event["args"];
            framesOf[asCsv(args["strategy"])] += category == "gpu-timed" ? 0 : 1;
            EXPECT_TRUE(std::holds_alternative<double>(args["size"].value));
            EXPECT_TRUE(std::holds_alternative<double>(args["repetition"].value));
            frameSpans.emplace_back(
                std::get<double>(event["ts"].value),
                std::get<double>(event["ts"].value) + std::get<double>(event["dur"].value));
        } else if (category == "worker") {
            ++workerStages;
            EXPECT_EQ(std::get<double>(event["tid"].value), 3.0) << "the thread's own track";
        } else if (category == "stage") {
            ++stages;
            const double at = std::get<double>(event["ts"].value);
            EXPECT_TRUE(std::any_of(frameSpans.begin(), frameSpans.end(), [&](const auto& f) {
                return at >= f.first && at <= f.second;
            })) << "a stage outside its frame";
        }
    }
    std::size_t supportedRows = 0;
    for (std::size_t r = 0; r < strategyCatalogue().size(); ++r) {
        supportedRows += asCsv(results[r]["supported"]) == "true" ? 1 : 0;
    }
    EXPECT_EQ(framesOf.size(), supportedRows);
    for (const auto& [name, frames] : framesOf) {
        EXPECT_EQ(frames, 2 * 2 * (2 + 6)) << name;
    }
    EXPECT_GT(stages, static_cast<int>(frameSpans.size()));
    EXPECT_GT(workerStages, 0) << "the thread strategy's readback thread";
    EXPECT_EQ(asCsv(timeline["otherData"]["cut"]), "false");

    const std::string chart = readText(svg);
    EXPECT_EQ(chart.rfind("<svg", 0), 0u);
    EXPECT_NE(chart.find("</svg>"), std::string::npos);
    EXPECT_NE(chart.find("512 x 512"), std::string::npos);
    EXPECT_NE(chart.find("memcpy "), std::string::npos);
    EXPECT_EQ(directoryEntries(scratch.path()).size(), 4u) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Lab, LabWorkload, ::testing::Values("frame", "read"));

TEST(Lab, HiddenExtensionsMakeTheirStrategiesUnsupportedByNameAndTheRestStillRun) {
    RunOptions options;
    options.environment = {{"MESA_EXTENSION_OVERRIDE", "-GL_ARB_sync -GL_ARB_buffer_storage"}};
    const LabRun list = runLab({"--list"}, options);
    ASSERT_TRUE(list.exit.exited && list.exit.status == 0) << list.err;
    EXPECT_NE(list.out.find("persistent    unsupported  missing GL_ARB_sync GL_ARB_buffer_storage"),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("pbo-fence     unsupported  missing GL_ARB_sync"), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("pbo-2         supported"), std::string::npos) << list.out;

    ScratchDir scratch;
    const std::string json = scratch.file("lab.json");
    const LabRun run =
        runLab({"--strategies", "direct,direct-bgra,persistent,pbo-fence", "--sizes", "256",
                "--frames", "4", "--warmup", "1", "--repeats", "1", "--json", json},
               options);
    ASSERT_TRUE(run.exit.exited) << run.err;
    EXPECT_EQ(run.exit.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(
                  "persistent     gl      unsupported: missing GL_ARB_sync GL_ARB_buffer_storage"),
              std::string::npos)
        << run.out;
    const Json document = JsonParser(readText(json)).parseDocument();
    std::map<std::string, std::string> outcome = outcomes(document);
    EXPECT_EQ(outcome["direct"], "true  pass");
    EXPECT_EQ(outcome["direct-bgra"], "true  pass");
    EXPECT_EQ(outcome["pbo-fence"], "false GL_ARB_sync ");
    EXPECT_EQ(outcome["persistent"], "false GL_ARB_sync GL_ARB_buffer_storage ");
    EXPECT_EQ(asCsv(document["environment"]["extensions"]["GL_ARB_buffer_storage"]), "false");
}

// A loader that will not load (an empty libvulkan.so.1 found first on the library path): the
// Vulkan rows are unsupported, the line names the file and why, and the GL rows run as ever.
TEST(Lab, AVulkanLoaderThatWillNotLoadLeavesTheVulkanRowsUnsupportedByNameAndGlRuns) {
    if (const char* driver = std::getenv("MESA_LOADER_DRIVER_OVERRIDE");
        driver != nullptr && std::string(driver) == "zink") {
        GTEST_SKIP() << "zink itself needs the Vulkan loader";
    }
    ScratchDir scratch;
    writeFile(scratch.file("libvulkan.so.1"), {});
    const char* path = std::getenv("LD_LIBRARY_PATH");
    RunOptions options;
    options.environment = {
        {"LD_LIBRARY_PATH",
         scratch.path().string() + (path != nullptr ? ":" + std::string(path) : "")}};
    const std::string json = scratch.file("lab.json");
    const LabRun run = runLab({"--strategies", "direct,vk-copy", "--sizes", "256", "--frames", "4",
                               "--warmup", "1", "--repeats", "1", "--json", json},
                              options);
    ASSERT_TRUE(run.exit.exited) << run.err;
    EXPECT_EQ(run.exit.status, 0) << run.out << run.err;
    const Json document = JsonParser(readText(json)).parseDocument();
    std::map<std::string, std::string> outcome = outcomes(document);
    EXPECT_EQ(outcome["direct"], "true  pass");
    // A build with no Vulkan back end says so in the same words' place.
    EXPECT_EQ(outcome["vk-copy"].rfind("false no Vulkan loader (", 0), 0u) << outcome["vk-copy"];
    if (outcome["vk-copy"].find("no Vulkan back end") == std::string::npos) {
        EXPECT_NE(outcome["vk-copy"].find("libvulkan.so.1: " + scratch.file("libvulkan.so.1")),
                  std::string::npos)
            << outcome["vk-copy"];
    }
}

TEST(Lab, AnOlderContextMakesTheStrategiesOfNewerVersionsUnsupportedByVersion) {
    RunOptions options;
    // Mesa reports this OpenGL version instead of its own. The two supported lines below show that
    // the lower version removes just the strategies that need more.
    options.environment = {{"MESA_GL_VERSION_OVERRIDE", "3.0"}};
    const LabRun list = runLab({"--list"}, options);
    ASSERT_TRUE(list.exit.exited && list.exit.status == 0) << list.err;
    for (const char* line : {"texture-dsa   unsupported  missing OpenGL 4.5",
                             "readn         unsupported  missing OpenGL 4.5",
                             "pbo-copy      unsupported  missing OpenGL 3.1",
                             "ranged-fence  supported", "thread        supported"}) {
        EXPECT_NE(list.out.find(line), std::string::npos) << line << "\n" << list.out;
    }
}

TEST(Lab, CompareLinesUpTheCellsOfRunsOnDifferentDriverSettings) {
    ScratchDir scratch;
    std::vector<std::string> files;
    // LP_NUM_THREADS sets the number of rendering threads of llvmpipe, Mesa's software driver.
    // Each setting writes a file of its own, so that compare has three runs with the same cells.
    for (const char* threads : {"1", "2", "4"}) {
        RunOptions options;
        options.environment = {{"LP_NUM_THREADS", threads}};
        files.push_back(scratch.file(std::string("lab-") + threads + ".json"));
        const LabRun run = runLab({"--strategies", "direct,pbo-2", "--sizes", "256", "--frames",
                                   "6", "--warmup", "1", "--repeats", "1", "--json", files.back()},
                                  options);
        ASSERT_TRUE(run.exit.exited && run.exit.status == 0) << run.err;
    }
    const std::string svg = scratch.file("compare.svg");
    const LabRun compared = runLab({"compare", files[0], files[1], files[2], "--svg", svg});
    ASSERT_TRUE(compared.exit.exited);
    EXPECT_EQ(compared.exit.status, 0) << compared.err;
    // Two strategies at one size in one workload make two cells, present in all three files.
    EXPECT_NE(compared.out.find("3 files, 2 cells in common"), std::string::npos) << compared.out;
    // The text also matches when the workload is recorded as "frame-windowless", so one check
    // serves both platforms.
    EXPECT_NE(readText(svg).find("pbo-2 256 frame"), std::string::npos);

    // The first file is readable and the second was never made, so the refusal must come from the
    // missing one.
    const LabRun refused = runLab({"compare", files[0], scratch.file("missing.json")});
    ASSERT_TRUE(refused.exit.exited);
    EXPECT_EQ(refused.exit.status, 2);
    EXPECT_EQ(splitLines(refused.err).size(), 1u) << refused.err;
}

TEST(Lab, BadOptionsAndUnwritableOutputsEndWithStatusTwoAndWriteNothing) {
    ScratchDir scratch;
    const std::string json = scratch.file("lab.json");
    const std::string csv = scratch.file("lab.csv");
    const std::vector<std::vector<std::string>> cases = {
        {"--size", "0"},
        {"--size", "100000"},
        {"--frames", "-1"},
        {"--strategies", "direct,pbo-5"},
        {"--workload", "both"},
        {"--bogus"},
        {"--json", scratch.file("no-such-directory/lab.json")},
        {"--csv", scratch.path().string()},
        {"--trace", scratch.file("no-such-directory/lab.trace.json")},
        {"--trace-limit", "0"},
        {"--trace-limit", "63K"},
        {"--seed", "-1"},
    };
    for (std::vector<std::string> arguments : cases) {
        std::string joined;
        for (const std::string& a : arguments) {
            joined += a + " ";
        }
        SCOPED_TRACE(joined);
        arguments.insert(arguments.end(), {"--frames=2", "--json", json, "--csv", csv});
        // The bad value comes first; a later good one must not win over it.
        if (arguments[0] == "--json" || arguments[0] == "--csv" || arguments[0] == "--trace") {
            arguments.resize(2);
        }
        const LabRun run = runLab(arguments);
        ASSERT_TRUE(run.exit.exited);
        EXPECT_EQ(run.exit.status, 2) << run.out << run.err;
        EXPECT_EQ(run.err.rfind("readback-lab: ", 0), 0u) << run.err;
        EXPECT_EQ(splitLines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(directoryEntries(scratch.path()).size(), 0u) << "nothing written";
    }
}

// A run shorter than a strategy's ring cannot deliver its first image: that strategy is too
// short by name, not a failure, and the run ends with status 0; the rest are measured.
TEST(Lab, ARunShorterThanARingIsTooShortByNameAndNoFailure) {
    const struct {
        const char* frames;
        std::vector<std::string> tooShort;
        std::vector<std::string> passed;
    } cases[] = {
        {"1", {"pbo-2", "pbo-3", "pbo-4", "persistent", "pbo-copy", "ranged-fence"}, {"direct"}},
        {"3", {"pbo-4"}, {"direct", "pbo-2", "pbo-3", "persistent", "pbo-copy", "ranged-fence"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("--frames ") + c.frames);
        ScratchDir scratch;
        const std::string json = scratch.file("lab.json");
        const LabRun run =
            runLab({"--strategies", "direct,pbo-2,pbo-3,pbo-4,persistent,pbo-copy,ranged-fence",
                    "--sizes", "256", "--workload", "read", "--frames", c.frames, "--warmup", "0",
                    "--repeats", "2", "--json", json});
        ASSERT_TRUE(run.exit.exited) << run.err;
        EXPECT_EQ(run.exit.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
        std::map<std::string, std::string> check;
        const Json document = JsonParser(readText(json)).parseDocument();
        for (const Json& result : document["results"].array()) {
            check[asCsv(result["strategy"])] = asCsv(result["check"]);
        }
        for (const std::string& name : c.tooShort) {
            EXPECT_EQ(check[name], "too short") << name;
            EXPECT_NE(run.out.find(name + " "), std::string::npos);
        }
        for (const std::string& name : c.passed) {
            EXPECT_EQ(check[name], "pass") << name;
        }
        EXPECT_NE(run.out.find("too short: " + std::string(c.frames) +
                               (std::string(c.frames) == "1" ? " frame" : " frames") +
                               " a repetition, and its ring delivers its first image in frame "),
                  std::string::npos)
            << run.out;
    }
}

// A trace longer than its bound is cut after a whole frame, says so on standard error, and
// stays a trace; the run itself is unaffected.
TEST(Lab, ATraceBeyondItsBoundIsCutAtAFrameBoundaryAndSaysSo) {
    ScratchDir scratch;
    const std::string trace = scratch.file("lab.trace.json");
    const LabRun run =
        runLab({"--strategies", "direct", "--sizes", "256", "--workload", "read", "--frames", "200",
                "--warmup", "0", "--repeats", "1", "--trace", trace, "--trace-limit", "64K"});
    ASSERT_TRUE(run.exit.exited) << run.err;
    EXPECT_EQ(run.exit.status, 0) << run.err;
    EXPECT_NE(run.err.find("the trace holds the first "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" of 200 frames: it is cut at a frame boundary at 64 KiB"),
              std::string::npos)
        << run.err;
    const std::string text = readText(trace);
    EXPECT_LE(text.size(), 64u << 10);
    Json timeline;
    ASSERT_NO_THROW(timeline = JsonParser(text).parseDocument());
    EXPECT_EQ(asCsv(timeline["otherData"]["cut"]), "true");
    const double written = std::get<double>(timeline["otherData"]["frames_written"].value);
    EXPECT_GT(written, 20);
    EXPECT_LT(written, 200);
    // Cut at a frame boundary: the last frame written has its stages (draw, read, filter).
    int lastFrame = 0;
    std::vector<std::string> after;
    for (const Json& event : timeline["traceEvents"].array()) {
        const std::string category = event.object().count("cat") ? asCsv(event["cat"]) : "";
        if (category == "frame") {
            lastFrame = static_cast<int>(std::get<double>(event["args"]["frame"].value));
            after.clear();
        } else if (category == "stage") {
            after.push_back(asCsv(event["name"]));
        }
    }
    EXPECT_EQ(lastFrame, static_cast<int>(written));
    EXPECT_EQ(after, (std::vector<std::string>{"draw", "read", "filter"}));
}

TEST(Lab, HelpVersionAndListAnswerAndEnd) {
    const LabRun help = runLab({"--help"});
    EXPECT_TRUE(help.exit.exited && help.exit.status == 0);
    EXPECT_EQ(help.out.rfind("Usage: readback-lab", 0), 0u) << help.out;

    const LabRun version = runLab({"--version"});
    EXPECT_TRUE(version.exit.exited && version.exit.status == 0);
    EXPECT_EQ(version.out.rfind("readback-lab " READBACK_VERSION " (revision ", 0), 0u)
        << version.out;

    const LabRun list = runLab({"--list"});
    EXPECT_TRUE(list.exit.exited && list.exit.status == 0) << list.err;
    for (const StrategyInfo& info : strategyCatalogue()) {
        EXPECT_NE(list.out.find(std::string(info.name) + " "), std::string::npos) << info.name;
    }
    // llvmpipe has every GL row, and lavapipe every Vulkan row but the ones that need a second
    // kind of host-visible memory and a second queue; the loader's devices are listed, the one
    // used marked.
    const std::pair<std::string, std::string> lacking[] = {
        {"vk-uncached ", "missing Vulkan host-visible memory that is not cached"},
        {"vk-transfer ", "missing a second Vulkan queue (device 0 has one queue family"}};
    std::istringstream listed(list.out);
    for (std::string line; std::getline(listed, line);) {
        if (line.find("unsupported") != std::string::npos) {
            const auto row =
                std::find_if(std::begin(lacking), std::end(lacking),
                             [&](const auto& l) { return line.rfind(l.first, 0) == 0; });
            ASSERT_NE(row, std::end(lacking)) << line;
            EXPECT_NE(line.find(row->second), std::string::npos) << line;
        }
    }
    EXPECT_NE(list.out.find("Vulkan device 0: "), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(" (used)\n"), std::string::npos) << list.out;
}

TEST(Lab, GlxWithoutADisplayIsRefusedAndTheDefaultIsThenEgl) {
    if (EGL) {
        GTEST_SKIP() << "a test of the GLX run";
    }
    ScratchDir scratch;
    const std::string json = scratch.file("lab.json");
    RunOptions options;
    options.unsetEnvironment = {"DISPLAY"};
    // The platform is named here, so runLab adds none, and with DISPLAY removed there is no server
    // to connect to.
    const LabRun glx = runLab({"--platform", "glx", "--frames", "2", "--json", json}, options);
    ASSERT_TRUE(glx.exit.exited);
    // Status 1 stands for a platform that cannot be had; the wrong arguments further down give 2.
    EXPECT_EQ(glx.exit.status, 1);
    EXPECT_EQ(splitLines(glx.err).size(), 1u) << glx.err;
    EXPECT_NE(glx.err.find("--platform egl"), std::string::npos) << glx.err;
    EXPECT_EQ(directoryEntries(scratch.path()).size(), 0u) << "nothing written";

    // DISPLAY is still unset in these two runs. Status 2 instead of 1 shows that an unknown
    // platform, and a device given with glx, are refused as bad arguments and not for the missing
    // display.
    const LabRun wgl = runLab({"--platform", "wgl", "--list"}, options);
    EXPECT_TRUE(wgl.exit.exited && wgl.exit.status == 2) << wgl.err;
    const LabRun device = runLab({"--platform", "glx", "--device", "0", "--list"}, options);
    EXPECT_TRUE(device.exit.exited && device.exit.status == 2) << device.err;

    // Without --platform and without a display, EGL.
    options.arguments = {"--list"};
    options.stdoutIsTerminal = false;
    // Started directly, because runLab would add the --platform that this run has to do without.
    ProgramRun run(LAB, options);
    const auto exit = run.waitExit(60s);
    ASSERT_TRUE(exit && exit->exited && exit->status == 0) << run.stderrText();
    EXPECT_EQ(run.stdoutText().rfind("Platform: egl, EGL ", 0), 0u) << run.stdoutText();
}

// The lab started by a shell that applies `redirections`, then execs it with `arguments`.
LabRun runThroughShell(const std::string& arguments, const std::string& redirections) {
    RunOptions options;
    // The argument after the command text becomes $0, so the quoted path survives spaces. exec
    // replaces the shell with the lab, so the status or signal seen is the lab's own.
    options.arguments = {
        "-c", "exec \"$0\" --platform " + PLATFORM + " " + arguments + " " + redirections, LAB};
    if (EGL) {
        options.unsetEnvironment.emplace_back("DISPLAY");
    }
    options.stdoutIsTerminal = false;
    ProgramRun run("/bin/sh", options);
    auto exit = run.waitExit(120s);
    if (!exit) {
        run.terminate(SIGKILL);
        exit = run.waitExit(10s);
    }
    return {exit.value_or(ExitResult{}), run.stdoutText(), run.stderrText()};
}

// Picks the write errors out of standard error, which also carries the progress lines of a whole
// run.
std::vector<std::string> complaints(const std::string& err) {
    std::vector<std::string> found;
    for (const std::string& line : splitLines(err)) {
        if (line.starts_with("readback-lab: cannot write")) {
            found.push_back(line);
        }
    }
    return found;
}

struct LostOutputCase {
    const char* name;
    const char* arguments;
    const char* redirections;
    const char* reason;  // the system's words for the failure
};

// An answer that never arrived is no success: the lab says so and ends with status 2. With
// standard output closed it neither hangs (its X connection would take descriptor 1) nor
// pretends.
TEST(Lab, LostStandardOutputEndsWithStatusTwoAndClosedDescriptorsDoNotHangIt) {
    // Writing to /dev/full always fails for lack of space, while ">&-" closes the descriptor so
    // that a write finds none. A null reason means that no message is checked, because stderr is
    // closed or the run succeeds.
    const LostOutputCase cases[] = {
        {"help into a full device", "--help", ">/dev/full", "No space left on device"},
        {"list into a full device", "--list", ">/dev/full", "No space left on device"},
        {"a whole run into a full device", "--strategies direct --frames 2 --warmup 0 --repeats 1",
         ">/dev/full", "No space left on device"},
        {"version with stdout closed", "--version", ">&-", "Bad file descriptor"},
        {"a whole run with stdout closed", "--strategies direct --frames 2 --warmup 0 --repeats 1",
         ">&-", "Bad file descriptor"},
        {"a whole run with stdout and stderr closed",
         "--strategies direct --frames 2 --warmup 0 --repeats 1", ">&- 2>&-", nullptr},
        {"a whole run with stderr closed", "--strategies direct --frames 2 --warmup 0 --repeats 1",
         "2>&-", nullptr},
        {"a whole run with stdin closed", "--strategies direct --frames 2 --warmup 0 --repeats 1",
         "<&-", nullptr},
    };
    for (const LostOutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LabRun run = runThroughShell(c.arguments, c.redirections);
        // A run killed for taking too long fails here and shows signal 9, which is how a hang
        // appears in this test.
        ASSERT_TRUE(run.exit.exited) << "signal " << run.exit.signal;
        // Relies on the standard output redirection being written first: ">&- 2>&-" has its '>' at
        // position 0, "2>&-" at position 1 and "<&-" has none. Only the first kind expects status
        // 2.
        const bool stdoutLost = std::string(c.redirections).find('>') == 0;
        EXPECT_EQ(run.exit.status, stdoutLost ? 2 : 0) << run.out << run.err;
        if (c.reason != nullptr) {
            // The whole list is compared, so the failure must be reported once and not repeated.
            EXPECT_EQ(complaints(run.err),
                      std::vector<std::string>{
                          std::string("readback-lab: cannot write standard output: ") + c.reason})
                << run.err;
        }
    }
}

// A terminating signal ends a run at once, as that signal, and leaves no output file and no
// temporary of one.
TEST(Lab, SignalDuringARunEndsItWithTheSignalAndWritesNothing) {
    ScratchDir scratch;
    RunOptions options;
    // So many frames that the run is still going when the signal arrives.
    options.arguments = {"--platform", PLATFORM,
                         "--frames",   "100000",
                         "--json",     scratch.file("lab.json"),
                         "--csv",      scratch.file("lab.csv")};
    if (EGL) {
        options.unsetEnvironment.emplace_back("DISPLAY");
    }
    options.stdoutIsTerminal = false;
    ProgramRun run(LAB, options);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The progress mark shows that measuring has begun; a signal sent sooner would test only the
    // start-up. The deadline ends the wait if the mark never comes.
    while (run.stderrText().find("[1/") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    // The loop also ends at its deadline, so the mark is looked for once more before the signal is
    // sent.
    ASSERT_NE(run.stderrText().find("[1/"), std::string::npos) << run.stderrText();
    const auto sent = std::chrono::steady_clock::now();
    run.terminate(SIGTERM);
    // Waits far longer than the 3 seconds allowed below, so a slow ending is reported as slow and
    // not as no ending.
    const auto exit = run.waitExit(30s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s);
    // A process that caught the signal and then called exit would count as exited. It must die of
    // SIGTERM, so that a calling shell or script sees the interruption.
    EXPECT_FALSE(exit->exited) << "status " << exit->status;
    EXPECT_EQ(exit->signal, SIGTERM);
    EXPECT_EQ(directoryEntries(scratch.path()), std::vector<std::string>{});
}

// An output that fails only when it is written, at the end of the run (a device that takes
// nothing, here a copy of /dev/full made with mknod), ends with status 2 and stays a device.
TEST(Lab, AnOutputThatFailsAtTheEndEndsWithStatusTwoAndStaysWhatItWas) {
    ScratchDir scratch;
    const std::string full = scratch.file("full");
    if (::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
        GTEST_SKIP() << "mknod needs root";
    }
    // The device can be opened, so the failure first shows when data is written, after the
    // measuring is done.
    const LabRun run =
        runLab({"--strategies", "direct", "--frames", "2", "--warmup", "0", "--repeats", "1",
                "--csv", full, "--json", scratch.file("lab.json")});
    ASSERT_TRUE(run.exit.exited);
    EXPECT_EQ(run.exit.status, 2) << run.err;
    EXPECT_EQ(complaints(run.err), std::vector<std::string>{"readback-lab: cannot write " + full +
                                                            ": No space left on device"});
    // Replacing the path by renaming a finished temporary over it would turn the device into a
    // regular file.
    EXPECT_TRUE(fs::is_character_file(full));
    EXPECT_TRUE(fs::is_regular_file(scratch.file("lab.json"))) << "the other output is written";
    EXPECT_EQ(directoryEntries(scratch.path()), (std::vector<std::string>{"full", "lab.json"}));
}
// EGL's own refusals, and the device list: tests of the EGL run.
class LabEgl : public ::testing::Test {
  protected:
    // Skipping in SetUp keeps the test body from running, so the tests of this fixture need no
    // check of their own.
    void SetUp() override {
        if (!EGL) {
            GTEST_SKIP() << "a test of the EGL run";
        }
    }
};

TEST_F(LabEgl, ListShowsTheDevicesAndANamedDeviceIsUsed) {
    const LabRun list = runLab({"--list"});
    ASSERT_TRUE(list.exit.exited && list.exit.status == 0) << list.err;
    EXPECT_NE(list.out.find("EGL devices (EGL_EXT_platform_device)"), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("then EGL_MESA_platform_surfaceless: offered"), std::string::npos)
        << list.out;
    // Mesa offers its software device first, and takes a context on it.
    EXPECT_EQ(list.out.rfind("Platform: egl, EGL device 0 (software)", 0), 0u) << list.out;
    EXPECT_NE(list.out.find("  0  software\n"), std::string::npos) << list.out;

    const LabRun device = runLab({"--device", "0", "--list"});
    // Naming device 0 must give the same first line as the automatic choice above.
    ASSERT_TRUE(device.exit.exited && device.exit.status == 0) << device.err;
    EXPECT_EQ(device.out.rfind("Platform: egl, EGL device 0 (software)", 0), 0u) << device.out;
}

TEST_F(LabEgl, WhatIsMissingIsNamedAndNothingIsWritten) {
    ScratchDir scratch;
    const std::string json = scratch.file("lab.json");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        RunOptions options;
        int status;
        std::string says;
    };
    RunOptions noVendor;
    // glvnd with no vendor library: libEGL is there, but no platform extension.
    noVendor.environment = {{"__EGL_VENDOR_LIBRARY_FILENAMES", scratch.file("none.json")}};
    std::vector<Case> cases = {
        {"no platform extension",
         {"--frames", "2", "--json", json},
         noVendor,
         1,
         "EGL_EXT_platform_device nor EGL_MESA_platform_surfaceless"},
        {"no such device",
         {"--device", "9", "--frames", "2", "--json", json},
         {},
         2,
         "no EGL device 9"},
    };
    // Status 1 is expected when the platform cannot be had, and 2 when the argument names a device
    // that is not there.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LabRun run = runLab(c.arguments, c.options);
        ASSERT_TRUE(run.exit.exited);
        EXPECT_EQ(run.exit.status, c.status) << run.err;
        EXPECT_EQ(run.err.rfind("readback-lab: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(directoryEntries(scratch.path()).size(), 0u) << "nothing written";
        // The missing platform is told in one line. The wrong device number is followed by the
        // devices that exist, so there the line count is not fixed and the list is searched
        // instead.
        if (c.status == 1) {
            EXPECT_EQ(splitLines(run.err).size(), 1u) << run.err;
        } else {
            EXPECT_NE(run.err.find("  0  software\n"), std::string::npos)
                << "the devices: " << run.err;
        }
    }
}

TEST_F(LabEgl, WithoutLibEglItSaysSoInOneLine) {
    // libEGL hidden behind an empty file in a private mount namespace (root only).
    const std::string library = "/usr/lib/x86_64-linux-gnu/libEGL.so.1";
    // Runs a harmless command in a new mount namespace first, to learn whether this user may
    // create one; a failure skips the test.
    if (!std::filesystem::exists(library) || std::system("unshare -m true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs root and unshare, and " << library;
    }
    ScratchDir scratch;
    // The captured output goes to a directory of its own, so that the other can be checked for
    // being empty.
    ScratchDir logs;
    const std::string json = scratch.file("lab.json");
    // The bind mount exists only in the namespace made by unshare and disappears with it, so the
    // system's own library is untouched. The redirections stand outside the quotes, so errors from
    // unshare and mount are captured as well.
    const std::string command = "unshare -m sh -c 'mount --bind /dev/null " + library + " && " +
                                "env -u DISPLAY " + LAB + " --platform egl --frames 2 --json " +
                                json + "' >" + logs.file("out") + " 2>" + logs.file("err");
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, so it has to be taken apart with these
    // macros.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The whole text is compared, with its line end, so an extra warning from the loader or the
    // shell would also fail here.
    EXPECT_EQ(readText(logs.file("err")),
              "readback-lab: --platform egl: libEGL.so.1 cannot be loaded (Debian package "
              "libegl1)\n");
    EXPECT_EQ(readText(logs.file("out")), "");
    EXPECT_EQ(directoryEntries(scratch.path()).size(), 0u) << "nothing written";
}

// Through the late driver every strategy still passes, on GLX and on EGL alike, and the run
// says where its figures come from in the table and the files.
TEST(Lab, HostileRunsEveryStrategyThroughTheLateDriverAndSaysSo) {
    ScratchDir scratch;
    const std::string json = scratch.file("late.json");
    const LabRun run = runLab({"--hostile", "--workload", "read", "--sizes", "256", "--frames", "4",
                               "--warmup", "1", "--repeats", "1", "--json", json});
    ASSERT_TRUE(run.exit.exited) << run.err;
    EXPECT_EQ(run.exit.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(", late driver (--hostile, figures not comparable)"), std::string::npos)
        << run.out;
    const Json document = JsonParser(readText(json)).parseDocument();
    EXPECT_NE(asCsv(document["environment"]["display"]).find("late driver"), std::string::npos);
    for (const Json& result : document["results"].array()) {
        if (asCsv(result["supported"]) == "true") {
            EXPECT_EQ(asCsv(result["check"]), "pass") << asCsv(result["strategy"]);
        }
    }
}
