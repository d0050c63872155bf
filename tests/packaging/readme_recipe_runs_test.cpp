// Proves that every command the README and the pages under doc/ give does what they say: each
// recipe runs as written, from a directory laid out like the repository (or from a copy of the
// source tree), and its standard output and error match the text it promises, with the
// promised exit status.
#include <dirent.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/packaging/packaging_support.h"
#include "tests/packaging/readme_recipes.h"
#include "tests/support/e2e_support.h"

namespace readback::test {

// Names the recipe in gtest's messages instead of dumping its bytes.
void PrintTo(const Recipe& recipe, std::ostream* out) {
    *out << "recipe " << recipe.name;
}

}  // namespace readback::test

using namespace readback::test;
using namespace std::chrono_literals;

namespace {

// Members of a process group that are still alive (zombies excluded).
int liveMembers(pid_t group) {
    int count = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    while (const dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text;
        if (!std::getline(stat, text)) {
            continue;
        }
        // pid (comm) state ppid pgrp ...; comm may hold spaces, so read after its ")".
        std::istringstream fields(text.substr(text.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        pid_t processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z') {
            ++count;
        }
    }
    closedir(proc);
    return count;
}

// The recipe's shell runs in a session of its own, so that the whole of what it starts (the
// program, tee, a private Xvfb) can be ended together, and nothing of it outlives the test.
class RecipeSession {
  public:
    explicit RecipeSession(pid_t leader) : group(leader) {}
    ~RecipeSession() { end(); }
    RecipeSession(const RecipeSession&) = delete;
    RecipeSession& operator=(const RecipeSession&) = delete;

    // As Ctrl+C would, but with SIGTERM: tools/with-xvfb.sh then stops its Xvfb and cleans up.
    void end() {
        if (group <= 0 || liveMembers(group) == 0) {
            return;
        }
        kill(-group, SIGTERM);
        for (int i = 0; i < 100 && liveMembers(group) > 0; ++i) {
            std::this_thread::sleep_for(100ms);
        }
        kill(-group, SIGKILL);
    }

  private:
    pid_t group;
};

std::vector<Recipe> recipesOfThisExecutable() {
    std::vector<Recipe> selected;
    for (const auto& recipe : parseRecipes(readDocuments()).recipes) {
        if (recipe.inSourceCopy == (READBACK_RECIPES_IN_COPY != 0)) {
            selected.push_back(recipe);
        }
    }
    return selected;
}

// The README's paths, relative to the repository: its tools and the release build's program,
// here the program of the build under test.
void layOutLikeTheRepository(const std::filesystem::path& directory) {
    std::filesystem::create_directory_symlink(sourceDir() / "tools", directory / "tools");
    std::filesystem::create_directories(directory / "build" / "release");
    std::filesystem::create_symlink(PROGRAM_PATH,
                                    directory / "build" / "release" / "readback-demo");
#if defined(READBACK_LAB_PATH)
    std::filesystem::create_directories(directory / "build" / "release" / "lab");
    std::filesystem::create_symlink(READBACK_LAB_PATH,
                                    directory / "build" / "release" / "lab" / "readback-lab");
#endif
#if defined(READBACK_MICRO_BENCH_PATH)
    std::filesystem::create_directories(directory / "build" / "release" / "bench");
    std::filesystem::create_symlink(
        READBACK_MICRO_BENCH_PATH,
        directory / "build" / "release" / "bench" / "readback-micro-bench");
#endif
}

// A build without benchmarks (the sanitizer build) has nothing to run for their recipes.
bool benchmarksBuilt() {
#if defined(READBACK_MICRO_BENCH_PATH)
    return true;
#else
    return false;
#endif
}

// The source tree as a fresh clone has it: no build trees, no captures, no history.
void copySourceTree(const std::filesystem::path& directory) {
    std::filesystem::create_directories(directory);
    for (const auto& entry : std::filesystem::directory_iterator(sourceDir())) {
        const std::string name = entry.path().filename().string();
        if (name == "build" || name == "out" || name == ".git") {
            continue;
        }
        std::filesystem::copy(entry.path(), directory / name,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::copy_symlinks);
    }
}

// What a user does before converting a screenshot: start the program and press s.
::testing::AssertionResult takeScreenshot(const std::filesystem::path& directory) {
    RunOptions options;
    options.environment = childSanitizerEnvironment();
    options.workingDirectory = directory.string();
    RunningProgram program(options);
    if (auto running = program.waitUntilRunning(); !running) {
        return running;
    }
    program.x.pressKey(program.window, XK_s);
    const bool saved = program.run->waitForOutput("Saved screenshot.bmp", 20s);
    program.x.sendDeleteWindow(program.window);
    program.run->waitExit(30s);
    if (!saved) {
        return ::testing::AssertionFailure() << "no screenshot; stdout:\n"
                                             << program.run->stdoutText();
    }
    return ::testing::AssertionSuccess();
}

std::string shown(const std::vector<std::string>& pattern) {
    std::string text;
    for (const auto& line : pattern) {
        text += line + "\n";
    }
    return text;
}

bool allPromisesMet(const Recipe& recipe, const ProgramRun& run) {
    for (const auto& output : recipe.outputs) {
        if (!matchesPromise(output.pattern,
                            output.fromStderr ? run.stderrText() : run.stdoutText())) {
            return false;
        }
    }
    return true;
}

class RecipeRun : public ::testing::TestWithParam<Recipe> {};

}  // namespace

TEST_P(RecipeRun, DoesWhatTheReadmePromises) {
    const Recipe& recipe = GetParam();
    if (recipe.script.find("build/release/bench/") != std::string::npos && !benchmarksBuilt()) {
        GTEST_SKIP() << "this build has no benchmarks";
    }
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    std::filesystem::path directory = scratch.path() / "repository";
    if (recipe.inSourceCopy) {
        copySourceTree(directory);
    } else {
        std::filesystem::create_directories(directory);
        layOutLikeTheRepository(directory);
    }
    if (recipe.needsScreenshot) {
        ASSERT_TRUE(takeScreenshot(directory));
    }

    const std::string setsid = findProgram("setsid");
    ASSERT_FALSE(setsid.empty()) << "setsid (util-linux) is needed";
    RunOptions options;
    options.environment = childSanitizerEnvironment();
    options.arguments = {"bash", "-c", recipe.script};
    options.workingDirectory = directory.string();
    ProgramRun run(setsid, options);
    ASSERT_TRUE(run.started());
    RecipeSession session(run.pid());

    const auto limit =
        recipe.inSourceCopy ? std::chrono::milliseconds(600s) : std::chrono::milliseconds(60s);
    std::optional<ExitResult> exit;
    if (recipe.exitStatus) {
        exit = run.waitExit(limit);
    } else {
        // A command that keeps running: watch it until it has said what it promises, give it
        // a moment more for anything that would follow (an error after the first frame, say),
        // then end it as the user would.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline && !allPromisesMet(recipe, run) &&
               run.running()) {
            std::this_thread::sleep_for(100ms);
        }
        std::this_thread::sleep_for(1s);
    }
    session.end();
    if (!exit) {
        exit = run.waitExit(30s);
    }

    for (const auto& output : recipe.outputs) {
        const std::string text = output.fromStderr ? run.stderrText() : run.stdoutText();
        EXPECT_TRUE(matchesPromise(output.pattern, text))
            << recipe.document << ":" << output.line << " promises on "
            << (output.fromStderr ? "stderr" : "stdout") << ":\n"
            << shown(output.pattern) << "got:\n"
            << text;
    }
    if (recipe.exitStatus) {
        ASSERT_TRUE(exit.has_value()) << "still running after " << limit.count() << " ms";
        EXPECT_TRUE(exit->exited) << "signal " << exit->signal;
        EXPECT_EQ(exit->status, *recipe.exitStatus) << "stderr:\n" << run.stderrText();
    }
}

INSTANTIATE_TEST_SUITE_P(Readme, RecipeRun, ::testing::ValuesIn(recipesOfThisExecutable()),
                         [](const ::testing::TestParamInfo<Recipe>& param) {
                             return testName(param.param.name);
                         });
