#include "app/command_line.h"

#include <string_view>

namespace {

// freeglut's options that are followed by a value.
bool takesValue(std::string_view word) {
    return word == "-display" || word == "-geometry";
}

}  // namespace

CommandLineVerdict readCommandLine(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (takesValue(word)) {
            ++i;
        } else if (word == "--help" || word == "-h") {
            return {CommandLineAction::Help, {}};
        } else if (word == "--version") {
            return {CommandLineAction::Version, {}};
        } else if (word.starts_with("--")) {
            return {CommandLineAction::Refuse, std::string(word)};
        }
    }
    return {};
}

std::optional<int> answerCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err) {
    const CommandLineVerdict verdict = readCommandLine(argc, argv);
    switch (verdict.action) {
        case CommandLineAction::Run:
            return std::nullopt;
        case CommandLineAction::Help:
            out << usageText() << std::flush;
            return 0;
        case CommandLineAction::Version:
            out << versionText() << '\n' << std::flush;
            return 0;
        case CommandLineAction::Refuse:
            err << "readback-demo: unknown option '" << verdict.refused
                << "' (readback-demo --help lists the options)\n"
                << std::flush;
            return 2;
    }
    return std::nullopt;
}

const char* usageText() {
    return "Usage: readback-demo [toolkit options]\n"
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
           "  -h, --help         show this text and end\n"
           "  --version          show the version and end\n"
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
    return std::string("readback-demo ") + READBACK_VERSION;
}
