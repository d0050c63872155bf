// Proves the screenshot key in the running program: "s" writes screenshot.bmp in the working
// directory with the processed picture of the right half, upright; a second press replaces it
// with a line each; "S" writes nothing; and where the file cannot be written the user is told
// why in one line while a previous screenshot stays as it was.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <X11/keysym.h>

#include "tests/support/e2e_support.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

using namespace readback::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t SCREENSHOT_BYTES = 1048630;
constexpr std::size_t PIXEL_OFFSET = 54;
constexpr const char* SAVED = "Saved screenshot.bmp (Elapsed ";
constexpr const char* FAILED = "Failed to save screenshot.bmp: ";

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint32_t le16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8;
}

// A pixel of the picture as a viewer shows it, x from the left and y from the top: the file is
// bottom-up, blue, green, red, alpha.
struct FilePixel {
    int r, g, b, a;
};

FilePixel filePixel(const std::vector<std::uint8_t>& file, int x, int y) {
    const std::size_t at = PIXEL_OFFSET + (static_cast<std::size_t>(511 - y) * 512 + x) * 4;
    return {file[at + 2], file[at + 1], file[at], file[at + 3]};
}

int brightened(int value, int shift) {
    return std::min(255, value + shift);
}

// Pixels of a picture that are not the off-screen picture (the left half of `reference`)
// brightened by one shift; the shift is taken where the off-screen picture is black.
// `skip` leaves out pixels that something else is drawn over.
struct ShiftMatch {
    int shift = -1;
    int mismatches = 0;
};

ShiftMatch matchBrightened(const Capture& reference,
                           const std::function<Capture::Pixel(int, int)>& picture,
                           const std::function<bool(int, int)>& skip) {
    ShiftMatch match;
    for (int y = 0; y < 512 && match.shift < 0; ++y) {
        for (int x = 0; x < HALF_WIDTH && match.shift < 0; ++x) {
            if (!skip(x, y) && reference.at(x, y) == Capture::Pixel{0, 0, 0}) {
                match.shift = picture(x, y).r;
            }
        }
    }
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < HALF_WIDTH; ++x) {
            if (skip(x, y)) {
                continue;
            }
            const auto o = reference.at(x, y);
            const auto p = picture(x, y);
            const bool same = p.r == brightened(o.r, match.shift) &&
                              p.g == brightened(o.g, match.shift) &&
                              p.b == brightened(o.b, match.shift);
            match.mismatches += same ? 0 : 1;
        }
    }
    return match;
}

RunOptions inDirectory(const fs::path& directory, RunOptions options = {}) {
    options.workingDirectory = directory.string();
    return options;
}

}  // namespace

TEST(ScreenshotE2e, LowercaseSWritesTheProcessedPictureUpright) {
    ScratchDir directory;
    ASSERT_FALSE(directory.path().empty());
    // A still pose: every frame shows the same off-screen picture, so the file can be compared
    // pixel for pixel with the window although both lag it by a frame or two.
    RunningProgram program(frozenClockOptions(inDirectory(directory.path())));
    ASSERT_TRUE(program.waitUntilRunning());
    Capture before;
    // Past the first frames, whose pack buffers held nothing yet.
    ASSERT_TRUE(program.captureAfterFrames(&before, 4));

    program.x.pressKey(program.window, XK_s);
    ASSERT_TRUE(program.run->waitForOutput(SAVED, 10s)) << program.run->stdoutText();
    Capture after;
    ASSERT_TRUE(program.captureAfterFrames(&after, 1));
    ASSERT_EQ(leftHalfDifference(before, after), 0) << "the pose moved";

    const auto file = readFile(directory.path() / "screenshot.bmp");
    ASSERT_EQ(file.size(), SCREENSHOT_BYTES);
    // The fields a viewer needs to show it the right way up: a bottom-up 512x512 32-bit image.
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(le32(file, 2), SCREENSHOT_BYTES);
    EXPECT_EQ(le32(file, 10), PIXEL_OFFSET);
    EXPECT_EQ(le32(file, 14), 40u);
    EXPECT_EQ(le32(file, 18), 512u);
    EXPECT_EQ(le32(file, 22), 512u);
    EXPECT_EQ(le16(file, 26), 1u);
    EXPECT_EQ(le16(file, 28), 32u);
    EXPECT_EQ(le32(file, 30), 0u);

    const auto fromFile = [&](int x, int y) {
        const FilePixel p = filePixel(file, x, y);
        return Capture::Pixel{p.r, p.g, p.b};
    };
    const auto nothing = [](int, int) { return false; };
    int opaque = 0;
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            opaque += filePixel(file, x, y).a == 255 ? 1 : 0;
        }
    }
    EXPECT_EQ(opaque, 512 * 512);

    // The file is the off-screen picture brightened, row for row the way the window shows it.
    const ShiftMatch saved = matchBrightened(after, fromFile, nothing);
    EXPECT_GE(saved.shift, 0);
    EXPECT_LE(saved.shift, 199);
    EXPECT_EQ(saved.mismatches, 0) << keepForInspection(after, "screenshot-window");
    // So is the right half of the window before and after, with the shift of its own frame,
    // away from the overlay text that only the window has.
    for (const Capture* shown : {&before, &after}) {
        const ShiftMatch window = matchBrightened(
            *shown, [&](int x, int y) { return shown->at(x + HALF_WIDTH, y); },
            [](int x, int y) { return inOverlayText(x + HALF_WIDTH, y); });
        EXPECT_EQ(window.mismatches, 0) << keepForInspection(*shown, "screenshot-right-half");
    }

    // One grey would match in any orientation: the matches above show it only with the mesh.
    ASSERT_FALSE(leftHalfIsBlack(after)) << keepForInspection(after, "after");
}

TEST(ScreenshotE2e, PressingTwiceReplacesTheFileAndPrintsTwoLines) {
    ScratchDir directory;
    ASSERT_FALSE(directory.path().empty());
    RunningProgram program(inDirectory(directory.path()));
    ASSERT_TRUE(program.waitUntilRunning());
    // After a rate line has changed and restored the stream's number format.
    ASSERT_TRUE(program.run->waitForOutput("Transfer Rate: ", 30s, 2));

    program.x.pressKey(program.window, XK_s);
    ASSERT_TRUE(program.run->waitForOutput(SAVED, 10s)) << program.run->stdoutText();
    const auto first = readFile(directory.path() / "screenshot.bmp");
    Capture shown;
    // A few frames on, the brightness shift differs, and so does the picture.
    ASSERT_TRUE(program.captureAfterFrames(&shown, 3));
    program.x.pressKey(program.window, XK_s);
    ASSERT_TRUE(program.run->waitForOutput(SAVED, 10s, 2)) << program.run->stdoutText();
    const auto second = readFile(directory.path() / "screenshot.bmp");

    EXPECT_EQ(first.size(), SCREENSHOT_BYTES);
    EXPECT_EQ(second.size(), SCREENSHOT_BYTES);
    EXPECT_NE(first, second);
    EXPECT_EQ(directoryEntries(directory.path()), std::vector<std::string>{"screenshot.bmp"});

    const auto lines = linesStartingWith(program.run->stdoutText(), "Saved ");
    ASSERT_EQ(lines.size(), 2u) << program.run->stdoutText();
    const std::regex format(R"(Saved screenshot\.bmp \(Elapsed ([-+.e0-9]+) ms\))");
    for (const auto& line : lines) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, format)) << line;
        // The stream's default format: the printed text is what it gives for that value.
        std::ostringstream defaultFormat;
        defaultFormat << std::stod(parts[1]);
        EXPECT_EQ(defaultFormat.str(), parts[1].str()) << line;
        EXPECT_GT(std::stod(parts[1]), 0.0) << line;
    }
}

TEST(ScreenshotE2e, UppercaseSWritesNothing) {
    ScratchDir directory;
    ASSERT_FALSE(directory.path().empty());
    RunningProgram program(inDirectory(directory.path()));
    ASSERT_TRUE(program.waitUntilRunning());
    program.x.pressKey(program.window, XK_s, /*shift=*/true);
    // The space bar's line shows that the key before it has been handled.
    program.x.pressKey(program.window, XK_space);
    ASSERT_TRUE(program.run->waitForOutput("PBO mode: off", 10s)) << program.run->stdoutText();
    EXPECT_TRUE(directoryEntries(directory.path()).empty());
    EXPECT_EQ(program.run->stdoutText().find("screenshot.bmp"), std::string::npos)
        << program.run->stdoutText();
}

namespace {

// A read-only bind mount of a directory, undone at the end of the test.
class ReadOnlyMount {
  public:
    bool mount(const fs::path& source, const fs::path& target, std::string* failure) {
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            *failure = std::string("bind mount not permitted: ") + std::strerror(errno);
            return false;
        }
        mounted = target;
        if (::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
            0) {
            *failure = std::string("read-only remount not permitted: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    ~ReadOnlyMount() {
        if (!mounted.empty()) {
            umount2(mounted.c_str(), MNT_DETACH);
        }
    }

  private:
    fs::path mounted;
};

// A working directory where screenshot.bmp cannot be written.
struct UnwritableCase {
    const char* name;
    // Prepares the directory; returns the working directory for the program, or an empty path
    // with `skipReason` set when this machine cannot build the case.
    std::function<fs::path(const fs::path& root, ReadOnlyMount& mount, std::string* skipReason)>
        prepare;
    // Called once the program runs, before the key.
    std::function<void(pid_t program)> whileRunning;
    // What the line must say beyond "Failed to save screenshot.bmp: ".
    std::string reason;
    // What screenshot.bmp must be afterwards.
    std::function<void(const fs::path& workingDirectory)> expectUnchanged;
};

// Bytes of an earlier screenshot; their content does not matter, only that they survive.
const std::vector<std::uint8_t>& previousScreenshot() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(4096);
        for (std::size_t i = 0; i < b.size(); ++i) {
            b[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        b[0] = 'B';
        b[1] = 'M';
        return b;
    }();
    return bytes;
}

void expectPreviousKept(const fs::path& directory) {
    EXPECT_EQ(readFile(directory / "screenshot.bmp"), previousScreenshot());
    // No half-written file was left beside it.
    EXPECT_EQ(directoryEntries(directory), std::vector<std::string>{"screenshot.bmp"});
}

const UnwritableCase UNWRITABLE_CASES[] = {
    {"NameTakenByADirectory",
     [](const fs::path& root, ReadOnlyMount&, std::string*) {
         fs::create_directory(root / "screenshot.bmp");
         return root;
     },
     nullptr, std::string("Failed to open an optput file. ") + std::strerror(EISDIR) + ".",
     [](const fs::path& directory) {
         EXPECT_TRUE(fs::is_directory(directory / "screenshot.bmp"));
         EXPECT_TRUE(fs::is_empty(directory / "screenshot.bmp"));
         EXPECT_EQ(directoryEntries(directory), std::vector<std::string>{"screenshot.bmp"});
     }},
    {"LinkToAFullDevice",
     [](const fs::path& root, ReadOnlyMount&, std::string* skipReason) {
         if (access("/dev/full", W_OK) != 0) {
             *skipReason = "no writable /dev/full";
             return fs::path();
         }
         fs::create_symlink("/dev/full", root / "screenshot.bmp");
         return root;
     },
     nullptr, std::string("Failed to write the output file: ") + std::strerror(ENOSPC) + ".",
     [](const fs::path& directory) {
         EXPECT_TRUE(fs::is_symlink(directory / "screenshot.bmp"));
         EXPECT_EQ(fs::read_symlink(directory / "screenshot.bmp"), fs::path("/dev/full"));
         EXPECT_TRUE(fs::is_character_file("/dev/full"));
     }},
    // A disk that fills up during the write: the file-size limit stops it part way.
    {"WriteStopsPartWay",
     [](const fs::path& root, ReadOnlyMount&, std::string*) {
         writeFile(root / "screenshot.bmp", previousScreenshot());
         // Ignored, so that the write fails instead of the process being killed; the program
         // inherits the setting.
         signal(SIGXFSZ, SIG_IGN);
         return root;
     },
     [](pid_t program) {
         const rlimit limit{64 * 1024, 64 * 1024};
         ASSERT_EQ(prlimit(program, RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
     },
     std::string("Failed to write the output file: ") + std::strerror(EFBIG) + ".",
     expectPreviousKept},
    {"ReadOnlyMount",
     [](const fs::path& root, ReadOnlyMount& mount, std::string* skipReason) {
         const fs::path store = root / "store";
         const fs::path view = root / "view";
         fs::create_directory(store);
         fs::create_directory(view);
         writeFile(store / "screenshot.bmp", previousScreenshot());
         if (!mount.mount(store, view, skipReason)) {
             return fs::path();
         }
         return view;
     },
     nullptr, std::string("Failed to open an optput file. ") + std::strerror(EROFS) + ".",
     expectPreviousKept},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const UnwritableCase& unwritable, std::ostream* out) {
    *out << unwritable.name;
}

class UnwritableScreenshot : public ::testing::TestWithParam<UnwritableCase> {};

}  // namespace

TEST_P(UnwritableScreenshot, UserIsToldWhyAndNothingIsDestroyed) {
    const UnwritableCase& unwritable = GetParam();
    ScratchDir directory;
    ASSERT_FALSE(directory.path().empty());
    ReadOnlyMount mount;  // undone before the directory is removed
    std::string skipReason;
    const fs::path workingDirectory = unwritable.prepare(directory.path(), mount, &skipReason);
    if (workingDirectory.empty()) {
        GTEST_SKIP() << skipReason;
    }

    RunningProgram program(inDirectory(workingDirectory));
    ASSERT_TRUE(program.waitUntilRunning());
    if (unwritable.whileRunning) {
        unwritable.whileRunning(program.run->pid());
    }
    program.x.pressKey(program.window, XK_s);
    ASSERT_TRUE(program.run->waitForOutput(FAILED, 10s)) << program.run->stdoutText();
    // One more key and its line, so that anything else the first one printed is in as well.
    program.x.pressKey(program.window, XK_space);
    ASSERT_TRUE(program.run->waitForOutput("PBO mode: off", 10s)) << program.run->stdoutText();

    const std::string output = program.run->stdoutText();
    EXPECT_EQ(linesStartingWith(output, "Failed "),
              std::vector<std::string>{std::string(FAILED) + unwritable.reason})
        << output;
    EXPECT_EQ(output.find(SAVED), std::string::npos) << output;
    EXPECT_TRUE(program.run->running()) << "a failed screenshot ended the program";
    unwritable.expectUnchanged(workingDirectory);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableScreenshot, ::testing::ValuesIn(UNWRITABLE_CASES),
                         [](const ::testing::TestParamInfo<UnwritableCase>& param) {
                             return std::string(param.param.name);
                         });
