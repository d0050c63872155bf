// The program's own options, read before the toolkit sees the command line: --help (or -h)
// and --version answer and end the program; --seconds N and --direct set up the run for
// scripts, --info adds the driver's strings to the start-up report; any other word starting with
// "--", or a bad value, is refused. Everything else, the toolkit's -display, -geometry, -gldebug
// and the rest included, is left for glutInit in the order it was given.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

enum class CommandLineAction { Run, Help, Version, Refuse };

// The longest run --seconds takes: a year.
inline constexpr double MAX_RUN_SECONDS = 365.0 * 24 * 3600;

struct CommandLineVerdict {
    CommandLineAction action = CommandLineAction::Run;
    std::string refused;  // for Refuse: the word refused (an unknown option, or the option
                          // whose value is wrong)
    std::string reason;   // for Refuse: the one line said about it, without the program name
    std::optional<double> seconds;          // --seconds N: end N seconds after the first frame
    bool direct = false;                    // --direct: start on the direct path
    bool info = false;                      // --info: name the driver after the start-up report
    std::vector<std::string> toolkitWords;  // argv[0] and the words that are not ours
};

// The first word that answers or is refused decides, reading from the left; --seconds,
// --direct and --info may stand anywhere (a later --seconds wins). The value after a toolkit option
// that takes one (-display name, -geometry WxH+X+Y) is never an option.
CommandLineVerdict readCommandLine(int argc, const char* const* argv);

// Answers the command line: the usage or the version on `out` (status 0), the one-line
// refusal on `err` (status 2); nothing and no status when the program should run.
std::optional<int> answerCommandLine(const CommandLineVerdict& verdict, std::ostream& out,
                                     std::ostream& err);

const char* usageText();
// The name, the version and the revision built from, as readback-lab gives them.
std::string versionText();
