// Proves the lab's refusals of outputs and inputs that would lose something, all made before a
// context is opened or a file is read, so that no display is needed: outputs that are one file
// under two names, or an input; an option given twice; standard output that does not take a
// comparison; standard output appended to; and memory that runs out.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lab/report.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"

using namespace readback::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string LAB = READBACK_LAB_PATH;

struct Outcome {
    ExitResult exit;
    std::string out;
    std::string err;
};

// The lab under /bin/sh, for the redirections and limits of a command line.
Outcome shell(const std::string& line) {
    RunOptions options;
    options.arguments = {"-c", line};
    options.stdoutIsTerminal = false;
    ProgramRun run("/bin/sh", options);
    auto exit = run.waitExit(60s);
    if (!exit) {
        run.terminate(SIGKILL);
        exit = run.waitExit(10s);
    }
    return {exit.value_or(ExitResult{}), run.stdoutText(), run.stderrText()};
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// A results file of one cell, which compare takes.
std::string results(const ScratchDir& scratch, const std::string& name) {
    const std::string path = scratch.file(name);
    writeFile(path, [] {
        const std::string text =
            "{\"format\": \"readback-lab\", \"schema_version\": " + std::to_string(SCHEMA_VERSION) +
            ", \"results\": [{\"strategy\": "
            "\"direct\", \"size\": 512, \"workload\": \"frame\", \"supported\": true, \"check\": "
            "\"pass\", \"fps_median\": 100, \"fps_ci_low\": 99, \"fps_ci_high\": 101}]}";
        return Bytes(text.begin(), text.end());
    }());
    return path;
}

}  // namespace

TEST(LabOutputs, OneFileUnderTwoNamesOrAnOptionGivenTwiceIsRefusedBeforeAnything) {
    ScratchDir scratch;
    const std::string a = results(scratch, "a.json");
    const std::string b = results(scratch, "b.json");
    const std::string out = scratch.file("out");
    fs::create_directory(scratch.path() / "sub");
    fs::create_symlink(out, scratch.path() / "link");
    const std::string viaParent = (scratch.path() / "sub" / ".." / "out").string();
    const std::string link = scratch.file("link");
    const std::string before = readText(a);
    const struct {
        std::vector<std::string> arguments;
        std::string says;
    } cases[] = {
        {{"--csv", out, "--json", out}, "--json " + out + " is the same file as --csv " + out},
        {{"--csv", out, "--svg", link}, "--svg " + link + " is the same file as --csv " + out},
        {{"--json", out, "--svg", viaParent}, "is the same file as --json " + out},
        {{"--csv", out, "--csv", scratch.file("other")}, "--csv is given twice"},
        {{"compare", "--svg", a, a, b}, "--svg " + a + " is the same file as the input " + a},
        {{"compare", a, b, "--svg", b}, "the same file as the input " + b},
    };
    for (const auto& c : cases) {
        std::string line = quoted(LAB);
        for (const std::string& argument : c.arguments) {
            line += " " + quoted(argument);
        }
        SCOPED_TRACE(line);
        // A run that is not refused measures nothing: one frame of one strategy.
        const bool compare = c.arguments.front() == "compare";
        const Outcome run = shell(line + (compare ? ""
                                                  : " --platform egl --strategies direct "
                                                    "--frames 1 --warmup 0 --repeats 1"));
        EXPECT_TRUE(run.exit.exited && run.exit.status == 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(readText(a) == before && readText(b) == before) << "an input changed";
    }
}

// compare's answer is standard output: one it cannot write is no success, and one appended to
// (a log) keeps what it holds, the chart and the table after it.
TEST(LabOutputs, CompareSaysWhenStandardOutputFailsAndAppendsToIt) {
    ScratchDir scratch;
    const std::string a = results(scratch, "a.json");
    const std::string b = results(scratch, "b.json");
    const std::string inputs = " " + quoted(a) + " " + quoted(b);

    const Outcome full = shell(quoted(LAB) + " compare" + inputs + " >/dev/full");
    EXPECT_TRUE(full.exit.exited && full.exit.status == 2) << full.err;
    EXPECT_NE(full.err.find("cannot write standard output"), std::string::npos) << full.err;

    const std::string log = scratch.file("log");
    writeFile(log, Bytes{'o', 'l', 'd', '\n'});
    const Outcome appended =
        shell(quoted(LAB) + " compare --svg /dev/stdout" + inputs + " >>" + quoted(log));
    EXPECT_TRUE(appended.exit.exited && appended.exit.status == 0) << appended.err;
    const std::string text = readText(log);
    EXPECT_EQ(text.rfind("old\n<svg", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("</svg>"), std::string::npos);
    EXPECT_NE(text.find("readback-lab compare: 2 files, 1 cells in common"), std::string::npos);
}

// Memory that runs out (here a limit on the address space while a large input is read) ends the
// lab with one line and a status of its own, not with abort's core.
TEST(LabOutputs, MemoryThatRunsOutIsOneLineAndStatusThree) {
    if (READBACK_SANITIZED) {
        GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit, "
                        "and its allocator reports running out itself";
    }
    ScratchDir scratch;
    std::string many = "[0";
    for (int i = 0; i < 1000000; ++i) {
        many += ",0";
    }
    const std::string big = scratch.file("big.json");
    writeFile(big, Bytes(many.begin(), many.end()));
    const Outcome run = shell("ulimit -v 100000; exec " + quoted(LAB) + " compare " + quoted(big) +
                              " " + quoted(big));
    EXPECT_TRUE(run.exit.exited && run.exit.status == 3)
        << run.exit.exited << " " << run.exit.status << " " << run.exit.signal << " " << run.err;
    EXPECT_EQ(run.err,
              "readback-lab: out of memory (a limit such as ulimit -v, or the machine's)\n");
}
