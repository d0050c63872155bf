#include "app/command_line.h"

#include <charconv>
#include <string_view>

#ifndef READBACK_REVISION
// Used when the build defines no revision, so that versionText still has a literal to join.
#define READBACK_REVISION "unknown"
#endif

namespace {

// freeglut's options that are followed by a value.
bool takesValue(std::string_view word) {
    return word == "-display" || word == "-geometry";
}

// A decimal number of seconds above 0 and at most MAX_RUN_SECONDS, the whole word.
std::optional<double> parseSeconds(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    // from_chars ignores the locale and skips neither blanks nor a leading plus: "1e3" gives 1000,
    // while " 5" and "+5" fail. For "5s" it stops at the s, short of end, and the word is refused.
    const auto [stop, code] = std::from_chars(text.data(), end, value);
    // NaN fails both comparisons, infinity the second.
    if (text.empty() || code != std::errc() || stop != end || !(value > 0.0) ||
        !(value <= MAX_RUN_SECONDS)) {
        return std::nullopt;
    }
    return value;
}

// Starts from a fresh verdict, so the seconds, direct flag and toolkit words gathered before the
// refusal are dropped.
CommandLineVerdict refuse(std::string word, std::string reason) {
    CommandLineVerdict verdict;
    verdict.action = CommandLineAction::Refuse;
    verdict.refused = std::move(word);
    verdict.reason = std::move(reason);
    return verdict;
}

}  // namespace

CommandLineVerdict readCommandLine(int argc, const char* const* argv) {
    CommandLineVerdict verdict;
    if (argc > 0 && argv[0] != nullptr) {
        verdict.toolkitWords.emplace_back(argv[0]);
    }
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view word = argv[i];
        if (takesValue(word)) {
            verdict.toolkitWords.emplace_back(word);
            if (i + 1 < argc && argv[i + 1] != nullptr) {
                verdict.toolkitWords.emplace_back(argv[++i]);
            }
        } else if (word == "--help" || word == "-h") {
            verdict.action = CommandLineAction::Help;
            return verdict;
        } else if (word == "--version") {
            verdict.action = CommandLineAction::Version;
            return verdict;
        } else if (word == "--direct") {
            verdict.direct = true;
        } else if (word == "--info") {
            verdict.info = true;
        } else if (word == "--seconds" || word.starts_with("--seconds=")) {
            std::string_view value;
            if (word != "--seconds") {
                value = word.substr(word.find('=') + 1);
            } else if (i + 1 < argc && argv[i + 1] != nullptr) {
                value = argv[++i];
            } else {
                return refuse("--seconds", "--seconds wants a number of seconds");
            }
            const std::optional<double> seconds = parseSeconds(value);
            if (!seconds) {
                return refuse("--seconds",
                              "--seconds wants a number of seconds above 0 and at most a year "
                              "(31536000), not '" +
                                  std::string(value) + "'");
            }
            verdict.seconds = seconds;
        } else if (word.starts_with("--")) {
            return refuse(std::string(word), "unknown option '" + std::string(word) + "'");
        } else {
            verdict.toolkitWords.emplace_back(word);
        }
    }
    return verdict;
}

std::optional<int> answerCommandLine(const CommandLineVerdict& verdict, std::ostream& out,
                                     std::ostream& err) {
    switch (verdict.action) {
        case CommandLineAction::Run:
            // No value means go on, which the caller must tell apart from status 0.
            return std::nullopt;
        case CommandLineAction::Help:
            out << usageText() << std::flush;
            return 0;
        case CommandLineAction::Version:
            out << versionText() << '\n' << std::flush;
            return 0;
        case CommandLineAction::Refuse:
            err << "readback-demo: " << verdict.reason
                << " (readback-demo --help lists the options)\n"
                << std::flush;
            return 2;
    }
    // Reached only if action holds something outside the enumerators.
    return std::nullopt;
}

const char* usageText() {
    return "Usage: readback-demo [options] [toolkit options]\n"
           "Renders a lit mesh off-screen every frame, reads it back to the CPU directly or\n"
           "through two pixel-pack buffers, and shows the image beside its brightened copy.\n"
           "The read and process times are drawn over the copy; the transfer and frame\n"
           "rates go to standard output once a second.\n"
           "\n"
           "Keys:\n"
           "  Space              toggle pack-buffer and direct readback\n"
           "  D, d               cycle the drawing mode: filled, lines, points\n"
           "  s                  save the processed image as screenshot.bmp\n"
           "  left-button drag   rotate the view\n"
           "  Escape             end the program\n"
           "\n"
           "Toolkit options (freeglut reads these):\n"
#ifndef _WIN32
           "  -display NAME      open the window on X display NAME instead of $DISPLAY\n"
#endif
           "  -gldebug           report OpenGL errors after every frame on standard error\n"
           "  -geometry WxH+X+Y  accepted; the window stays 1024x512 at (100, 100)\n"
           "\n"
           "Options:\n"
           "  --seconds N        end after N seconds (a number above 0), as Escape does\n"
           "  --direct           start on the direct path instead of the pack buffers\n"
           "  --info             after the start-up report, print the OpenGL renderer,\n"
           "                     version and vendor and the driver variables in effect\n"
           "  -h, --help         show this text and end\n"
           "  --version          show the version and revision and end\n"
           "\n"
#ifdef _WIN32
           // Windows has no manual pages: the guide comes in the zip, beside the program.
           "The guide: README.md, beside readback-demo.exe.\n";
#else
           "The manual page: man readback-demo. The guide: README.md in the source tree,\n"
           "installed in /usr/share/doc/readback-demo/.\n";
#endif
}

std::string versionText() {
    // The first operand is a std::string because two literals cannot be joined with +.
    return std::string("readback-demo ") + READBACK_VERSION + " (revision " + READBACK_REVISION +
           ")";
}
