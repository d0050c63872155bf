// Proves that the BMP reader survives a corpus of malformed files built here from small valid
// ones: every truncation, every header field at 0, -1, its maximum and its minimum (plus the
// sizes around the caps and the end of the file), and BI_RLE8 streams that overrun rows, the
// image and the stored data. Each file is refused, leaving the object empty, or read into a
// consistent object whose every byte can be touched; under the sanitizers any access outside a
// buffer or any undefined arithmetic fails the test on the spot. One object reads the whole
// corpus, so state left over from an earlier file would show as well.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/bmp_image.h"
#include "tests/support/scratch_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

// A file with the 54 bytes of headers, `extra` (a colour table or the masks) and the pixel data.
Bytes makeFile(std::int32_t width, std::int32_t height, std::uint16_t bits,
               std::uint32_t compression, const Bytes& extra, const Bytes& data) {
    Bytes file(54 + extra.size() + data.size(), 0);
    const auto offset = static_cast<std::uint32_t>(54 + extra.size());
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 2, offset + static_cast<std::uint32_t>(data.size()));
    put32(file, 10, offset);
    put32(file, 14, 40);
    put32(file, 18, static_cast<std::uint32_t>(width));
    put32(file, 22, static_cast<std::uint32_t>(height));
    put16(file, 26, 1);
    put16(file, 28, bits);
    put32(file, 30, compression);
    put32(file, 34, static_cast<std::uint32_t>(data.size()));
    put32(file, 38, 2835);
    put32(file, 42, 2835);
    put32(file, 46, bits == 8 ? static_cast<std::uint32_t>(extra.size() / 4) : 0);
    std::copy(extra.begin(), extra.end(), file.begin() + 54);
    std::copy(data.begin(), data.end(), file.begin() + offset);
    return file;
}

Bytes counting(std::size_t count, int from = 1) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(from + static_cast<int>(i) * 7);
    }
    return bytes;
}

// Rows of `rowBytes` pixel bytes padded to four.
Bytes paddedRows(int rows, int rowBytes) {
    const int stride = (rowBytes + 3) / 4 * 4;
    Bytes data(static_cast<std::size_t>(rows * stride), 0);
    for (int row = 0; row < rows; ++row) {
        const Bytes pixels = counting(static_cast<std::size_t>(rowBytes), row * 40 + 1);
        std::copy(pixels.begin(), pixels.end(), data.begin() + row * stride);
    }
    return data;
}

// The 4x3 BI_RLE8 image of the RLE cases: a two-entry colour table, then the stream.
Bytes rle8File(const Bytes& stream, std::int32_t height = 3) {
    return makeFile(4, height, 8, 1, Bytes(8, 0x40), stream);
}

// A stream that uses every code in range: runs, a delta, an absolute run with its pad byte,
// end-of-line and end-of-bitmap.
const Bytes VALID_RLE8 = {0x02, 0x07, 0x00, 0x02, 0x01, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x03,
                          0x01, 0x02, 0x03, 0x00, 0x01, 0x09, 0x00, 0x00, 0x04, 0x01, 0x00, 0x01};

struct Seed {
    const char* name;
    Bytes file;
    std::int32_t dataSize;  // as a good read gives it
};

std::vector<Seed> seeds() {
    Bytes masks(16, 0);
    put32(masks, 0, 0x00FF0000);
    put32(masks, 4, 0x0000FF00);
    put32(masks, 8, 0x000000FF);
    put32(masks, 12, 0xFF000000);
    // A V5 header holds the four masks; the 84 bytes past the first 40 stand in for it.
    Bytes v5Header(84, 0);
    std::copy(masks.begin(), masks.end(), v5Header.begin());
    Bytes v5 = makeFile(2, 2, 32, 3, v5Header, paddedRows(2, 8));
    put32(v5, 14, 124);
    Bytes masks565(12, 0);
    put32(masks565, 0, 0xF800);
    put32(masks565, 4, 0x07E0);
    put32(masks565, 8, 0x001F);
    return {
        {"24-bit bottom-up with padding", makeFile(3, 2, 24, 0, {}, paddedRows(2, 9)), 18},
        {"32-bit BI_BITFIELDS, V5 header", v5, 16},
        {"16-bit BI_BITFIELDS, three masks after a 40-byte header",
         makeFile(3, 2, 16, 3, masks565, paddedRows(2, 6)), 12},
        {"8-bit with a full colour table",
         makeFile(5, 3, 8, 0, Bytes(1024, 0x11), paddedRows(3, 5)), 15},
        {"8-bit BI_RLE8", rle8File(VALID_RLE8), 12},
        {"32-bit BI_BITFIELDS", makeFile(2, 2, 32, 3, masks, paddedRows(2, 8)), 16},
        {"16-bit top-down", makeFile(3, -2, 16, 0, {}, paddedRows(2, 6)), 12},
    };
}

class Corpus {
  public:
    // Writes the file, reads it with the one shared object and judges the outcome.
    ::testing::AssertionResult read(const Bytes& file) {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.data()),
                      static_cast<std::streamsize>(file.size()));
        }
        const bool accepted = image.read(path.c_str());
        ++reads;
        return judge(accepted);
    }

    const BmpImage& last() const { return image; }
    int count() const { return reads; }

  private:
    ::testing::AssertionResult judge(bool accepted) {
        const bool empty = image.getWidth() == 0 && image.getHeight() == 0 &&
                           image.getBitCount() == 0 && image.getDataSize() == 0 &&
                           image.getPixels() == nullptr && image.getRawPixels() == nullptr;
        if (!accepted) {
            if (!empty) {
                return ::testing::AssertionFailure() << "refused but not empty";
            }
            if (image.getErrorMessage() == "No error.") {
                return ::testing::AssertionFailure() << "refused without a reason";
            }
            return ::testing::AssertionSuccess();
        }
        const std::int64_t expected =
            std::int64_t{image.getWidth()} * image.getHeight() * image.getBitCount() / 8;
        const int bits = image.getBitCount();
        if (image.getErrorMessage() != "No error." || image.getWidth() < 0 ||
            image.getHeight() < 0 || image.getDataSize() != expected ||
            (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
            return ::testing::AssertionFailure()
                   << "read as " << image.getWidth() << "x" << image.getHeight() << ", " << bits
                   << " bits, " << image.getDataSize() << " bytes, \"" << image.getErrorMessage()
                   << "\"";
        }
        if (image.getDataSize() > 0 &&
            (image.getPixels() == nullptr || image.getRawPixels() == nullptr)) {
            return ::testing::AssertionFailure() << "read without pixels";
        }
        // Every byte promised must be there: the sanitizers see any that is not.
        unsigned sum = 0;
        for (std::int32_t i = 0; i < image.getDataSize(); ++i) {
            sum += image.getPixels()[i] + image.getRawPixels()[i];
        }
        checksum = checksum + sum;
        return ::testing::AssertionSuccess();
    }

    readback::test::ScratchDir scratch;
    std::string path = scratch.file("corpus.bmp");
    BmpImage image;
    int reads = 0;
    volatile unsigned checksum = 0;
};

TEST(BmpCorpus, EveryTruncationIsRefusedOrReadAndTheWholeFileIsRead) {
    Corpus corpus;
    for (const Seed& seed : seeds()) {
        SCOPED_TRACE(seed.name);
        ASSERT_TRUE(corpus.read(seed.file));
        ASSERT_EQ(corpus.last().getDataSize(), seed.dataSize) << corpus.last().getErrorMessage();
        for (std::size_t length = 0; length < seed.file.size(); ++length) {
            const Bytes cut(seed.file.begin(), seed.file.begin() + static_cast<long>(length));
            EXPECT_TRUE(corpus.read(cut)) << length << " of " << seed.file.size() << " bytes";
        }
    }
}

struct Field {
    const char* name;
    std::size_t offset;
    std::size_t width;  // 2 or 4 bytes
};

const Field FIELDS[] = {
    {"bfType", 0, 2},           {"bfSize", 2, 4},           {"bfReserved1", 6, 2},
    {"bfReserved2", 8, 2},      {"bfOffBits", 10, 4},       {"biSize", 14, 4},
    {"biWidth", 18, 4},         {"biHeight", 22, 4},        {"biPlanes", 26, 2},
    {"biBitCount", 28, 2},      {"biCompression", 30, 4},   {"biSizeImage", 34, 4},
    {"biXPelsPerMeter", 38, 4}, {"biYPelsPerMeter", 42, 4}, {"biClrUsed", 46, 4},
    {"biClrImportant", 50, 4},  {"redMask", 54, 4},         {"greenMask", 58, 4},
    {"blueMask", 62, 4},        {"alphaMask", 66, 4},
};

TEST(BmpCorpus, EveryHeaderFieldAtItsExtremesIsRefusedOrRead) {
    Corpus corpus;
    for (const Seed& seed : seeds()) {
        SCOPED_TRACE(seed.name);
        const auto size = static_cast<std::uint32_t>(seed.file.size());
        for (const Field& field : FIELDS) {
            if (field.offset + field.width > seed.file.size()) {
                continue;
            }
            // 0, -1 (all bits), the signed maximum and minimum of the field's width.
            std::vector<std::uint32_t> values = {0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000};
            if (field.width == 2) {
                values = {0, 0xFFFF, 0x7FFF, 0x8000};
            }
            if (std::string(field.name) == "bfOffBits") {
                values.insert(values.end(), {size - 1, size, size + 1});
            }
            if (std::string(field.name) == "biWidth" || std::string(field.name) == "biHeight") {
                values.insert(values.end(), {65535, 65536, 0xFFFF0001, 0x00010001});
            }
            if (std::string(field.name) == "biBitCount") {
                values.insert(values.end(), {1, 4, 7, 9, 15, 33, 64});
            }
            if (std::string(field.name) == "biCompression") {
                values.insert(values.end(), {1, 2, 3, 4, 5});
            }
            for (const std::uint32_t value : values) {
                Bytes file = seed.file;
                if (field.width == 2) {
                    put16(file, field.offset, value);
                } else {
                    put32(file, field.offset, value);
                }
                EXPECT_TRUE(corpus.read(file)) << field.name << " = " << value;
            }
        }
    }
    EXPECT_GT(corpus.count(), 400);
}

struct RleCase {
    const char* name;
    Bytes stream;
};

// Each stream is read into the 4x3 image of rle8File; the comments say what goes too far.
const RleCase RLE_CASES[] = {
    {"run longer than a row", {0xFF, 0x01, 0x00, 0x01}},
    {"runs longer than the image", {0xFF, 0x01, 0xFF, 0x02, 0xFF, 0x03, 0x00, 0x01}},
    {"absolute run longer than a row", {0x00, 0x06, 1, 2, 3, 4, 5, 6, 0x00, 0x01}},
    {"absolute run longer than the image",
     {0x00, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    {"absolute run longer than the stored data", {0x00, 0xFF, 1, 2, 3}},
    {"absolute run missing its pad byte at the end", {0x00, 0x03, 1, 2, 3}},
    {"delta past the right edge", {0x00, 0x02, 0xFF, 0x00, 0x01, 0x05, 0x00, 0x01}},
    {"delta past the last row", {0x00, 0x02, 0x00, 0xFF, 0x01, 0x05, 0x00, 0x01}},
    {"delta to the very end, then a run", {0x00, 0x02, 0x03, 0x02, 0x04, 0x05, 0x00, 0x01}},
    {"delta cut off after its code", {0x02, 0x07, 0x00, 0x02}},
    {"delta cut off after dx", {0x02, 0x07, 0x00, 0x02, 0x01}},
    {"more ends of line than rows",
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x07, 0x00, 0x01}},
    {"escape as the last byte", {0x02, 0x07, 0x00}},
    {"count as the last byte", {0x02, 0x07, 0x03}},
    {"no end of bitmap", {0x04, 0x01, 0x04, 0x02, 0x04, 0x03}},
    {"end of bitmap first", {0x00, 0x01, 0xFF, 0x01}},
    {"exactly full, then end of bitmap", {0x04, 0x01, 0x04, 0x02, 0x04, 0x03, 0x00, 0x01}},
    {"exactly full, then more", {0x04, 0x01, 0x04, 0x02, 0x04, 0x03, 0x04, 0x04, 0x00, 0x01}},
    {"empty stream", {}},
};

TEST(BmpCorpus, Rle8StreamsThatOverrunAreRefusedOrReadWithinTheImage) {
    Corpus corpus;
    ASSERT_TRUE(corpus.read(rle8File(VALID_RLE8)));
    ASSERT_EQ(corpus.last().getDataSize(), 12);
    for (const RleCase& c : RLE_CASES) {
        EXPECT_TRUE(corpus.read(rle8File(c.stream))) << c.name;
        // The same stream in a top-down file and in an image one row high.
        EXPECT_TRUE(corpus.read(rle8File(c.stream, -3))) << c.name << ", top-down";
        EXPECT_TRUE(corpus.read(rle8File(c.stream, 1))) << c.name << ", one row";
    }
}

}  // namespace
