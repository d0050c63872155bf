// Proves the BMP reader on files built in the test: every layout it accepts (bottom-up and
// top-down rows with padding, RLE8 placed row by row with the palette left unapplied, 16-bit as
// stored, 32-bit bit fields by the bits their masks name at any shift, masks after a 40-byte
// header or inside larger ones), the save-then-read round trip, and every refusal, each leaving
// the object empty. Truncation policy: pixel data shorter than its rows is refused, only the
// padding after the last row may be missing; an RLE8 stream is refused when it runs out before
// its end-of-bitmap code, and an early end-of-bitmap code leaves the rest of the image 0.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/bmp_image.h"
#include "tests/image/bmp_test_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using readback::test::Bytes;
using readback::test::concat;
using readback::test::Header;
using readback::test::makeBmp;
using readback::test::masks;

constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;

Bytes pixelsOf(const BmpImage& image) {
    return image.getPixels() == nullptr
               ? Bytes{}
               : Bytes(image.getPixels(), image.getPixels() + image.getDataSize());
}

Bytes rawPixelsOf(const BmpImage& image) {
    return image.getRawPixels() == nullptr
               ? Bytes{}
               : Bytes(image.getRawPixels(), image.getRawPixels() + image.getDataSize());
}

class BmpReader : public ::testing::Test {
  protected:
    // Writes the bytes to a file and reads it into `image`.
    bool readBytes(const Bytes& file) {
        const std::string path = files.file("in.bmp");
        readback::test::writeFile(path, file);
        return image.read(path.c_str());
    }

    void expectImage(std::int32_t width, std::int32_t height, std::int32_t bitCount,
                     const Bytes& raw, const Bytes& pixels) {
        EXPECT_EQ(image.getErrorMessage(), "No error.");
        EXPECT_EQ(image.getWidth(), width);
        EXPECT_EQ(image.getHeight(), height);
        EXPECT_EQ(image.getBitCount(), bitCount);
        EXPECT_EQ(image.getDataSize(), static_cast<std::int32_t>(pixels.size()));
        EXPECT_EQ(rawPixelsOf(image), raw);
        EXPECT_EQ(pixelsOf(image), pixels);
    }

    readback::test::ScratchDir files;
    BmpImage image;
};

// 3x2, 24 bits: rows of 9 pixel bytes and 3 padding bytes, file rows A then B.
const Bytes ROW_A = {1, 2, 3, 4, 5, 6, 7, 8, 9};
const Bytes ROW_B = {11, 12, 13, 14, 15, 16, 17, 18, 19};
const Bytes PAD3 = {0xAA, 0xAA, 0xAA};
const Bytes ROW_A_RGB = {3, 2, 1, 6, 5, 4, 9, 8, 7};
const Bytes ROW_B_RGB = {13, 12, 11, 16, 15, 14, 19, 18, 17};

TEST_F(BmpReader, BottomUpRowsComeTopFirstWithoutPaddingInRgbOrder) {
    ASSERT_TRUE(readBytes(makeBmp({.width = 3, .height = 2, .bitCount = 24}, {},
                                  concat({ROW_A, PAD3, ROW_B, PAD3}))));
    expectImage(3, 2, 24, concat({ROW_B, ROW_A}), concat({ROW_B_RGB, ROW_A_RGB}));
}

TEST_F(BmpReader, TopDownRowsKeepTheirOrder) {
    ASSERT_TRUE(readBytes(makeBmp({.width = 3, .height = -2, .bitCount = 24}, {},
                                  concat({ROW_A, PAD3, ROW_B, PAD3}))));
    expectImage(3, 2, 24, concat({ROW_A, ROW_B}), concat({ROW_A_RGB, ROW_B_RGB}));
}

TEST_F(BmpReader, PaddingOfTheLastRowMayBeMissingButNoPixelByte) {
    const Header header = {.width = 3, .height = 2, .bitCount = 24};
    ASSERT_TRUE(readBytes(makeBmp(header, {}, concat({ROW_A, PAD3, ROW_B}))));
    expectImage(3, 2, 24, concat({ROW_B, ROW_A}), concat({ROW_B_RGB, ROW_A_RGB}));

    Bytes shortRow = ROW_B;
    shortRow.pop_back();
    EXPECT_FALSE(readBytes(makeBmp(header, {}, concat({ROW_A, PAD3, shortRow}))));
    EXPECT_EQ(image.getErrorMessage(), "Pixel data is shorter than the image.");
}

TEST_F(BmpReader, EightBitIndicesAreReturnedWithoutTheColourTable) {
    Bytes palette(1024, 0);
    for (std::size_t i = 0; i < 256; ++i) {
        palette[4 * i] = static_cast<std::uint8_t>(255 - i);  // anything but a grey ramp
    }
    const Bytes rows = {1, 2, 3, 0, 4, 5, 6, 0};  // 3 indices and 1 padding byte per row
    ASSERT_TRUE(readBytes(makeBmp({.width = 3, .height = 2, .bitCount = 8}, palette, rows)));
    expectImage(3, 2, 8, {4, 5, 6, 1, 2, 3}, {4, 5, 6, 1, 2, 3});
}

TEST_F(BmpReader, Rle8IsExpandedToPaletteIndices) {
    const Bytes palette(1024, 0x33);
    // Bottom row: run of three 7s then an absolute run 1 2 3 (padded); top row: 9 x 6.
    const Bytes stream = {0x03, 0x07, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00,
                          0x00, 0x00, 0x06, 0x09, 0x00, 0x00, 0x00, 0x01};
    ASSERT_TRUE(readBytes(makeBmp({.width = 6, .height = 2, .bitCount = 8, .compression = BI_RLE8},
                                  palette, stream)));
    const Bytes expected = {9, 9, 9, 9, 9, 9, 7, 7, 7, 1, 2, 3};
    expectImage(6, 2, 8, expected, expected);
}

TEST_F(BmpReader, Rle8EndOfBitmapEarlyLeavesTheRestZero) {
    const Header header = {.width = 2, .height = -2, .bitCount = 8, .compression = BI_RLE8};
    ASSERT_TRUE(readBytes(makeBmp(header, {}, {0x02, 0x05, 0x00, 0x01})));
    expectImage(2, 2, 8, {5, 5, 0, 0}, {5, 5, 0, 0});
    // An end of line below the last row ends the image as well, with nothing missing.
    ASSERT_TRUE(readBytes(makeBmp(header, {}, {0x02, 0x05, 0x00, 0x00, 0x02, 0x06, 0x00, 0x00})));
    expectImage(2, 2, 8, {5, 5, 6, 6}, {5, 5, 6, 6});
}

TEST_F(BmpReader, Rle8RowsArePlacedByTheirCodesThenFlipped) {
    // Bottom-up, 3 wide: a short first row, a run cut at the end of the second, a delta that
    // skips into the fourth row and leaves the rest of the third at 0.
    const Bytes stream = {0x01, 0x04, 0x00, 0x00,              // row 0: 4 . .
                          0x05, 0x06, 0x00, 0x00,              // row 1: 6 6 6 (two cut off)
                          0x00, 0x02, 0x02, 0x01, 0x01, 0x07,  // to row 2, x 2... row 3, x 2: 7
                          0x00, 0x00, 0x00, 0x01};
    ASSERT_TRUE(readBytes(
        makeBmp({.width = 3, .height = 4, .bitCount = 8, .compression = BI_RLE8}, {}, stream)));
    const Bytes expected = {0, 0, 7, 0, 0, 0, 6, 6, 6, 4, 0, 0};
    expectImage(3, 4, 8, expected, expected);
}

TEST_F(BmpReader, Rle8StreamLongerThanAnyEncodingIsRefused) {
    // A 1x1 image takes at most 14 stream bytes; these do-nothing deltas go on past that.
    Bytes stream;
    for (int i = 0; i < 8; ++i) {
        stream.insert(stream.end(), {0x00, 0x02, 0x00, 0x00});
    }
    const Header header = {.width = 1, .height = 1, .bitCount = 8, .compression = BI_RLE8};
    EXPECT_FALSE(readBytes(makeBmp(header, {}, stream)));
    EXPECT_EQ(image.getErrorMessage(), "BI_RLE8 data is longer than any encoding of its image.");
    // Cut to the limit, it ends before its end-of-bitmap code.
    stream.resize(14);
    EXPECT_FALSE(readBytes(makeBmp(header, {}, stream)));
    EXPECT_EQ(image.getErrorMessage(), "BI_RLE8 data ends before its end-of-bitmap code.");
}

TEST_F(BmpReader, SixteenBitPixelsStayAsStored) {
    const Bytes rows = {0x1F, 0x7C, 0xE0, 0x03, 0x00, 0x7C, 0x00, 0x00,  // 3 pixels, 2 padding
                        0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0x00, 0x00};
    ASSERT_TRUE(readBytes(makeBmp({.width = 3, .height = 2, .bitCount = 16}, {}, rows)));
    const Bytes expected = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0x1F, 0x7C, 0xE0, 0x03, 0x00, 0x7C};
    expectImage(3, 2, 16, expected, expected);
}

// A BI_BITFIELDS file whose masks sit where its header size puts them: after a 40-byte header
// (three masks, the fourth value not part of the file's masks), inside a larger one.
Bytes bitFieldsFile(std::uint32_t infoSize, std::int32_t bitCount, const Bytes& maskBytes,
                    const Bytes& rows) {
    const Header header = {.width = 2,
                           .height = -1,
                           .bitCount = bitCount,
                           .compression = BI_BITFIELDS,
                           .infoSize = infoSize};
    if (infoSize == 40) {
        return makeBmp(header, Bytes(maskBytes.begin(), maskBytes.begin() + 12), rows);
    }
    Bytes file = makeBmp(header, {}, rows);
    std::copy(maskBytes.begin(), maskBytes.begin() + (infoSize >= 56 ? 16 : 12), file.begin() + 54);
    return file;
}

TEST_F(BmpReader, ThirtyTwoBitBitFieldsTakeEachChannelFromTheBitsItsMaskNames) {
    const Bytes rows = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Layout {
        const char* name;
        std::uint32_t infoSize;
        Bytes maskBytes;
        Bytes pixels;  // red, green, blue, alpha of the two pixels
    };
    const Layout layouts[] = {
        {"BGRA, 40-byte header", 40, masks(0xFF0000, 0xFF00, 0xFF, 0), {3, 2, 1, 4, 7, 6, 5, 8}},
        {"BGRA, V3 header",
         56,
         masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000),
         {3, 2, 1, 4, 7, 6, 5, 8}},
        {"RGBA, V4 header",
         108,
         masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000),
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"ARGB, V5 header",
         124,
         masks(0xFF00, 0xFF0000, 0xFF000000, 0xFF),
         {2, 3, 4, 1, 6, 7, 8, 5}},
        {"ABGR without an alpha mask: alpha is the byte left over",
         124,
         masks(0xFF000000, 0xFF0000, 0xFF00, 0),
         {4, 3, 2, 1, 8, 7, 6, 5}},
        {"GRBX, V2 header", 52, masks(0xFF00, 0xFF, 0xFF0000, 0), {2, 1, 3, 4, 6, 5, 7, 8}},
        // Masks at any shift, as ImageMagick reads them (pixels 0x04030201 and 0x08070605);
        // alpha without a mask is opaque once the channels are not whole bytes.
        {"8-bit masks across bytes",
         40,
         masks(0x0FF00000, 0x000FF000, 0x000000FF, 0),
         {0x40, 0x30, 0x01, 255, 0x80, 0x70, 0x05, 255}},
        {"green 0x00000FF0 and a 4-bit blue",
         124,
         masks(0x00FF0000, 0x00000FF0, 0x0000000F, 0xFF000000),
         {3, 0x20, 16, 4, 7, 0x60, 80, 8}},
        {"7-bit masks, each value in the top bits",
         40,
         masks(0x7F0000, 0x7F00, 0x7F, 0),
         {6, 4, 2, 255, 14, 12, 10, 255}},
        {"a 4-bit alpha",
         124,
         masks(0xFF0000, 0xFF00, 0xFF, 0x0F000000),
         {3, 2, 1, 64, 7, 6, 5, 128}},
    };
    for (const Layout& layout : layouts) {
        ASSERT_TRUE(readBytes(bitFieldsFile(layout.infoSize, 32, layout.maskBytes, rows)))
            << layout.name << ": " << image.getErrorMessage();
        expectImage(2, 1, 32, rows, layout.pixels);
    }
}

TEST_F(BmpReader, FortyByteBitFieldsHeadersHaveNoFourthMask) {
    // The pixels right after the three masks have far more than 8 bits set: they must not be
    // taken for an alpha mask, whatever the picture.
    const Bytes rows16 = {0xFF, 0xFF, 0xFF, 0x7F};
    ASSERT_TRUE(readBytes(bitFieldsFile(40, 16, masks(0xF800, 0x07E0, 0x001F, 0), rows16)))
        << image.getErrorMessage();
    expectImage(2, 1, 16, rows16, rows16);
    const Bytes rows32 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(readBytes(bitFieldsFile(40, 32, masks(0xFF0000, 0xFF00, 0xFF, 0), rows32)))
        << image.getErrorMessage();
    expectImage(2, 1, 32, rows32, rows32);
}

TEST_F(BmpReader, LargerInfoHeadersAreRead) {
    // A 124-byte header, as newer writers produce, with a BI_RGB image after it.
    ASSERT_TRUE(readBytes(
        makeBmp({.width = 1, .height = 1, .bitCount = 24, .infoSize = 124}, {}, {10, 20, 30, 0})));
    expectImage(1, 1, 24, {10, 20, 30}, {30, 20, 10});
}

TEST_F(BmpReader, OffsetAndTrailingBytesDecideWhatIsRead) {
    // bfOffBits past a gap, junk after the pixels, and size fields that lie: only the offset
    // and the rows count.
    Bytes file = makeBmp({.width = 1, .height = 1, .bitCount = 24, .offBits = 60}, {},
                         {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 3, 0, 0xDD, 0xDD});
    readback::test::putLe32(file, 2, 1);
    readback::test::putLe32(file, 34, 999999);
    ASSERT_TRUE(readBytes(file));
    expectImage(1, 1, 24, {1, 2, 3}, {3, 2, 1});
}

TEST_F(BmpReader, SaveThenReadGivesTheRowsReversed) {
    struct RoundTrip {
        std::int32_t width, height, channels;
    };
    const RoundTrip cases[] = {{5, 3, 1},  {5, 3, 2},  {5, 3, 3}, {5, 3, 4},
                               {3, -4, 3}, {7, -2, 1}, {1, 1, 4}};
    for (const RoundTrip& c : cases) {
        const std::int32_t rows = c.height < 0 ? -c.height : c.height;
        const std::size_t rowBytes = static_cast<std::size_t>(c.width * c.channels);
        Bytes data(rowBytes * static_cast<std::size_t>(rows));
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>(i * 31 + 5);
        }
        const std::string path = files.file("round.bmp");
        ASSERT_TRUE(image.save(path.c_str(), c.width, c.height, c.channels, data.data()));
        ASSERT_TRUE(image.read(path.c_str())) << image.getErrorMessage();

        Bytes expected;  // bottom-up files come back top row first: the saved rows reversed
        for (std::int32_t r = 0; r < rows; ++r) {
            const std::int32_t source = c.height > 0 ? rows - 1 - r : r;
            const auto start = data.begin() + static_cast<std::ptrdiff_t>(source * rowBytes);
            expected.insert(expected.end(), start, start + static_cast<std::ptrdiff_t>(rowBytes));
        }
        EXPECT_EQ(image.getWidth(), c.width);
        EXPECT_EQ(image.getHeight(), rows);
        EXPECT_EQ(image.getBitCount(), 8 * c.channels);
        EXPECT_EQ(pixelsOf(image), expected) << c.width << "x" << c.height << "x" << c.channels;
    }
}

TEST_F(BmpReader, ScreenshotReadsBackAsTheSavedBufferWithRowsReversed) {
    Bytes data(512 * 512 * 4);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i ^ (i >> 9));
    }
    const std::string path = files.file("screenshot.bmp");
    ASSERT_TRUE(image.save(path.c_str(), 512, 512, 4, data.data()));
    ASSERT_TRUE(image.read(path.c_str()));
    EXPECT_EQ(image.getWidth(), 512);
    EXPECT_EQ(image.getHeight(), 512);
    EXPECT_EQ(image.getBitCount(), 32);
    EXPECT_EQ(image.getDataSize(), 1048576);
    const Bytes pixels = pixelsOf(image);
    for (std::size_t row = 0; row < 512; ++row) {
        ASSERT_TRUE(std::equal(pixels.begin() + static_cast<std::ptrdiff_t>(row * 2048),
                               pixels.begin() + static_cast<std::ptrdiff_t>(row * 2048 + 2048),
                               data.begin() + static_cast<std::ptrdiff_t>((511 - row) * 2048)))
            << "row " << row;
    }
}

struct Refusal {
    const char* name;
    Bytes file;
    const char* message;
};

Bytes withByte(Bytes file, std::size_t at, std::uint8_t value) {
    file.at(at) = value;
    return file;
}

Bytes truncated(Bytes file, std::size_t length) {
    file.resize(length);
    return file;
}

Bytes header24(std::int32_t width, std::int32_t height, const Bytes& pixels = {}) {
    return makeBmp({.width = width, .height = height, .bitCount = 24}, {}, pixels);
}

Bytes withBitCount(std::int32_t bitCount, std::uint32_t compression = 0) {
    return makeBmp({.width = 1, .height = 1, .bitCount = bitCount, .compression = compression},
                   Bytes(16, 0), Bytes(8, 0));
}

// A 1x1 32-bit BI_BITFIELDS file with a V3 header, which holds all four masks.
Bytes bitFields(const Bytes& maskBytes) {
    Bytes file = makeBmp(
        {.width = 1, .height = 1, .bitCount = 32, .compression = BI_BITFIELDS, .infoSize = 56}, {},
        {1, 2, 3, 4});
    std::copy(maskBytes.begin(), maskBytes.end(), file.begin() + 54);
    return file;
}

Bytes withInfoSize(std::uint32_t infoSize, std::uint32_t compression = 0) {
    Bytes file = makeBmp({.width = 1, .height = 1, .bitCount = 24, .compression = compression}, {},
                         {1, 2, 3, 0});
    readback::test::putLe32(file, 14, infoSize);
    return file;
}

Bytes withOffBits(const Header& header, const Bytes& extra, std::uint32_t offBits) {
    Bytes file = makeBmp(header, extra, {1, 2, 3, 4, 5, 6, 7, 8});
    readback::test::putLe32(file, 10, offBits);
    return file;
}

Bytes rle8(std::int32_t width, std::int32_t height, const Bytes& stream) {
    return makeBmp({.width = width, .height = height, .bitCount = 8, .compression = BI_RLE8}, {},
                   stream);
}

constexpr const char* BMP_CORE_HEADER =
    "BMP header is smaller than 40 bytes (OS/2 1.x and other core headers are not read).";
constexpr const char* BITFIELDS_LAYOUT =
    "Unsupported 32-bit BI_BITFIELDS layout (each mask must be one run of at most 8 bits, red, "
    "green and blue present, no two overlapping).";
constexpr const char* RLE8_CUT = "BI_RLE8 data ends before its end-of-bitmap code.";
constexpr const char* INTO_HEADERS = "Pixel data offset points into the BMP headers.";

TEST_F(BmpReader, RefusesHostileFilesAndStaysEmpty) {
    const Bytes valid = header24(1, 1, {1, 2, 3, 0});
    Bytes farOffset = valid;
    readback::test::putLe32(farOffset, 10, 59);  // one byte past the end
    Bytes hugeOffset = valid;
    readback::test::putLe32(hugeOffset, 10, 0xFFFFFFFF);
    const Refusal cases[] = {
        {"empty file", {}, "Magic ID is invalid."},
        {"one byte", {'B'}, "Magic ID is invalid."},
        {"B then not M", withByte(valid, 1, 'X'), "Magic ID is invalid."},
        {"not B then M", withByte(valid, 0, 'b'), "Magic ID is invalid."},
        {"header cut at 53 bytes", truncated(valid, 53), "File is too short for its BMP header."},
        {"header cut before the bit count", truncated(valid, 20),
         "File is too short for its BMP header."},
        {"1 bit", withBitCount(1), "Unsupported format."},
        {"4 bits", withBitCount(4), "Unsupported format."},
        {"0 bits", withBitCount(0), "Unsupported format."},
        {"negative bit count", withBitCount(-8), "Unsupported format."},
        {"12 bits", withBitCount(12), "Unsupported bit count (8, 16, 24 and 32 bits are read)."},
        {"48 bits", withBitCount(48), "Unsupported bit count (8, 16, 24 and 32 bits are read)."},
        {"9-bit red mask", bitFields(masks(0x1FF, 0, 0, 0)), "Unsupported BI_BITFILEDS mode."},
        {"wide value at offset 66",
         bitFields(masks(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFFFF0000)),
         "Unsupported BI_BITFILEDS mode."},
        {"bit fields without room for the three masks",
         truncated(makeBmp({.width = 1, .height = 1, .bitCount = 32, .compression = BI_BITFIELDS},
                           masks(0xFF, 0xFF00, 0xFF0000, 0), {}),
                   65),
         "File is too short for its BMP header."},
        {"bit fields without room for the alpha mask", truncated(bitFields(Bytes(16, 0)), 69),
         "File is too short for its BMP header."},
        {"12-byte header", withInfoSize(12), BMP_CORE_HEADER},
        {"39-byte header", withInfoSize(39), BMP_CORE_HEADER},
        {"header size 0", withInfoSize(0), BMP_CORE_HEADER},
        {"bit fields in a 44-byte header", withInfoSize(44, BI_BITFIELDS),
         "BI_BITFIELDS masks need a 40-byte BMP header or one of 52 bytes or more."},
        {"32-bit red mask in two runs", bitFields(masks(0xF00F0000, 0xFF00, 0xFF, 0)),
         BITFIELDS_LAYOUT},
        {"32-bit red and green in one byte", bitFields(masks(0xFF, 0xFF, 0xFF00, 0)),
         BITFIELDS_LAYOUT},
        {"32-bit green overlapping blue", bitFields(masks(0xFF0000, 0x1FE, 0xFF, 0)),
         BITFIELDS_LAYOUT},
        {"32-bit without a blue mask", bitFields(masks(0xFF0000, 0xFF00, 0, 0)), BITFIELDS_LAYOUT},
        {"32-bit alpha on the red byte", bitFields(masks(0xFF0000, 0xFF00, 0xFF, 0xFF0000)),
         BITFIELDS_LAYOUT},
        {"32-bit alpha in two runs", bitFields(masks(0xFF0000, 0xFF00, 0xFF, 0x81000000)),
         BITFIELDS_LAYOUT},
        {"BI_RLE4", withBitCount(8, BI_RLE4), "Unsupported compression mode."},
        {"compression 4", withBitCount(24, 4), "Unsupported compression mode."},
        {"compression 0x80000001", withBitCount(24, 0x80000001), "Unsupported compression mode."},
        {"RLE8 at 24 bits", withBitCount(24, BI_RLE8), "BI_RLE8 data needs 8 bits per pixel."},
        {"negative width", header24(-1, 1, {1, 2, 3, 0}), "Negative width in the BMP header."},
        {"zero width", header24(0, 3), "Zero width or height in the BMP header."},
        {"zero height", header24(3, 0), "Zero width or height in the BMP header."},
        {"zero-sized RLE8", rle8(0, 0, {0x00, 0x01}), "Zero width or height in the BMP header."},
        {"RLE8 without an end of bitmap", rle8(2, 2, {0x02, 0x05, 0x00, 0x00, 0x02, 0x06}),
         RLE8_CUT},
        {"RLE8 with every pixel but no end of bitmap", rle8(2, 1, {0x02, 0x05}), RLE8_CUT},
        {"RLE8 cut inside an absolute run", rle8(4, 1, {0x00, 0x04, 1, 2}), RLE8_CUT},
        {"RLE8 cut inside a delta", rle8(4, 2, {0x01, 0x06, 0x00, 0x02, 0x01}), RLE8_CUT},
        {"RLE8 cut after its escape byte", rle8(4, 2, {0x01, 0x06, 0x00}), RLE8_CUT},
        {"RLE8 with no stream at all", rle8(4, 2, {}), RLE8_CUT},
        {"width 65536", header24(65536, 1),
         "Image is too large (at most 65535 pixels a side and 1 GiB of pixels)."},
        {"height 65536", header24(1, 65536),
         "Image is too large (at most 65535 pixels a side and 1 GiB of pixels)."},
        {"top-down height 65536", header24(1, -65536),
         "Image is too large (at most 65535 pixels a side and 1 GiB of pixels)."},
        {"smallest height", header24(1, INT32_MIN),
         "Image is too large (at most 65535 pixels a side and 1 GiB of pixels)."},
        {"more than 1 GiB of pixels", header24(65535, 65535),
         "Image is too large (at most 65535 pixels a side and 1 GiB of pixels)."},
        {"pixel offset past the end", farOffset, "Pixel data offset is past the end of the file."},
        {"pixel offset near 4 GiB", hugeOffset, "Pixel data offset is past the end of the file."},
        {"pixel offset inside the info header",
         withOffBits({.width = 1, .height = 1, .bitCount = 24}, {}, 50), INTO_HEADERS},
        {"pixel offset 0", withOffBits({.width = 1, .height = 1, .bitCount = 24}, {}, 0),
         INTO_HEADERS},
        {"pixel offset on the masks after a 40-byte header",
         withOffBits({.width = 1, .height = 1, .bitCount = 32, .compression = BI_BITFIELDS},
                     masks(0xFF0000, 0xFF00, 0xFF, 0), 54),
         INTO_HEADERS},
        {"pixel offset inside a V4 header",
         withOffBits({.width = 1, .height = 1, .bitCount = 24, .infoSize = 108}, {}, 121),
         INTO_HEADERS},
        {"no pixel data", header24(2, 2), "Pixel data is shorter than the image."},
        {"large image, tiny file", header24(16000, 16000, {1, 2, 3, 0}),
         "Pixel data is shorter than the image."},
    };
    for (const Refusal& c : cases) {
        // Start from a filled image: a refusal must empty it.
        ASSERT_TRUE(readBytes(valid));
        EXPECT_FALSE(readBytes(c.file)) << c.name;
        EXPECT_EQ(image.getErrorMessage(), c.message) << c.name;
        EXPECT_EQ(image.getWidth(), 0) << c.name;
        EXPECT_EQ(image.getHeight(), 0) << c.name;
        EXPECT_EQ(image.getBitCount(), 0) << c.name;
        EXPECT_EQ(image.getDataSize(), 0) << c.name;
        EXPECT_EQ(image.getRawPixels(), nullptr) << c.name;
        EXPECT_EQ(image.getPixels(), nullptr) << c.name;
    }
}

TEST_F(BmpReader, NamesThatAreNotReadableFilesAreRefused) {
    ASSERT_EQ(::mkfifo(files.file("pipe").c_str(), 0600), 0);
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {nullptr, "File name is not defined (NULL pointer)."},
        {"/no/such/file.bmp", "Failed to open a BMP file to read."},
        {files.path().c_str(), "Failed to open a BMP file to read."},  // a directory
        {"/dev/zero", "Failed to open a BMP file to read."},           // endless, not a file
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(image.read(c.name)) << (c.name ? c.name : "null");
        EXPECT_EQ(image.getErrorMessage(), c.message);
        EXPECT_EQ(image.getPixels(), nullptr);
    }
    // A pipe without a writer must not hang the reader.
    const std::string pipe = files.file("pipe");
    EXPECT_FALSE(image.read(pipe.c_str()));
    EXPECT_EQ(image.getErrorMessage(), "Failed to open a BMP file to read.");
}

}  // namespace
