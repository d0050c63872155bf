// Proves the screenshot command: it writes hostPixels as the 1048630-byte "screenshot.bmp" in
// the working directory, prints one "Saved" line with the time in the default number format
// whatever std::cout was set to, replaces the file when repeated, and on a failed save prints
// one line with the reason and leaves an earlier screenshot intact.
#include "app/screenshot.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/state.h"
#include "tests/image/bmp_test_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stdout_capture.h"

namespace {

using readback::test::Bytes;

// Runs each test in a fresh working directory with a patterned hostPixels.
class Screenshot : public ::testing::Test {
  protected:
    void SetUp() override {
        initSharedState();
        fillPixels(0);
        previousDirectory = std::filesystem::current_path();
        std::filesystem::current_path(files.path());
    }
    void TearDown() override { std::filesystem::current_path(previousDirectory); }

    static void fillPixels(int seed) {
        for (int i = 0; i < IMAGE_DATA_SIZE; ++i) {
            hostPixels[i] = static_cast<std::uint8_t>(i * 7 + seed + (i >> 12));
        }
    }

    // The file the current hostPixels must give: the 54-byte header, then BGRA rows in order.
    static Bytes expectedFile() {
        Bytes file = {
            'B',  'M',  0x36, 0x00, 0x10, 0x00, 0, 0, 0,    0,    54, 0, 0, 0,  // file header
            40,   0,    0,    0,    0x00, 0x02, 0, 0, 0x00, 0x02, 0,  0, 1, 0, 32, 0, 0, 0, 0, 0,
            0x00, 0x00, 0x10, 0x00, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0};
        for (int p = 0; p < IMAGE_DATA_SIZE; p += 4) {
            file.insert(file.end(),
                        {hostPixels[p + 2], hostPixels[p + 1], hostPixels[p], hostPixels[p + 3]});
        }
        return file;
    }

    // The success line as the default-formatted stream writes the timer's last interval.
    static std::string expectedLine() {
        std::ostringstream line;
        line << "Saved screenshot.bmp (Elapsed " << measureTimer.elapsedMillis() << " ms)\n";
        return line.str();
    }

    readback::test::ScratchDir files;
    std::filesystem::path previousDirectory;
};

TEST_F(Screenshot, WritesTheProcessedImageAndOneLine) {
    readback::test::StdoutCapture capture;
    saveScreenshot();
    EXPECT_EQ(capture.text(), expectedLine());
    EXPECT_TRUE(std::regex_match(
        capture.text(), std::regex(R"(Saved screenshot\.bmp \(Elapsed [0-9.e+-]+ ms\)\n)")))
        << capture.text();
    const Bytes file = readback::test::readFile("screenshot.bmp");
    ASSERT_EQ(file.size(), 1048630u);
    EXPECT_EQ(file, expectedFile());
    EXPECT_EQ(files.entries(), std::vector<std::string>{"screenshot.bmp"});
}

TEST_F(Screenshot, LeavesTheTimerStoppedAroundTheWrite) {
    readback::test::StdoutCapture capture;
    saveScreenshot();
    const double first = measureTimer.elapsedMillis();
    usleep(2000);
    EXPECT_EQ(measureTimer.elapsedMillis(), first);
    EXPECT_GT(first, 0.0);
}

TEST_F(Screenshot, TimeUsesTheDefaultFormatWhateverStdoutWasLeftWith) {
    readback::test::StdoutCapture capture;
    std::cout << std::scientific << std::setprecision(2) << std::showpos;
    saveScreenshot();
    std::cout << std::defaultfloat << std::setprecision(6) << std::noshowpos;
    // Equal to the default-formatted stream: six significant digits, no sign, no exponent.
    EXPECT_EQ(capture.text(), expectedLine());
    EXPECT_TRUE(std::regex_match(capture.text(),
                                 std::regex(R"(Saved screenshot\.bmp \(Elapsed [0-9.]+ ms\)\n)")))
        << capture.text();
}

TEST_F(Screenshot, SecondPressReplacesTheFileAndPrintsASecondLine) {
    readback::test::StdoutCapture capture;
    saveScreenshot();
    const std::string firstLine = capture.text();
    fillPixels(99);
    saveScreenshot();
    const std::string both = capture.text();
    ASSERT_EQ(both.substr(0, firstLine.size()), firstLine);
    EXPECT_EQ(both.substr(firstLine.size()), expectedLine());
    EXPECT_EQ(readback::test::readFile("screenshot.bmp"), expectedFile());
    EXPECT_EQ(files.entries(), std::vector<std::string>{"screenshot.bmp"});
}

TEST_F(Screenshot, UnwritableNameIsReportedInOneLine) {
    std::filesystem::create_directory("screenshot.bmp");  // a directory cannot be written
    readback::test::StdoutCapture capture;
    saveScreenshot();
    EXPECT_EQ(capture.text(),
              std::string("Failed to save screenshot.bmp: Failed to open an optput file. ") +
                  std::strerror(EISDIR) + ".\n");
    EXPECT_TRUE(std::filesystem::is_directory("screenshot.bmp"));
}

TEST_F(Screenshot, FailedWriteKeepsThePreviousScreenshot) {
    readback::test::StdoutCapture capture;
    saveScreenshot();
    const Bytes previous = readback::test::readFile("screenshot.bmp");
    fillPixels(5);

    const std::string before = capture.text();
    {
        // A file-size limit below the screenshot's size fails the write as a full disk would.
        readback::test::FileSizeLimit limit(65536);
        saveScreenshot();
    }

    EXPECT_EQ(capture.text().substr(before.size()),
              std::string("Failed to save screenshot.bmp: Failed to write the output file: ") +
                  std::strerror(EFBIG) + ".\n");
    EXPECT_EQ(readback::test::readFile("screenshot.bmp"), previous);
    EXPECT_EQ(files.entries(), std::vector<std::string>{"screenshot.bmp"});
}

}  // namespace
