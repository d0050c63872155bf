// Proves BmpImage's lifetime operations: the empty state, the information block, copying and
// assignment of filled and empty images (separate arrays, same bytes), and reset.
#include "image/bmp_image.h"

#include <iomanip>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/image/bmp_test_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stdout_capture.h"

namespace {

using readback::test::Bytes;

// An empty image has zero sizes, null array pointers and a message. The message is a parameter
// because an image whose read failed is just as empty but keeps its error text.
void expectEmpty(const BmpImage& image, const std::string& message = "No error.") {
    EXPECT_EQ(image.getWidth(), 0);
    EXPECT_EQ(image.getHeight(), 0);
    EXPECT_EQ(image.getBitCount(), 0);
    EXPECT_EQ(image.getDataSize(), 0);
    EXPECT_EQ(image.getRawPixels(), nullptr);
    EXPECT_EQ(image.getPixels(), nullptr);
    EXPECT_EQ(image.getErrorMessage(), message);
}

// Copies the bytes out, so a test can still compare them after the image has been changed.
Bytes pixelsOf(const BmpImage& image) {
    return Bytes(image.getPixels(), image.getPixels() + image.getDataSize());
}

// Takes its length from getDataSize() too, so the raw array must hold at least that many bytes, 60
// in the fixture.
Bytes rawPixelsOf(const BmpImage& image) {
    return Bytes(image.getRawPixels(), image.getRawPixels() + image.getDataSize());
}

// A 10 x 2, 24-bit image read from a file the test builds: every field and array filled.
class FilledImage : public ::testing::Test {
  protected:
    void SetUp() override {
        Bytes rows(2 * 32);  // 30 bytes of pixels and 2 of padding per row
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The cast wraps modulo 256: index 36 gives 253, index 37 gives 260, stored as 4. As 7
            // is odd, all 64 bytes differ, so a shifted or swapped byte shows up in a comparison.
            rows[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        readback::test::writeFile(
            files.file("a.bmp"),
            readback::test::makeBmp({.width = 10, .height = 2, .bitCount = 24}, {}, rows));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // arrays without checking them.
        ASSERT_TRUE(image.read(files.file("a.bmp").c_str())) << image.getErrorMessage();
        // 10 pixels * 3 bytes * 2 rows: the 4 padding bytes of the file's 64 are not counted.
        ASSERT_EQ(image.getDataSize(), 60);
    }

    readback::test::ScratchDir files;
    BmpImage image;
};

TEST(BmpImageLifetime, NewImageIsEmptyAndPrintsZeroBlock) {
    const BmpImage image;
    expectEmpty(image);
    readback::test::StdoutCapture capture;
    image.printInfo();
    EXPECT_EQ(capture.text(),
              "===== Bmp =====\nWidth: 0 pixels\nHeight: 0 pixels\nBit Count: 0 bits\n"
              "Data Size: 0 bytes\n\n");
}

TEST_F(FilledImage, PrintInfoIsDecimalWhateverTheStreamFormat) {
    readback::test::StdoutCapture capture;
    // If printInfo kept these flags, the width would print as 0xa and the data size as 0x3c.
    std::cout << std::hex << std::showbase;
    image.printInfo();
    // The flags belong to the process-wide std::cout and would carry over into later tests.
    std::cout << std::dec << std::noshowbase;
    EXPECT_EQ(capture.text(),
              "===== Bmp =====\nWidth: 10 pixels\nHeight: 2 pixels\nBit Count: 24 bits\n"
              "Data Size: 60 bytes\n\n");
}

TEST_F(FilledImage, CopyConstructionDuplicatesBothArrays) {
    const BmpImage copy(image);
    EXPECT_EQ(copy.getWidth(), 10);
    EXPECT_EQ(copy.getHeight(), 2);
    EXPECT_EQ(copy.getBitCount(), 24);
    EXPECT_EQ(copy.getDataSize(), 60);
    EXPECT_EQ(copy.getErrorMessage(), image.getErrorMessage());
    // Equal bytes alone would also pass if both images shared one array; the addresses rule that
    // out.
    EXPECT_NE(copy.getPixels(), image.getPixels());
    EXPECT_NE(copy.getRawPixels(), image.getRawPixels());
    EXPECT_EQ(pixelsOf(copy), pixelsOf(image));
    EXPECT_EQ(rawPixelsOf(copy), rawPixelsOf(image));
}

TEST_F(FilledImage, AssignmentReplacesTheTargetAndSelfAssignmentChangesNothing) {
    const std::uint8_t* pixelsBefore = image.getPixels();
    const Bytes bytesBefore = pixelsOf(image);
    BmpImage& alias = image;
    image = alias;
    // The same address shows that self-assignment keeps the array rather than replacing it with an
    // equal one.
    EXPECT_EQ(image.getPixels(), pixelsBefore);
    EXPECT_EQ(pixelsOf(image), bytesBefore);
    EXPECT_EQ(image.getDataSize(), 60);

    BmpImage other;
    ASSERT_FALSE(other.read(files.file("missing.bmp").c_str()));
    other = image;  // the failed read's message goes with the rest
    EXPECT_EQ(other.getErrorMessage(), "No error.");
    EXPECT_EQ(pixelsOf(other), bytesBefore);
    EXPECT_NE(other.getPixels(), image.getPixels());

    other = BmpImage();  // an empty source empties the target
    expectEmpty(other);
}

TEST(BmpImageLifetime, CopiesOfAnEmptyImageStayEmpty) {
    BmpImage failed;
    ASSERT_FALSE(failed.read(nullptr));
    // Copying carries the error message along, even with no pixels to copy.
    const BmpImage copy(failed);
    expectEmpty(copy, "File name is not defined (NULL pointer).");
}

TEST_F(FilledImage, ResetEmptiesEverything) {
    image.reset();
    expectEmpty(image);
}

}  // namespace
