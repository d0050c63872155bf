// The program's own options, read before the toolkit sees the command line: --help (or -h)
// and --version answer and end the program, any other word starting with "--" is refused.
// Everything else, the toolkit's -display, -geometry, -gldebug and the rest included, is
// left for glutInit exactly as it was given.
#pragma once

#include <optional>
#include <ostream>
#include <string>

enum class CommandLineAction { Run, Help, Version, Refuse };

struct CommandLineVerdict {
    CommandLineAction action = CommandLineAction::Run;
    std::string refused;  // the unknown option, for Refuse
};

// The first of the program's words decides, reading from the left; the value after a
// toolkit option that takes one (-display name, -geometry WxH+X+Y) is never an option.
CommandLineVerdict readCommandLine(int argc, const char* const* argv);

// Answers the command line: the usage or the version on `out` (status 0), the one-line
// refusal on `err` (status 2); nothing and no status when the program should run.
std::optional<int> answerCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err);

const char* usageText();
std::string versionText();
