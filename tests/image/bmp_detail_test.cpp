// Proves the module's one place of size arithmetic (64-bit, exact at its caps, refusing what
// overflows), the row-aware BI_RLE8 expansion on a table of hand-made streams, the 32-bit
// bit-field layouts it decodes, and its message table (the fixed texts exactly, every text
// distinct).
#include "image/bmp_detail.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

using bmp::detail::computeRowLayout;
using bmp::detail::Message;
using bmp::detail::RowLayout;

// The first line of numbers is the input to computeRowLayout, the second the expected result.
// usedBytes is the padded size without the padding of the last row.
struct LayoutCase {
    const char* name;
    std::int64_t width, rows, bits, maxBytes;
    std::int64_t rowBytes, padding, dataBytes, paddedBytes, usedBytes;
};

TEST(RowLayout, ComputesPaddedSizes) {
    // Traced for the first case: 3 pixels of 24 bits are 9 bytes, padded by 3 to 12. Two rows then
    // hold 18 data bytes and 24 padded bytes, of which 21 are used, as the last row's 3 padding
    // bytes are not needed. With zero rows there is no last row, so usedBytes is 0 and not minus
    // the padding. The 65535 square passes the signed 32-bit range, so its sizes come out right
    // only in wider arithmetic.
    const LayoutCase cases[] = {
        {"24-bit rows padded by 3", 3, 2, 24, 1000, 9, 3, 18, 24, 21},
        {"32-bit screenshot", 512, 512, 32, INT64_C(1) << 30, 2048, 0, 1048576, 1048576, 1048576},
        {"8-bit odd width", 3, 1, 8, 1000, 3, 1, 3, 4, 3},
        {"16-bit", 3, 3, 16, 1000, 6, 2, 18, 24, 22},
        {"zero rows", 5, 0, 24, 1000, 15, 1, 0, 0, 0},
        {"zero width", 0, 7, 32, 1000, 0, 0, 0, 0, 0},
        {"exactly at the cap", 4, 4, 8, 16, 4, 0, 16, 16, 16},
        {"65535 square, 8 bits", 65535, 65535, 8, INT64_C(1) << 33, 65535, 1, 4294836225,
         4294901760, 4294901759},
    };
    for (const LayoutCase& c : cases) {
        RowLayout layout{};
        // Fatal on refusal, since the sizes compared below would then mean nothing.
        ASSERT_TRUE(computeRowLayout(c.width, c.rows, c.bits, c.maxBytes, layout)) << c.name;
        EXPECT_EQ(layout.rowBytes, c.rowBytes) << c.name;
        EXPECT_EQ(layout.padding, c.padding) << c.name;
        EXPECT_EQ(layout.rowCount, c.rows) << c.name;
        EXPECT_EQ(layout.dataBytes, c.dataBytes) << c.name;
        EXPECT_EQ(layout.paddedBytes, c.paddedBytes) << c.name;
        EXPECT_EQ(layout.usedBytes, c.usedBytes) << c.name;
    }
}

TEST(RowLayout, RefusesNegativeAndOversizedValuesWithoutOverflow) {
    struct Refused {
        const char* name;
        std::int64_t width, rows, bits, maxBytes;
    };
    // Some cases are refused by a factor's own range and not by the cap: one pixel of 2^20 bits is
    // just 131072 bytes, far below INT64_MAX. In the 32-bit extremes a row takes 8589934588 bytes,
    // and multiplying by the rows would exceed a signed 64-bit value, so the limit has to be
    // tested before the product is formed. The largest factors would give 2^80 bits.
    const Refused cases[] = {
        {"one byte over the cap", 4, 4, 8, 15},
        {"one row over the cap", 17, 1, 8, 16},  // padded to 20
        {"negative width", -1, 1, 8, 100},
        {"negative rows", 1, -1, 8, 100},
        {"zero bits", 1, 1, 0, 100},
        {"negative bits", 1, 1, -8, 100},
        {"32-bit extremes", INT32_MAX, INT32_MAX, 32, INT64_C(0xFFFFFFFF)},
        {"rows past 32 bits", 1, INT64_C(1) << 40, 8, INT64_MAX},
        {"width past 32 bits", INT64_C(1) << 40, 1, 8, INT64_MAX},
        {"bits past 16 bits", 1, 1, INT64_C(1) << 20, INT64_MAX},
        {"largest factors still refused", INT64_C(1) << 32, INT64_C(1) << 32, INT64_C(1) << 16,
         INT64_MAX},
        {"negative cap", 0, 0, 8, -1},
    };
    for (const Refused& c : cases) {
        RowLayout layout{};
        EXPECT_FALSE(computeRowLayout(c.width, c.rows, c.bits, c.maxBytes, layout)) << c.name;
    }
}

using bmp::detail::Rle8Stop;

// Rows of a 4x3 image as text, one character a pixel: '.' for a byte no code wrote, a digit
// for a value of 0 to 9.
struct RowCase {
    const char* name;
    // Pairs of count and value, or a zero followed by a code: 0 ends the line, 1 ends the bitmap,
    // 2 is a delta with its dx and dy bytes, and 3 or more is an absolute run of that many bytes,
    // padded to an even length.
    Bytes stream;
    const char* rows;
    Rle8Stop stop;
    // These come last so that a case can leave them out; the one with odd-width rows overrides the
    // width with 3.
    std::int64_t width = 4;
    std::int64_t rowCount = 3;
};

TEST(ExpandRle8Rows, PlacesEachCodeByRowAndKeepsWithinTheImage) {
    // Rows are listed in stream order. Traced for the delta case: 01 01 writes a 1 at column 0 and
    // leaves the position at column 1; 00 02 02 01 moves two right and one down, to column 3 of
    // the second row; 01 02 writes the 2 there. In the odd-width case the fourth pixel of each row
    // is dropped, and the third end of line already leaves the image, so the stop is PastLastRow
    // although an end-of-bitmap code follows.
    const RowCase cases[] = {
        {"full rows, end of line, end of bitmap",
         {0x04, 0x01, 0x00, 0x00, 0x02, 0x02, 0x02, 0x03, 0x00, 0x00, 0x00, 0x04, 1, 2, 3, 4, 0x00,
          0x01},
         "1111 2233 1234",
         Rle8Stop::EndOfBitmap},
        {"end of line mid-row goes to the next row's start",
         {0x02, 0x05, 0x00, 0x00, 0x01, 0x06, 0x00, 0x01},
         "55.. 6... ....",
         Rle8Stop::EndOfBitmap},
        {"delta right and down",
         {0x01, 0x01, 0x00, 0x02, 0x02, 0x01, 0x01, 0x02, 0x00, 0x00, 0x01, 0x03, 0x00, 0x01},
         "1... ...2 3...",
         Rle8Stop::EndOfBitmap},
        {"a run crossing the row's end is cut there, not wrapped",
         {0x06, 0x03, 0x01, 0x04, 0x00, 0x00, 0x01, 0x05, 0x00, 0x01},
         "3333 5... ....",
         Rle8Stop::EndOfBitmap},
        {"an absolute run crossing the row's end is cut, its pad byte skipped",
         {0x00, 0x05, 1, 2, 3, 4, 5, 0x00, 0x00, 0x00, 0x01, 0x09, 0x00, 0x01},
         "1234 9... ....",
         Rle8Stop::EndOfBitmap},
        {"rows padded past the width, as ImageMagick writes odd widths",
         {0x04, 0x07, 0x00, 0x00, 0x03, 0x08, 0x01, 0x00, 0x00, 0x00, 0x04, 0x09, 0x00, 0x00, 0x00,
          0x01},
         "777 888 999",
         Rle8Stop::PastLastRow,
         3},
        {"early end of the stream leaves the rest",
         {0x04, 0x07, 0x00, 0x00, 0x02, 0x08},
         "7777 88.. ....",
         Rle8Stop::StreamEnded},
        {"the stream ends inside an absolute run",
         {0x00, 0x04, 1, 2},
         "12.. .... ....",
         Rle8Stop::StreamEnded},
        {"the stream ends inside a delta",
         {0x01, 0x06, 0x00, 0x02, 0x01},
         "6... .... ....",
         Rle8Stop::StreamEnded},
        {"end of bitmap before the last row",
         {0x04, 0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x09},
         "1111 .... ....",
         Rle8Stop::EndOfBitmap},
        {"a delta below the last row ends the image",
         {0x01, 0x01, 0x00, 0x02, 0x00, 0x05, 0x01, 0x09, 0x00, 0x01},
         "1... .... ....",
         Rle8Stop::PastLastRow},
        {"a delta past the right edge drops the rest of its row",
         {0x00, 0x02, 0x07, 0x00, 0x01, 0x09, 0x00, 0x00, 0x01, 0x08, 0x00, 0x01},
         ".... 8... ....",
         Rle8Stop::EndOfBitmap},
        {"a delta to the last pixel, then a run",
         {0x00, 0x02, 0x03, 0x02, 0x04, 0x05, 0x00, 0x01},
         ".... .... ...5",
         Rle8Stop::EndOfBitmap},
        {"an end of line after the last row ends the image",
         {0x04, 0x01, 0x00, 0x00, 0x04, 0x02, 0x00, 0x00, 0x04, 0x03, 0x00, 0x00, 0x04, 0x04},
         "1111 2222 3333",
         Rle8Stop::PastLastRow},
        {"runs after a full row without end of line are dropped",
         {0x04, 0x01, 0x04, 0x02, 0x00, 0x03, 1, 2, 3, 0x00, 0x00, 0x00, 0x02, 0x06, 0x00, 0x01},
         "1111 66.. ....",
         Rle8Stop::EndOfBitmap},
        {"empty stream", {}, ".... .... ....", Rle8Stop::StreamEnded},
    };
    // Differs from every pixel value in the streams, which are 0 to 9, so a byte still holding it
    // was not written.
    constexpr std::uint8_t UNWRITTEN = 0xEE;
    constexpr std::size_t GUARD = 8;
    for (const RowCase& c : cases) {
        const auto size = static_cast<std::size_t>(c.width * c.rowCount);
        // The guard bytes follow the last pixel directly, so a run that is not cut at the end of
        // the image changes them.
        Bytes target(size + GUARD, UNWRITTEN);
        Bytes stream = c.stream;
        stream.push_back(0xFF);  // keeps data() valid for the empty stream; never read
        // The length comes from c.stream and not from the local copy, which keeps the extra byte
        // outside the range the function is given.
        EXPECT_EQ(
            bmp::detail::expandRle8Rows(stream.data(), static_cast<std::int64_t>(c.stream.size()),
                                        target.data(), c.width, c.rowCount),
            c.stop)
            << c.name;
        std::string rows;
        for (std::size_t i = 0; i < size; ++i) {
            if (i > 0 && i % static_cast<std::size_t>(c.width) == 0) {
                // A space goes in front of each row but the first; at width 4 that is before
                // pixels 4 and 8.
                rows += ' ';
            }
            // Adding to '0' gives a readable digit just for values up to 9, so new cases have to
            // keep to that range.
            rows += target[i] == UNWRITTEN ? '.' : static_cast<char>('0' + target[i]);
        }
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(Bytes(target.begin() + static_cast<std::ptrdiff_t>(size), target.end()),
                  Bytes(GUARD, UNWRITTEN))
            << c.name << ": wrote past the image";
    }
}

// A field is a shift and a width in bits: mask 0xFF0 covers bits 4 to 11 and gives {4, 8}, and
// 0x3E0 gives {5, 5}. Without an alpha mask, three whole-byte masks leave one byte over, bits 16
// to 23 in the second case, which becomes alpha. When the colours are not whole bytes, alpha stays
// {0, 0}.
TEST(BitfieldChannels, PlacesEachChannelByItsMaskOrRefusesTheMasks) {
    using bmp::detail::ChannelField;
    using bmp::detail::ChannelFields;
    struct Case {
        std::uint32_t masks[4];  // red, green, blue, alpha
        bool accepted;
        ChannelField fields[4];  // red, green, blue, alpha, when accepted
    };
    // Each refused row breaks a rule: a mask must be one unbroken run of at most 8 bits, the
    // colours must be present, and no two masks may share a bit. The green mask 0x1FE00 is a
    // single run of 8 bits, so it is refused purely for sharing bit 16 with red.
    const Case cases[] = {
        {{0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true, {{16, 8}, {8, 8}, {0, 8}, {24, 8}}},
        // No alpha mask and whole bytes: the byte left over.
        {{0xFF000000, 0xFF, 0xFF00, 0}, true, {{24, 8}, {0, 8}, {8, 8}, {16, 8}}},
        // Any shift, as ImageMagick reads them; no alpha mask then means opaque.
        {{0xFF0000, 0xFF0, 0xF, 0}, true, {{16, 8}, {4, 8}, {0, 4}, {0, 0}}},
        {{0x0FF00000, 0x00000FF0, 0x000FF000, 0xF0000000},
         true,
         {{20, 8}, {4, 8}, {12, 8}, {28, 4}}},
        {{0x7C00, 0x3E0, 0x1F, 0x8000}, true, {{10, 5}, {5, 5}, {0, 5}, {15, 1}}},
        {{0xFF0000, 0xFF00, 0xFF, 0xFF}, false, {}},  // alpha on blue
        {{0xFF0000, 0x1FF00, 0xFF, 0}, false, {}},    // green of 9 bits
        {{0xFF0000, 0x1FE00, 0xFF, 0}, false, {}},    // green overlaps red
        {{0xFF0000, 0xFF00, 0xF0F, 0}, false, {}},    // blue not one run
        {{0xFF0000, 0xFF00, 0, 0}, false, {}},        // no blue
        {{0, 0, 0, 0}, false, {}},
        {{0xFF0000, 0xFF00, 0xFF, 0x0F000F00}, false, {}},  // alpha in two runs
    };
    for (const Case& c : cases) {
        ChannelFields fields{};
        const bool accepted =
            bmp::detail::bitfieldChannels(c.masks[0], c.masks[1], c.masks[2], c.masks[3], fields);
        // The masks double as the label of the case in failure messages, since the table has no
        // names; they print in decimal.
        const std::string shown = ::testing::PrintToString(
            std::vector<std::uint32_t>(std::begin(c.masks), std::end(c.masks)));
        ASSERT_EQ(accepted, c.accepted) << shown;
        if (accepted) {
            // Puts the named members in the order of the expected array, so that index i means the
            // same channel in both.
            const ChannelField got[4] = {fields.red, fields.green, fields.blue, fields.alpha};
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(got[i].shift, c.fields[i].shift) << shown << " channel " << i;
                EXPECT_EQ(got[i].bits, c.fields[i].bits) << shown << " channel " << i;
            }
        }
    }
}

// A field of n bits is shifted left by 8 - n, with zeros below. Five bits all set give 31 * 8 =
// 248, not 255, and the single bit at 15 gives 128. Bits outside the field must be masked off:
// 0x00ABCDE5 shifted right by 4 is 0xABCDE, of which 0xDE is kept. A field of no bits gives 255
// whatever the pixel holds.
TEST(BitfieldChannels, PutsShortFieldsInTheTopBits) {
    using bmp::detail::channelValue;
    struct Case {
        std::uint32_t pixel;
        bmp::detail::ChannelField field;
        int value;
    };
    // ImageMagick's 16-bit value of a field is the field in its top bits; so is this byte.
    const Case cases[] = {
        {0x00ABCDE5, {4, 8}, 0xDE}, {0x00ABCDE5, {16, 8}, 0xAB}, {0xFF, {0, 8}, 255},
        {0x7FFF, {10, 5}, 248},     {0x4210, {10, 5}, 128},      {0x0001, {0, 5}, 8},
        {0x000F, {0, 4}, 240},      {0x0005, {0, 4}, 80},        {0x0, {0, 4}, 0},
        {0x8000, {15, 1}, 128},     {0x1234, {0, 0}, 255},  // no alpha bits: opaque
    };
    for (const Case& c : cases) {
        EXPECT_EQ(channelValue(c.pixel, c.field), c.value)
            << std::hex << c.pixel << " at " << std::dec << c.field.shift << ", " << c.field.bits
            << " bits";
    }
}

TEST(Messages, KeepTheProgramsFixedTextsExactly) {
    const std::pair<Message, const char*> fixed[] = {
        {Message::NoError, "No error."},
        {Message::SaveNullArgument, "File name is not specified (NULL pointer)."},
        {Message::SaveZeroSize, "Zero width or height."},
        {Message::SaveOpenFailed, "Failed to open an optput file."},
        {Message::ReadNullName, "File name is not defined (NULL pointer)."},
        {Message::ReadOpenFailed, "Failed to open a BMP file to read."},
        {Message::BadMagic, "Magic ID is invalid."},
        {Message::UnsupportedFormat, "Unsupported format."},
        {Message::BadBitfields, "Unsupported BI_BITFILEDS mode."},
        {Message::BadCompression, "Unsupported compression mode."},
    };
    for (const auto& [message, text] : fixed) {
        // Compares the characters and not the pointers, so any change of wording or punctuation
        // fails.
        EXPECT_STREQ(bmp::detail::messageText(message), text);
        // The open failure alone gives the system's reason after its fixed text.
        EXPECT_EQ(bmp::detail::takesSystemReason(message), message == Message::SaveOpenFailed)
            << text;
    }
}

// Walks the message table itself, so an entry added there is checked without a change to this
// test.
TEST(Messages, EveryTextIsDistinctAndSystemFailuresCarryTheReason) {
    std::set<std::string> seen;
    for (const bmp::detail::MessageEntry& entry : bmp::detail::messageTable()) {
        const Message message = entry.message;
        const std::string text = bmp::detail::messageText(message);
        EXPECT_FALSE(text.empty());
        // insert reports false in `second` when the text is already in the set, which is how a
        // repeated message shows.
        EXPECT_TRUE(seen.insert(text).second) << "repeated: " << text;
        // ENOSPC is just a sample error number; both sides take its wording from strerror, so the
        // test does not depend on the platform's text.
        const std::string composed = bmp::detail::composeMessage(message, ENOSPC);
        if (bmp::detail::takesSystemReason(message)) {
            // A text that already ends in a full stop is followed by the reason as a new sentence;
            // any other text gets a colon. Either way the result closes with one full stop after
            // the reason.
            const char* separator = text.ends_with('.') ? " " : ": ";
            EXPECT_EQ(composed, text + separator + std::strerror(ENOSPC) + ".");
            EXPECT_EQ(bmp::detail::composeMessage(message, 0), text) << "no reason, no suffix";
        } else {
            // The error number was passed here too, so equality shows that it is ignored for
            // messages without a system reason.
            EXPECT_EQ(composed, text);
        }
    }
    // The loop accepts whatever takesSystemReason answers, so it would pass even if these two lost
    // their reason; they are therefore named here.
    EXPECT_TRUE(bmp::detail::takesSystemReason(Message::SaveWriteFailed));
    EXPECT_TRUE(bmp::detail::takesSystemReason(Message::SaveCloseFailed));
}

}  // namespace
