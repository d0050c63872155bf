// Proves that the s key, pressed in the running program when the disk is full, does not
// crash it: the user is told in one line with the system's reason, the earlier screenshot stays
// byte for byte, no temporary file is left behind, frames go on, the next press saves a whole
// new screenshot once there is room again, and escape still ends it with status 0. (A name
// taken by a directory, a full device and a read-only mount are tests/e2e's.)
//
// The full disk is a small tmpfs in a mount namespace of the program's own (made with
// unshare), so nothing outside sees it and it vanishes with the process whatever happens; the
// test looks inside through /proc/<pid>/cwd.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/reliability/reliability_support.h"

using namespace readback::test;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t SCREENSHOT_BYTES = 1048630;

// A screenshot from an earlier run: any bytes of the right length will do.
std::string earlierScreenshot() {
    std::string bytes(SCREENSHOT_BYTES, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 31 + (i >> 9)) & 0xFF);
    }
    bytes[0] = 'B';
    bytes[1] = 'M';
    return bytes;
}

bool mountNamespaceAvailable() {
    return std::system("unshare --mount --propagation private /bin/true >/dev/null 2>&1") == 0;
}

std::set<std::string> entries(const std::string& directory) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(ScreenshotOntoAFullDisk, UserToldEarlierFileKeptAndTheNextSaveWorksOnceThereIsRoom) {
    if (!mountNamespaceAvailable()) {
        GTEST_SKIP() << "no mount namespace here (needs CAP_SYS_ADMIN): cannot fill a disk";
    }
    ScratchDir scratch;
    const std::string earlier = scratch.file("earlier.bmp");
    std::ofstream(earlier, std::ios::binary) << earlierScreenshot();
    const std::string directory = scratch.file("shots");
    std::filesystem::create_directory(directory);

    // A tmpfs with room for two screenshots (a new one is written beside the old before it
    // replaces it), holding the earlier one, then filled up.
    const std::string script = "set -e; mount -t tmpfs -o size=4m readback-test '" + directory +
                               "'; cp '" + earlier + "' '" + directory +
                               "/screenshot.bmp'; cat /dev/zero > '" + directory +
                               "/filler' 2>/dev/null || true; cd '" + directory + "'; exec \"$0\"";
    RunOptions options;
    options.arguments = {"--mount", "--propagation", "private",   "/bin/sh",
                         "-c",      script,          PROGRAM_PATH};
    LaunchedProgram running("/usr/bin/unshare", std::move(options));
    ASSERT_TRUE(running.waitUntilRunning());
    // The program's working directory, as the program sees it.
    const std::string inside = "/proc/" + std::to_string(running.run->pid()) + "/cwd";
    ASSERT_TRUE(readText(inside + "/screenshot.bmp") == readText(earlier));

    running.x.pressKey(running.window, XK_s);
    ASSERT_TRUE(running.run->waitForOutput("Failed to save", 20s)) << lastLines(*running.run);
    const int rates = countOccurrences(running.run->stdoutText(), RATE_LINE);
    EXPECT_TRUE(running.run->waitForOutput(RATE_LINE, 10s, rates + 2)) << "frames stopped";
    const auto lines = splitLines(running.run->stdoutText());
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::string("Failed to save screenshot.bmp: Failed to write the output "
                                     "file: No space left on device.")),
              1)
        << lastLines(*running.run);
    EXPECT_EQ(running.run->stdoutText().find("Saved"), std::string::npos);
    EXPECT_EQ(entries(inside), (std::set<std::string>{"filler", "screenshot.bmp"}))
        << "a temporary file was left behind";
    EXPECT_TRUE(readText(inside + "/screenshot.bmp") == readText(earlier))
        << "the earlier screenshot was damaged";

    // Room again: the next press saves a whole new screenshot over the earlier one.
    std::filesystem::remove(inside + "/filler");
    running.x.pressKey(running.window, XK_s);
    EXPECT_TRUE(running.run->waitForOutput("Saved screenshot.bmp (Elapsed ", 20s))
        << lastLines(*running.run);
    const std::string saved = readText(inside + "/screenshot.bmp");
    EXPECT_EQ(saved.size(), SCREENSHOT_BYTES);
    EXPECT_TRUE(saved != readText(earlier)) << "not replaced";
    EXPECT_EQ(entries(inside), std::set<std::string>{"screenshot.bmp"});

    running.x.pressKey(running.window, XK_Escape);
    const auto exit = running.run->waitExit(30s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->exited) << running.run->stderrText();
    EXPECT_EQ(exit->status, 0) << running.run->stderrText();
    EXPECT_EQ(firstComplaint(running.run->stderrText()), "");
}

}  // namespace
