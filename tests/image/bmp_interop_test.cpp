// Proves that the BMP files of this module agree with an independent implementation: ImageMagick
// decodes what save writes (8, 24 and 32 bits, bottom-up and top-down) to the saved pixels, and
// read decodes the files ImageMagick writes (8-bit palette, RLE8, 24-bit, 32-bit with and without
// bit fields, and top-down copies derived from them) to the pixels ImageMagick decodes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/bmp_image.h"
#include "tests/image/bmp_test_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using readback::test::Bytes;
using readback::test::le16;
using readback::test::le32;

// ImageMagick's convert, found when the build was configured.
const std::string CONVERT = READBACK_IMAGEMAGICK_CONVERT;

// Runs a shell command and returns what it printed; fails the test on a non-zero status.
Bytes run(const std::string& command) {
    Bytes output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    std::uint8_t buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.insert(output.end(), buffer, buffer + got);
    }
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return output;
}

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// The picture as ImageMagick decodes it: RGBA bytes, top row first.
Bytes decodedByImageMagick(const std::string& path) {
    return run(CONVERT + " " + quoted(path) + " -depth 8 rgba:-");
}

class ImageMagickInterop : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(CONVERT.empty())
            << "ImageMagick's convert was not found when the build was configured; install "
               "the Debian package imagemagick";
    }
    readback::test::ScratchDir files;
};

// A pattern with more than 16 and at most 256 colours, so that ImageMagick keeps an 8-bit
// palette, and alpha values that vary.
Bytes pattern(int width, int height, int channels) {
    Bytes data;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(x * 37 + 3),
                                          static_cast<std::uint8_t>(y * 61 + 1),
                                          static_cast<std::uint8_t>((x * y * 23 + 10) & 0xFF),
                                          static_cast<std::uint8_t>((x + y) % 2 ? 255 : 100)};
            data.insert(data.end(), rgba, rgba + channels);
        }
    }
    return data;
}

TEST_F(ImageMagickInterop, ImageMagickDecodesWhatSaveWrites) {
    struct Case {
        std::int32_t width, height, channels;
    };
    const Case cases[] = {{7, 5, 1}, {7, 5, 3}, {7, 5, 4}, {7, -5, 1}, {7, -5, 3}, {6, -3, 4}};
    for (const Case& c : cases) {
        const int rows = c.height < 0 ? -c.height : c.height;
        Bytes data = pattern(c.width, rows, 3);
        if (c.channels == 1) {
            data.resize(static_cast<std::size_t>(c.width * rows));  // any grey levels will do
        } else if (c.channels == 4) {
            data = pattern(c.width, rows, 4);
        }
        const std::string path = files.file("ours.bmp");
        BmpImage image;
        ASSERT_TRUE(image.save(path.c_str(), c.width, c.height, c.channels, data.data()));

        // ImageMagick lists the top row first: for a bottom-up file that is the last saved row.
        Bytes expected;
        const auto rowBytes = static_cast<std::size_t>(c.width * c.channels);
        for (int r = 0; r < rows; ++r) {
            const int source = c.height > 0 ? rows - 1 - r : r;
            for (int x = 0; x < c.width; ++x) {
                const std::uint8_t* p = data.data() + static_cast<std::size_t>(source) * rowBytes +
                                        static_cast<std::size_t>(x * c.channels);
                if (c.channels == 1) {
                    expected.insert(expected.end(), {p[0], p[0], p[0], 255});
                } else {
                    expected.insert(expected.end(),
                                    {p[0], p[1], p[2], c.channels == 4 ? p[3] : std::uint8_t{255}});
                }
            }
        }
        EXPECT_EQ(decodedByImageMagick(path), expected)
            << c.width << "x" << c.height << "x" << c.channels;
    }
}

// The file's stored rows reversed and its height negated: the same picture, top-down.
Bytes topDownCopy(const Bytes& file) {
    Bytes copy = file;
    const std::uint32_t offBits = le32(file, 10);
    const auto width = static_cast<std::int64_t>(le32(file, 18));
    const auto height = static_cast<std::int32_t>(le32(file, 22));
    const std::int64_t bits = le16(file, 28);
    const auto stride = static_cast<std::size_t>((width * bits / 8 + 3) / 4 * 4);
    for (std::int32_t r = 0; r < height; ++r) {
        std::copy_n(file.begin() + offBits + static_cast<std::size_t>(r) * stride, stride,
                    copy.begin() + offBits + static_cast<std::size_t>(height - 1 - r) * stride);
    }
    readback::test::putLe32(copy, 22, static_cast<std::uint32_t>(-height));
    return copy;
}

// What read returns, as RGBA: palette indices looked up in the file's own colour table.
Bytes readAsRgba(const BmpImage& image, const Bytes& file) {
    Bytes rgba;
    const std::uint8_t* pixels = image.getPixels();
    const std::size_t table = 14 + le32(file, 14);
    for (std::int32_t i = 0; i < image.getWidth() * image.getHeight(); ++i) {
        switch (image.getBitCount()) {
            case 8: {
                const std::size_t entry = table + 4 * std::size_t{pixels[i]};
                rgba.insert(rgba.end(),
                            {file.at(entry + 2), file.at(entry + 1), file.at(entry), 255});
                break;
            }
            case 24:
                rgba.insert(rgba.end(), {pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2], 255});
                break;
            default:
                rgba.insert(rgba.end(), pixels + 4 * i, pixels + 4 * i + 4);
        }
    }
    return rgba;
}

TEST_F(ImageMagickInterop, ReadDecodesWhatImageMagickWrites) {
    struct Case {
        const char* name;
        int width, height;
        const char* options;  // how convert writes the file
        std::uint32_t bitCount, compression, infoSize;
        bool deriveTopDown;  // RLE8 files cannot be top-down
    };
    const Case cases[] = {
        {"8-bit palette", 7, 5, "-type Palette -compress None bmp3:", 8, 0, 40, true},
        {"RLE8", 8, 5, "-type Palette -compress RLE bmp3:", 8, 1, 40, false},
        {"24-bit", 7, 5, "-alpha off -type TrueColor bmp3:", 24, 0, 40, true},
        {"32-bit", 7, 5, "-define bmp3:alpha=true bmp3:", 32, 0, 40, true},
        {"32-bit bit fields", 7, 5, "-type TrueColorAlpha bmp:", 32, 3, 124, true},
    };
    for (const Case& c : cases) {
        const Bytes rgba = pattern(c.width, c.height, 4);
        const bool opaque = c.bitCount < 32;
        const std::string source = files.file("source.rgba");
        readback::test::writeFile(source, rgba);
        const std::string path = files.file("theirs.bmp");
        run(CONVERT + " -size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
            " -depth 8 rgba:" + quoted(source) + (opaque ? " -alpha off " : " ") + c.options +
            quoted(path));
        const Bytes file = readback::test::readFile(path);
        ASSERT_GE(file.size(), 54u) << c.name;
        // The file must be the kind this case is about, or the case proves nothing.
        ASSERT_EQ(le16(file, 28), c.bitCount) << c.name;
        ASSERT_EQ(le32(file, 30), c.compression) << c.name;
        ASSERT_EQ(le32(file, 14), c.infoSize) << c.name;
        ASSERT_GT(static_cast<std::int32_t>(le32(file, 22)), 0) << c.name << ": bottom-up";

        const Bytes theirs = decodedByImageMagick(path);
        BmpImage image;
        ASSERT_TRUE(image.read(path.c_str())) << c.name << ": " << image.getErrorMessage();
        EXPECT_EQ(image.getWidth(), c.width) << c.name;
        EXPECT_EQ(image.getHeight(), c.height) << c.name;
        EXPECT_EQ(readAsRgba(image, file), theirs) << c.name;

        if (c.deriveTopDown) {
            const std::string topDown = files.file("top-down.bmp");
            const Bytes derived = topDownCopy(file);
            readback::test::writeFile(topDown, derived);
            EXPECT_EQ(decodedByImageMagick(topDown), theirs) << c.name << ": derivation";
            BmpImage flipped;
            ASSERT_TRUE(flipped.read(topDown.c_str()))
                << c.name << ": " << flipped.getErrorMessage();
            EXPECT_EQ(flipped.getHeight(), c.height) << c.name;
            EXPECT_EQ(readAsRgba(flipped, derived), theirs) << c.name << ": top-down";
        }
    }
}

// ImageMagick pads RLE8 rows of an odd width with extra pixels. The expansion the reader uses
// keeps no row position (end-of-line codes do not move it), so those rows cannot be placed: the
// reader refuses such a file rather than return shifted rows.
TEST_F(ImageMagickInterop, OddWidthRle8FromImageMagickIsRefusedNotShifted) {
    const std::string source = files.file("source.rgba");
    readback::test::writeFile(source, pattern(7, 5, 4));
    const std::string path = files.file("odd.bmp");
    run(CONVERT + " -size 7x5 -depth 8 rgba:" + quoted(source) +
        " -alpha off -type Palette -compress RLE bmp3:" + quoted(path));
    ASSERT_EQ(le32(readback::test::readFile(path), 30), 1u);
    BmpImage image;
    EXPECT_FALSE(image.read(path.c_str()));
    EXPECT_EQ(image.getErrorMessage(),
              "BI_RLE8 data is damaged or ends before its end-of-bitmap code.");
}

}  // namespace
