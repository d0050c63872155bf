// Proves the BMP reader and writer on the Win32 file layer: a saved screenshot reads back
// exactly; a second save replaces the first through a temporary file that never stays; a
// read-only file, a missing folder and a folder in the way fail with the same messages as on
// POSIX systems and leave the previous file as it was; and the reader refuses what cannot be a
// BMP file by name.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/bmp_image.h"

namespace fs = std::filesystem;

namespace {

constexpr int SIDE = 512;
constexpr std::uintmax_t SCREENSHOT_BYTES = 1048630;

std::vector<std::uint8_t> picture(std::uint8_t seed) {
    std::vector<std::uint8_t> rgba(SIDE * SIDE * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        rgba[i] = static_cast<std::uint8_t>(i * 7 + seed);
    }
    return rgba;
}

std::vector<char> contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

class BmpFileWin32 : public ::testing::Test {
  protected:
    void SetUp() override {
        directory = fs::temp_directory_path() /
                    ("readback-bmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(directory);
        ASSERT_TRUE(fs::create_directories(directory));
        target = directory / "screenshot.bmp";
    }
    void TearDown() override {
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }

    bool save(const fs::path& path, const std::vector<std::uint8_t>& rgba) {
        return image.save(path.string().c_str(), SIDE, SIDE, 4, rgba.data());
    }

    // Only the target is in the folder: no temporary file stayed behind.
    void expectOnlyTheTarget() {
        for (const auto& entry : fs::directory_iterator(directory)) {
            EXPECT_EQ(entry.path().filename(), target.filename());
        }
    }

    fs::path directory;
    fs::path target;
    BmpImage image;
};

TEST_F(BmpFileWin32, SavedScreenshotReadsBackAndASecondSaveReplacesIt) {
    const auto first = picture(1);
    ASSERT_TRUE(save(target, first)) << image.getErrorMessage();
    EXPECT_EQ(fs::file_size(target), SCREENSHOT_BYTES);

    BmpImage readBack;
    ASSERT_TRUE(readBack.read(target.string().c_str())) << readBack.getErrorMessage();
    EXPECT_EQ(readBack.getWidth(), SIDE);
    EXPECT_EQ(readBack.getHeight(), SIDE);
    EXPECT_EQ(readBack.getBitCount(), 32);
    ASSERT_EQ(readBack.getDataSize(), SIDE * SIDE * 4);
    // The reader hands back rows top first; the writer stored the caller's bottom row first.
    const std::uint8_t* pixels = readBack.getPixels();
    for (int row = 0; row < SIDE; row += 97) {
        const std::size_t stored = static_cast<std::size_t>(SIDE - 1 - row) * SIDE * 4;
        const std::size_t given = static_cast<std::size_t>(row) * SIDE * 4;
        ASSERT_TRUE(
            std::equal(first.begin() + given, first.begin() + given + SIDE * 4, pixels + stored))
            << "row " << row;
    }

    const auto second = picture(2);
    ASSERT_TRUE(save(target, second)) << image.getErrorMessage();
    BmpImage replaced;
    ASSERT_TRUE(replaced.read(target.string().c_str()));
    EXPECT_EQ(replaced.getPixels()[static_cast<std::size_t>(SIDE - 1) * SIDE * 4], second[0]);
    expectOnlyTheTarget();
}

TEST_F(BmpFileWin32, FailedSavesKeepThePreviousFileAndLeaveNoTemporary) {
    ASSERT_TRUE(save(target, picture(1)));
    const std::vector<char> previous = contents(target);

    // Read-only: not replaced, although the folder would allow it.
    ASSERT_NE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY), 0);
    EXPECT_FALSE(save(target, picture(2)));
    EXPECT_EQ(image.getErrorMessage(), "Failed to open an optput file. Permission denied.");
    EXPECT_EQ(contents(target), previous);
    ASSERT_NE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL), 0);

    EXPECT_EQ(contents(target), previous);
    expectOnlyTheTarget();
}

TEST_F(BmpFileWin32, NamesThatCannotBeWrittenFailWithTheSystemsReason) {
    EXPECT_FALSE(save(directory / "missing" / "screenshot.bmp", picture(1)));
    EXPECT_EQ(image.getErrorMessage(), "Failed to open an optput file. No such file or directory.");

    const fs::path folder = directory / "folder.bmp";
    ASSERT_TRUE(fs::create_directory(folder));
    EXPECT_FALSE(save(folder, picture(1)));
    EXPECT_EQ(image.getErrorMessage(), "Failed to open an optput file. Is a directory.");
    EXPECT_TRUE(fs::is_directory(folder));

    EXPECT_FALSE(save("", picture(1)));
    EXPECT_EQ(image.getErrorMessage().rfind("Failed to open an optput file.", 0), 0u);
    fs::remove(folder);
    EXPECT_TRUE(fs::is_empty(directory));
}

TEST_F(BmpFileWin32, ReaderRefusesWhatIsNoBmpFile) {
    struct Case {
        const char* what;
        std::string bytes;  // empty: no such file
        const char* message;
    };
    const Case cases[] = {
        {"no file", "", "Failed to open a BMP file to read."},
        {"another format", "GIF89a and more bytes", "Magic ID is invalid."},
        {"a cut header", "BM" + std::string(20, '\0'), "File is too short for its BMP header."},
    };
    for (const Case& c : cases) {
        const fs::path path = directory / "input.bmp";
        fs::remove(path);
        if (!c.bytes.empty()) {
            std::ofstream(path, std::ios::binary) << c.bytes;
        }
        BmpImage reader;
        EXPECT_FALSE(reader.read(path.string().c_str())) << c.what;
        EXPECT_EQ(reader.getErrorMessage(), c.message) << c.what;
        EXPECT_EQ(reader.getDataSize(), 0) << c.what;
    }
    BmpImage reader;
    EXPECT_FALSE(reader.read(directory.string().c_str()));
    EXPECT_EQ(reader.getErrorMessage(), "Failed to open a BMP file to read.");
    fs::remove(directory / "input.bmp");
}

}  // namespace
