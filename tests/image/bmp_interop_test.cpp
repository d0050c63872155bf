// Proves that the BMP files of this module agree with an independent implementation: ImageMagick
// decodes what save writes (8, 24 and 32 bits, bottom-up and top-down) to the saved pixels, and
// read decodes the files ImageMagick writes (8-bit palette, RLE8 of every width modulo 4, 24-bit,
// 16- and 32-bit with and without bit fields, and copies derived from them: top-down, with a
// 40-byte header, with the channels moved to other bytes or to fields at any shift) to the
// pixels ImageMagick decodes, and refuses the RLE8 streams cut short that ImageMagick flags.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Whether ImageMagick decodes the file without an error.
bool imageMagickDecodes(const std::string& path) {
    return std::system((CONVERT + " " + quoted(path) + " rgba:- >/dev/null 2>&1").c_str()) == 0;
}

// The top byte of each channel of ImageMagick's 16-bit decode, RGBA, top row first: the value a
// field of fewer than 8 bits has before ImageMagick rounds it to 8 bits, which it does one way
// for one output and another for the next.
Bytes decodedByImageMagickTopBytes(const std::string& path) {
    const Bytes wide = run(CONVERT + " " + quoted(path) + " -depth 16 -endian MSB rgba:-");
    Bytes top;
    for (std::size_t i = 0; i < wide.size(); i += 2) {
        top.push_back(wide[i]);
    }
    return top;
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

// Writes rgba (width x height, top row first) through ImageMagick with the given options and
// returns the file, after checking that it is the kind the caller asked for.
Bytes writtenByImageMagick(const readback::test::ScratchDir& files, const Bytes& rgba, int width,
                           int height, const std::string& options, const std::string& path) {
    const std::string source = files.file("source.rgba");
    readback::test::writeFile(source, rgba);
    run(CONVERT + " -size " + std::to_string(width) + "x" + std::to_string(height) +
        " -depth 8 rgba:" + quoted(source) + " " + options + quoted(path));
    return readback::test::readFile(path);
}

// A picture of 37 colours (more than 16, so ImageMagick keeps 8-bit indices) in runs of three
// pixels, so that RLE8 rows hold runs of several lengths.
Bytes palettePicture(int width, int height) {
    Bytes rgba;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int k = (x / 3 + y * 5 + (x * y) % 3) % 37;
            rgba.insert(rgba.end(),
                        {static_cast<std::uint8_t>(k * 53), static_cast<std::uint8_t>(k * 101),
                         static_cast<std::uint8_t>(k * 29), 255});
        }
    }
    return rgba;
}

// ImageMagick writes each RLE8 row padded to a multiple of four pixels and ends it with an
// end-of-line code, so rows of other widths carry pixels past the image's edge.
TEST_F(ImageMagickInterop, Rle8OfEveryWidthReadsAsImageMagickDecodesIt) {
    for (const int width : {1, 2, 3, 61, 64, 511, 512}) {
        for (const int height : {1, 5}) {
            const std::string name = std::to_string(width) + "x" + std::to_string(height);
            const std::string path = files.file("rle8.bmp");
            const Bytes picture = palettePicture(width, height);
            const Bytes file =
                writtenByImageMagick(files, picture, width, height,
                                     "-alpha off -type Palette -compress RLE bmp3:", path);
            ASSERT_GE(file.size(), 54u) << name;
            ASSERT_EQ(le16(file, 28), 8u) << name;
            ASSERT_EQ(le32(file, 30), 1u) << name << ": RLE8";
            BmpImage image;
            ASSERT_TRUE(image.read(path.c_str())) << name << ": " << image.getErrorMessage();
            EXPECT_EQ(image.getWidth(), width) << name;
            EXPECT_EQ(image.getHeight(), height) << name;
            // 37 colours fit the palette, so the file holds the picture exactly.
            EXPECT_EQ(readAsRgba(image, file), picture) << name;
            // ImageMagick 6.9 decodes its own 1-pixel-wide files of more than two rows wrongly
            // (the rows are right in the file: the pixel, three padding pixels, end-of-line).
            if (width > 1) {
                EXPECT_EQ(readAsRgba(image, file), decodedByImageMagick(path)) << name;
            }
        }
    }
}

// ImageMagick's RLE8 stream cut inside its last row: ImageMagick flags the stream, and read
// refuses it by name. Cut after the last row's end of line, only the end-of-bitmap code is
// missing, and both read the whole picture.
TEST_F(ImageMagickInterop, Rle8CutShortIsRefusedWhereImageMagickFlagsIt) {
    const std::string path = files.file("rle8.bmp");
    const Bytes picture = palettePicture(61, 5);
    const Bytes file = writtenByImageMagick(files, picture, 61, 5,
                                            "-alpha off -type Palette -compress RLE bmp3:", path);
    ASSERT_EQ(le32(file, 30), 1u) << "RLE8";
    ASSERT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0, 0, 0, 1}))
        << "end of line, end of bitmap";
    const std::string cutPath = files.file("cut.bmp");
    for (const std::size_t cut : {2u, 4u, 5u, 6u, 9u}) {
        Bytes shorter(file.begin(), file.end() - static_cast<std::ptrdiff_t>(cut));
        // The header's sizes follow, so that ImageMagick judges the stream, not the file size.
        readback::test::putLe32(shorter, 2, static_cast<std::uint32_t>(shorter.size()));
        readback::test::putLe32(shorter, 34, le32(file, 34) - static_cast<std::uint32_t>(cut));
        readback::test::writeFile(cutPath, shorter);
        BmpImage image;
        const bool read = image.read(cutPath.c_str());
        // Without its last end of line (4 bytes cut) the stream still holds every pixel, and
        // ImageMagick takes it; read, stricter, wants one of the codes that end a stream.
        if (cut != 4) {
            EXPECT_EQ(read, imageMagickDecodes(cutPath)) << cut << " bytes cut";
        }
        if (cut == 2) {
            EXPECT_TRUE(read) << image.getErrorMessage();
            EXPECT_EQ(readAsRgba(image, shorter), picture);
        } else {
            EXPECT_FALSE(read) << cut << " bytes cut";
            EXPECT_EQ(image.getErrorMessage(), "BI_RLE8 data ends before its end-of-bitmap code.")
                << cut << " bytes cut";
        }
    }
}

// The masks of a BI_BITFIELDS file with a V5 header: red, green, blue, alpha.
struct Masks {
    std::uint32_t channel[4];
};

Masks masksOf(const Bytes& file) {
    return {{le32(file, 54), le32(file, 58), le32(file, 62), le32(file, 66)}};
}

// The same file with a 40-byte header followed by the red, green and blue masks: no alpha mask.
Bytes withFortyByteHeader(const Bytes& file) {
    const std::uint32_t offBits = le32(file, 10);
    Bytes copy(66 + file.size() - offBits);
    std::copy_n(file.begin(), 66, copy.begin());
    std::copy(file.begin() + offBits, file.end(), copy.begin() + 66);
    readback::test::putLe32(copy, 2, static_cast<std::uint32_t>(copy.size()));
    readback::test::putLe32(copy, 10, 66);
    readback::test::putLe32(copy, 14, 40);
    return copy;
}

// The same 32-bit file with each channel moved to the byte `to` names (red, green, blue,
// alpha), in every pixel and in the masks.
Bytes withChannelsMoved(const Bytes& file, const int (&to)[4]) {
    Bytes copy = file;
    const Masks masks = masksOf(file);
    int from[4];
    for (int c = 0; c < 4; ++c) {
        from[c] = std::countr_zero(masks.channel[c]) / 8;
        readback::test::putLe32(copy, 54 + 4 * static_cast<std::size_t>(c),
                                std::uint32_t{0xFF} << (8 * to[c]));
    }
    for (std::size_t p = le32(file, 10); p + 4 <= file.size(); p += 4) {
        for (int c = 0; c < 4; ++c) {
            copy[p + static_cast<std::size_t>(to[c])] = file[p + static_cast<std::size_t>(from[c])];
        }
    }
    return copy;
}

// 16-bit values stay as stored, so they are compared with ImageMagick's 8-bit decode channel by
// channel: each field of the value must be the decoded channel's top bits, which holds whether a
// decoder widens a field by shifting, by repeating its bits or by exact scaling.
void expectFieldsMatch(const BmpImage& image, const Masks& masks, const Bytes& theirs,
                       bool withAlpha, const std::string& name) {
    ASSERT_EQ(image.getBitCount(), 16) << name;
    ASSERT_EQ(theirs.size(), 2 * static_cast<std::size_t>(image.getDataSize())) << name;
    const std::uint8_t* pixels = image.getPixels();
    int mismatches = 0;
    for (std::int32_t i = 0; i < image.getWidth() * image.getHeight(); ++i) {
        const std::uint32_t value = pixels[2 * i] | std::uint32_t{pixels[2 * i + 1]} << 8;
        for (int c = 0; c < (withAlpha ? 4 : 3); ++c) {
            const std::uint32_t mask = masks.channel[c];
            const int width = std::popcount(mask);
            const std::uint32_t field = (value & mask) >> std::countr_zero(mask);
            const std::uint32_t decoded =
                theirs[4 * static_cast<std::size_t>(i) + static_cast<std::size_t>(c)];
            if (field != decoded >> (8 - width) && ++mismatches <= 5) {
                ADD_FAILURE() << name << ": pixel " << i << " channel " << c << " holds " << field
                              << ", ImageMagick decodes " << decoded;
            }
        }
    }
}

TEST_F(ImageMagickInterop, SixteenBitBitFieldsKeepTheValuesImageMagickDecodes) {
    const struct {
        const char* subtype;
        bool alpha;
    } cases[] = {{"RGB565", false}, {"RGB555", false}, {"ARGB4444", true}, {"ARGB1555", true}};
    for (const auto& c : cases) {
        const std::string path = files.file("theirs.bmp");
        const Bytes file = writtenByImageMagick(files, pattern(7, 5, 4), 7, 5,
                                                std::string(c.alpha ? "" : "-alpha off ") +
                                                    "-define bmp:subtype=" + c.subtype + " bmp:",
                                                path);
        ASSERT_GE(file.size(), 70u) << c.subtype;
        ASSERT_EQ(le16(file, 28), 16u) << c.subtype;
        ASSERT_EQ(le32(file, 30), 3u) << c.subtype << ": bit fields";
        ASSERT_EQ(le32(file, 14), 124u) << c.subtype;
        const Bytes theirs = decodedByImageMagick(path);
        BmpImage image;
        ASSERT_TRUE(image.read(path.c_str())) << c.subtype << ": " << image.getErrorMessage();
        expectFieldsMatch(image, masksOf(file), theirs, c.alpha, c.subtype);

        // With a 40-byte header the pixels follow the three masks; those bytes must not be read
        // as a fourth mask, which the first pixels here would fail as one.
        const Bytes shorter = withFortyByteHeader(file);
        ASSERT_GT(std::popcount(le32(shorter, 66)), 8) << c.subtype << ": the case proves nothing";
        const std::string shorterPath = files.file("forty.bmp");
        readback::test::writeFile(shorterPath, shorter);
        BmpImage fromShorter;
        ASSERT_TRUE(fromShorter.read(shorterPath.c_str()))
            << c.subtype << ", 40-byte header: " << fromShorter.getErrorMessage();
        expectFieldsMatch(fromShorter, masksOf(file), decodedByImageMagick(shorterPath), false,
                          std::string(c.subtype) + ", 40-byte header");
        expectFieldsMatch(fromShorter, masksOf(file), theirs, c.alpha,
                          std::string(c.subtype) + ", 40-byte header against the original");
    }
}

// RGB only: with a 40-byte header ImageMagick takes the picture as opaque.
Bytes rgbOf(const Bytes& rgba) {
    Bytes rgb;
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        rgb.insert(rgb.end(), rgba.begin() + static_cast<std::ptrdiff_t>(i),
                   rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
    }
    return rgb;
}

TEST_F(ImageMagickInterop, ThirtyTwoBitBitFieldsReadAsImageMagickDecodesThemWhereverTheMasksPoint) {
    const std::string path = files.file("theirs.bmp");
    const Bytes file =
        writtenByImageMagick(files, pattern(7, 5, 4), 7, 5, "-type TrueColorAlpha bmp:", path);
    ASSERT_EQ(le16(file, 28), 32u);
    ASSERT_EQ(le32(file, 30), 3u);
    ASSERT_EQ(le32(file, 14), 124u);
    const Bytes theirs = decodedByImageMagick(path);

    const struct {
        const char* name;
        int to[4];  // the bytes of red, green, blue, alpha
    } layouts[] = {
        {"BGRA", {2, 1, 0, 3}},
        {"RGBA", {0, 1, 2, 3}},
        {"ARGB", {1, 2, 3, 0}},
        {"ABGR", {3, 2, 1, 0}},
    };
    for (const auto& layout : layouts) {
        for (const bool forty : {false, true}) {
            const std::string name =
                std::string(layout.name) + (forty ? ", 40-byte header" : ", V5 header");
            const Bytes moved = withChannelsMoved(file, layout.to);
            const Bytes copy = forty ? withFortyByteHeader(moved) : moved;
            const std::string copyPath = files.file("copy.bmp");
            readback::test::writeFile(copyPath, copy);
            const Bytes decodedCopy = decodedByImageMagick(copyPath);
            // The copy shows the same picture to ImageMagick, or the derivation is wrong.
            if (forty) {
                EXPECT_EQ(rgbOf(decodedCopy), rgbOf(theirs)) << name << ": derivation";
            } else {
                EXPECT_EQ(decodedCopy, theirs) << name << ": derivation";
            }
            BmpImage image;
            ASSERT_TRUE(image.read(copyPath.c_str())) << name << ": " << image.getErrorMessage();
            // Alpha is the byte left over by red, green and blue, mask or not.
            EXPECT_EQ(readAsRgba(image, copy), theirs) << name;
        }
    }
}

// The same 32-bit picture with its channels in fields at other shifts and of other widths, the
// masks saying where: green 0x00000FF0, channels across bytes, and fields shorter than 8 bits.
TEST_F(ImageMagickInterop, ThirtyTwoBitBitFieldsAtAnyShiftReadAsImageMagickDecodesThem) {
    const std::string path = files.file("theirs.bmp");
    const Bytes file =
        writtenByImageMagick(files, pattern(7, 5, 4), 7, 5, "-type TrueColorAlpha bmp:", path);
    ASSERT_EQ(le32(file, 30), 3u);
    ASSERT_EQ(masksOf(file).channel[0], 0x00FF0000u) << "BGRA, as ImageMagick writes it";
    const Bytes theirs = decodedByImageMagick(path);
    const struct {
        const char* name;
        std::uint32_t masks[4];  // red, green, blue, alpha
    } layouts[] = {
        {"green 0x00000FF0, blue of 4 bits", {0x00FF0000, 0x00000FF0, 0x0000000F, 0xFF000000}},
        {"8-bit fields across bytes, alpha of 4 bits",
         {0x0FF00000, 0x00000FF0, 0x000FF000, 0xF0000000}},
        {"5-5-5-1", {0x00007C00, 0x000003E0, 0x0000001F, 0x00008000}},
        {"7-bit fields, no alpha", {0x7F000000, 0x007F0000, 0x00007F00, 0}},
    };
    for (const auto& layout : layouts) {
        Bytes copy = file;
        for (int c = 0; c < 4; ++c) {
            readback::test::putLe32(copy, 54 + 4 * static_cast<std::size_t>(c), layout.masks[c]);
        }
        for (std::size_t p = le32(file, 10); p + 4 <= file.size(); p += 4) {
            const std::uint8_t rgba[4] = {file[p + 2], file[p + 1], file[p], file[p + 3]};
            std::uint32_t value = 0;
            for (int c = 0; c < 4; ++c) {
                const std::uint32_t mask = layout.masks[c];
                if (mask != 0) {
                    value |= (std::uint32_t{rgba[c]} >> (8 - std::popcount(mask)))
                             << std::countr_zero(mask);
                }
            }
            readback::test::putLe32(copy, p, value);
        }
        const std::string copyPath = files.file("fields.bmp");
        readback::test::writeFile(copyPath, copy);
        BmpImage image;
        ASSERT_TRUE(image.read(copyPath.c_str())) << layout.name << ": " << image.getErrorMessage();
        EXPECT_EQ(readAsRgba(image, copy), decodedByImageMagickTopBytes(copyPath)) << layout.name;
    }
}

}  // namespace
