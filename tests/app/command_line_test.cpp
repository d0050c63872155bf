// Proves which command lines the program answers itself and which it leaves to the toolkit:
// the first of --help, -h, --version, an unknown "--" word or a bad value decides, a toolkit
// option's value is never read as an option, --seconds and --direct set up the run and are
// taken out of the toolkit's words, and each answer goes to its stream with its status.

#include "app/command_line.h"

#include <regex>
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
        {{"--direct", "--seconds", "2", "--version"}, Version, ""},
        {{"--seconds", "x", "--help"}, Refuse, "--seconds"},
        {{"-display", "--seconds", "--seconds", "0"}, Refuse, "--seconds"},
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

TEST(CommandLine, RunOptionsSetUpTheRunAndLeaveTheToolkitItsWords) {
    const CommandLineVerdict plain = verdictOf({"-gldebug"});
    EXPECT_EQ(plain.seconds, std::nullopt);
    EXPECT_FALSE(plain.direct);
    EXPECT_FALSE(plain.info);
    EXPECT_EQ(plain.toolkitWords, (std::vector<std::string>{"readback-demo", "-gldebug"}));

    const CommandLineVerdict run = verdictOf(
        {"-display", ":3", "--seconds", "2.5", "-gldebug", "--direct", "-geometry", "--direct"});
    EXPECT_EQ(run.action, CommandLineAction::Run);
    EXPECT_EQ(run.seconds, 2.5);
    EXPECT_TRUE(run.direct);
    // -geometry's value "--direct" is the toolkit's, like every other word that is not ours.
    EXPECT_EQ(run.toolkitWords, (std::vector<std::string>{"readback-demo", "-display", ":3",
                                                          "-gldebug", "-geometry", "--direct"}));

    // --info goes with every other run option, in any place, and leaves the toolkit its words.
    const CommandLineVerdict info =
        verdictOf({"--info", "-display", ":3", "--direct", "--seconds=2"});
    EXPECT_EQ(info.action, CommandLineAction::Run);
    EXPECT_TRUE(info.info);
    EXPECT_TRUE(info.direct);
    EXPECT_EQ(info.seconds, 2.0);
    EXPECT_EQ(info.toolkitWords, (std::vector<std::string>{"readback-demo", "-display", ":3"}));
    EXPECT_EQ(verdictOf({"--info", "--version"}).action, CommandLineAction::Version);
    EXPECT_EQ(verdictOf({"--info", "--infos"}).action, CommandLineAction::Refuse);

    EXPECT_EQ(verdictOf({"--seconds=10", "--seconds", "0.25"}).seconds, 0.25);  // the last wins
    EXPECT_EQ(verdictOf({"--seconds=31536000"}).seconds, MAX_RUN_SECONDS);
    EXPECT_EQ(verdictOf({"--seconds", "1e1"}).seconds, 10.0);
}

TEST(CommandLine, RefusesEveryBadNumberOfSeconds) {
    for (const char* value :
         {"0", "-1", "abc", "", "5s", " 5", "nan", "inf", "31536001", "1e400", "0x10", "+3"}) {
        const CommandLineVerdict verdict = verdictOf({"--seconds", value});
        EXPECT_EQ(verdict.action, CommandLineAction::Refuse) << "'" << value << "'";
        EXPECT_EQ(verdict.reason,
                  "--seconds wants a number of seconds above 0 and at most a year (31536000), "
                  "not '" +
                      std::string(value) + "'");
        EXPECT_EQ(verdictOf({(std::string("--seconds=") + value).c_str()}).reason, verdict.reason)
            << value;
    }
    const CommandLineVerdict missing = verdictOf({"-gldebug", "--seconds"});
    EXPECT_EQ(missing.action, CommandLineAction::Refuse);
    EXPECT_EQ(missing.reason, "--seconds wants a number of seconds");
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
        {"--direct", std::nullopt, "", ""},
        {"--frames=3", 2, "",
         "readback-demo: unknown option '--frames=3' (readback-demo --help lists the options)\n"},
        {"--seconds=-2", 2, "",
         "readback-demo: --seconds wants a number of seconds above 0 and at most a year "
         "(31536000), not '-2' (readback-demo --help lists the options)\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(answerCommandLine(verdictOf({c.word}), out, err), c.status) << c.word;
        EXPECT_EQ(out.str(), c.out) << c.word;
        EXPECT_EQ(err.str(), c.err) << c.word;
    }
}

TEST(CommandLine, UsageNamesTheKeysTheToolkitOptionsAndTheManuals) {
    const std::string usage = usageText();
    for (const char* expected : {"Space", "Escape", "screenshot.bmp", "-gldebug", "-geometry",
                                 "--seconds N", "--direct", "--help", "--version", "README.md"}) {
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
    // The version and the revision, as readback-lab gives them.
    EXPECT_TRUE(std::regex_match(
        versionText(),
        std::regex(R"(readback-demo [0-9]+\.[0-9]+\.[0-9]+ \(revision ([0-9a-f]{4,}|unknown)\))")))
        << versionText();
}
