// Proves which command lines the program answers itself and which it leaves to the toolkit:
// the first of --help, -h, --version or an unknown "--" word decides, a toolkit option's
// value is never read as an option, and each answer goes to its stream with its status.

#include "app/command_line.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

CommandLineVerdict verdictOf(std::vector<const char*> words) {
    words.insert(words.begin(), "readback-demo");
    return readCommandLine(static_cast<int>(words.size()), words.data());
}

}  // namespace

TEST(CommandLine, TheFirstOwnWordDecidesAndToolkitValuesAreSkipped) {
    using enum CommandLineAction;
    struct Case {
        std::vector<const char*> words;
        CommandLineAction action;
        std::string refused;
    };
    const Case cases[] = {
        {{}, Run, ""},
        {{"-gldebug", "-display", ":3", "-geometry", "640x480", "-sync", "-iconic"}, Run, ""},
        {{"unrelated", "-x", "-"}, Run, ""},  // single-dash words are the toolkit's or nobody's
        {{"--help"}, Help, ""},
        {{"-h"}, Help, ""},
        {{"-gldebug", "--version"}, Version, ""},
        {{"--bogus"}, Refuse, "--bogus"},
        {{"--"}, Refuse, "--"},
        {{"--display=:0"}, Refuse, "--display=:0"},  // the toolkit spells it -display :0
        {{"--help", "--bogus"}, Help, ""},
        {{"--bogus", "--help"}, Refuse, "--bogus"},
        {{"-display", "--help"}, Run, ""},  // a display named "--help", for the toolkit
        {{"-geometry", "--version", "--x"}, Refuse, "--x"},
        {{"-display"}, Run, ""},  // a missing value is the toolkit's to report
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const char* word : c.words) {
            shown += std::string(word) + " ";
        }
        const CommandLineVerdict verdict = verdictOf(c.words);
        EXPECT_EQ(verdict.action, c.action) << shown;
        EXPECT_EQ(verdict.refused, c.refused) << shown;
    }
}

TEST(CommandLine, AnswersGoToTheirStreamWithTheirStatus) {
    struct Case {
        const char* word;
        std::optional<int> status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"-gldebug", std::nullopt, "", ""},
        {"--help", 0, usageText(), ""},
        {"--version", 0, versionText() + "\n", ""},
        {"--frames=3", 2, "",
         "readback-demo: unknown option '--frames=3' (readback-demo --help lists the options)\n"},
    };
    for (const auto& c : cases) {
        const char* argv[] = {"readback-demo", c.word};
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(answerCommandLine(2, argv, out, err), c.status) << c.word;
        EXPECT_EQ(out.str(), c.out) << c.word;
        EXPECT_EQ(err.str(), c.err) << c.word;
    }
}

TEST(CommandLine, UsageNamesTheKeysTheToolkitOptionsAndTheManuals) {
    const std::string usage = usageText();
    for (const char* expected : {"Space", "Escape", "screenshot.bmp", "-gldebug", "-geometry",
                                 "--help", "--version", "README.md"}) {
        EXPECT_NE(usage.find(expected), std::string::npos) << expected;
    }
#ifdef _WIN32
    // Windows has neither X displays nor manual pages.
    for (const char* absent : {"-display", "$DISPLAY", "man ", "/usr/share"}) {
        EXPECT_EQ(usage.find(absent), std::string::npos) << absent;
    }
    EXPECT_NE(usage.find("readback-demo.exe"), std::string::npos);
#else
    for (const char* expected : {"-display", "man readback-demo"}) {
        EXPECT_NE(usage.find(expected), std::string::npos) << expected;
    }
#endif
    // Every line fits an 80-column terminal.
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 79u) << line;
    }
    EXPECT_TRUE(versionText().starts_with("readback-demo ")) << versionText();
}
