// Proves the pixel helpers on plain buffers: row flips, red/blue exchange, BI_RLE8 expansion
// (including codes cut at either buffer's end), distinct-value counts, the grey colour table and
// the channel order of bit-field masks, each doing nothing on bad arguments.
#include "image/pixel_helpers.h"

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Table-driven checks of in-place and buffer-to-buffer pixel helpers. For the byte-buffer tables,
// a loop copies each row's input, calls the helper on the copy and compares the entire buffer with
// the expected bytes, so a write outside the processed range fails as surely as a wrong value
// inside it. The smaller tests build their buffers by hand and prefill output with a marker byte
// for the same reason. Calls with a null pointer and no expectation around them pass simply by
// returning.
struct FlipCase {
    const char* name;
    std::int32_t width;
    std::int32_t rows;
    std::int32_t bytesPerPixel;
    Bytes before;
    Bytes after;
};

TEST(FlipRows, ReversesRowOrderAndLeavesDegenerateInputsAlone) {
    // Rows are packed with no padding between them: the stride is width times bytesPerPixel. In
    // the first case that is 1 * 2 = 2 bytes, so the rows {1, 2}, {3, 4}, {5, 6} come out as {5,
    // 6}, {3, 4}, {1, 2}, with bytes inside a row keeping their order.
    const FlipCase cases[] = {
        {"three rows keep the middle one", 1, 3, 2, {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}},
        {"four rows", 2, 4, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {7, 8, 5, 6, 3, 4, 1, 2}},
        {"two rows of four-byte pixels",
         1,
         2,
         4,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {5, 6, 7, 8, 1, 2, 3, 4}},
        {"one row", 3, 1, 1, {1, 2, 3}, {1, 2, 3}},
        {"zero rows", 3, 0, 1, {1, 2, 3}, {1, 2, 3}},
        {"negative rows", 1, -3, 1, {1, 2, 3}, {1, 2, 3}},
        {"zero width", 0, 3, 1, {1, 2, 3}, {1, 2, 3}},
        {"negative width", -1, 3, 1, {1, 2, 3}, {1, 2, 3}},
        {"zero pixel size", 1, 3, 0, {1, 2, 3}, {1, 2, 3}},
    };
    for (const FlipCase& c : cases) {
        // The helper changes its buffer in place and the table is const, so each case works on its
        // own copy.
        Bytes data = c.before;
        flipRows(data.data(), c.width, c.rows, c.bytesPerPixel);
        EXPECT_EQ(data, c.after) << c.name;
    }
    flipRows(nullptr, 4, 4, 4);  // must simply return
}

struct SwapCase {
    const char* name;
    // Counted in bytes, not pixels: 6 with three bytes per pixel means two pixels.
    std::int32_t length;
    std::int32_t bytesPerPixel;
    Bytes before;
    Bytes after;
};

TEST(SwapRedBlue, ExchangesFirstAndThirdByteOfWholePixelsOnly) {
    // A length that is not a multiple of the pixel size rejects the whole call, not just the tail:
    // 10 % 4 is 2, so even the two complete pixels stay as they were. The negative pixel size
    // needs its own check, because 3 % -3 is 0 in C++ and a divisibility test alone would accept
    // it.
    const SwapCase cases[] = {
        {"three bytes per pixel", 6, 3, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {"four bytes keep alpha", 8, 4, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}},
        {"length shorter than buffer", 3, 3, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 4, 5, 6}},
        {"two bytes per pixel", 4, 2, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"length not a multiple",
         10,
         4,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"zero length", 0, 3, {1, 2, 3}, {1, 2, 3}},
        {"negative length", -3, 3, {1, 2, 3}, {1, 2, 3}},
        {"negative pixel size", 3, -3, {1, 2, 3}, {1, 2, 3}},
    };
    for (const SwapCase& c : cases) {
        Bytes data = c.before;
        swapRedBlue(data.data(), c.length, c.bytesPerPixel);
        EXPECT_EQ(data, c.after) << c.name;
    }
    swapRedBlue(nullptr, 3, 3);
}

// The target holds `capacity` bytes followed by guard bytes; every byte starts as 0xEE, so the
// expected contents show what was written, what was not, and that nothing passed the capacity.
struct RleCase {
    const char* name;
    Bytes stream;
    std::int32_t sourceLength;  // may be shorter than the stream: bytes past it must be unread
    std::int32_t capacity;
    // True needs the end-of-bitmap code 00 01 to be reached within sourceLength with no run cut on
    // the way. Bytes decoded before a failure stay in the target.
    bool result;
    Bytes written;  // the first bytes of the target; the rest must still be 0xEE
};

constexpr std::uint8_t UNTOUCHED = 0xEE;
// Longer than the longest run in the table, which is 5 bytes, so an uncut run still lands where
// the comparison sees it. It also keeps target.data() usable when the capacity is zero.
constexpr std::size_t GUARD = 8;

TEST(DecodeRle8, ExpandsEveryCodeAndCutsAtBothBufferEnds) {
    // Output is one contiguous sequence, as the decoder is given no row width: 00 00 adds no
    // padding, and 00 02 09 09 uses up four source bytes but leaves 4 and 5 adjacent. In the first
    // case 03 07 gives 7, 7, 7, then 00 03 copies 1, 2, 3 and skips a pad byte. The target is full
    // at that point, yet the end code must still be read for the result to be true.
    const RleCase cases[] = {
        {"run, absolute run, end of bitmap",
         {0x03, 0x07, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x01},
         10,
         6,
         true,
         {7, 7, 7, 1, 2, 3}},
        {"end of line keeps the position",
         {0x02, 0x05, 0x00, 0x00, 0x01, 0x06, 0x00, 0x01},
         8,
         3,
         true,
         {5, 5, 6}},
        {"delta skips its offsets without moving",
         {0x01, 0x04, 0x00, 0x02, 0x09, 0x09, 0x01, 0x05, 0x00, 0x01},
         10,
         2,
         true,
         {4, 5}},
        {"even absolute run has no pad byte",
         {0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0x01, 0x09, 0x00, 0x01},
         10,
         5,
         true,
         {1, 2, 3, 4, 9}},
        {"end of bitmap before the target is full", {0x01, 0x03, 0x00, 0x01}, 4, 4, true, {3}},
        {"end of bitmap with nothing written", {0x00, 0x01}, 2, 4, true, {}},
        {"stream without end of bitmap", {0x02, 0x08}, 2, 4, false, {8, 8}},
        {"end of bitmap past the source length is not read",
         {0x02, 0x08, 0x00, 0x01},
         2,
         4,
         false,
         {8, 8}},
        {"odd byte left at the end", {0x01, 0x08, 0x00}, 3, 4, false, {8}},
        {"encoded run cut at the target's end", {0x05, 0x02, 0x00, 0x01}, 4, 3, false, {2, 2, 2}},
        {"run into a full target", {0x02, 0x02, 0x01, 0x03, 0x00, 0x01}, 6, 2, false, {2, 2}},
        {"absolute run cut at the target's end",
         {0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0x00, 0x01},
         8,
         2,
         false,
         {1, 2}},
        {"absolute run cut at the source's end", {0x00, 0x05, 0x01, 0x02}, 4, 8, false, {1, 2}},
        {"absolute run cut at the source length",
         {0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x01},
         4,
         8,
         false,
         {1, 2}},
        {"delta without its offsets", {0x00, 0x02, 0x05}, 3, 8, false, {}},
        {"zero capacity", {0x01, 0x01, 0x00, 0x01}, 4, 0, false, {}},
        {"negative capacity", {0x01, 0x01, 0x00, 0x01}, 4, -5, false, {}},
        {"negative source length", {0x01, 0x01, 0x00, 0x01}, -1, 4, false, {}},
        {"empty stream", {}, 0, 4, false, {}},
    };
    for (const RleCase& c : cases) {
        // Casting -5 straight to size_t would ask for an enormous vector, so the allocation is
        // clamped to zero while the decoder still receives the raw negative value.
        const std::size_t capacity = c.capacity > 0 ? static_cast<std::size_t>(c.capacity) : 0;
        Bytes target(capacity + GUARD, UNTOUCHED);
        Bytes stream = c.stream;
        stream.push_back(0);  // keeps data() valid for the empty stream
        EXPECT_EQ(decodeRle8(stream.data(), c.sourceLength, target.data(), c.capacity), c.result)
            << c.name;
        Bytes expected(capacity + GUARD, UNTOUCHED);
        // std::copy does no bounds check, so a case's written bytes must fit in capacity + GUARD.
        std::copy(c.written.begin(), c.written.end(), expected.begin());
        EXPECT_EQ(target, expected) << c.name;
    }
}

TEST(DecodeRle8, NullBuffersGiveFalseAndWriteNothing) {
    // A valid stream that decodes to a single 1 and then ends, so the false results below can only
    // come from the null pointers.
    const Bytes stream = {0x01, 0x01, 0x00, 0x01};
    Bytes target(4, UNTOUCHED);
    EXPECT_FALSE(decodeRle8(nullptr, 4, target.data(), 4));
    EXPECT_EQ(target, Bytes(4, UNTOUCHED));
    EXPECT_FALSE(decodeRle8(stream.data(), 4, nullptr, 4));
}

TEST(CountDistinctValues, CountsByteValuesWithinTheLength) {
    const Bytes zeros(100, 0);
    Bytes everyValue(512);
    std::iota(everyValue.begin(), everyValue.end(), 0);  // wraps: each value twice
    const Bytes mixed = {5, 5, 9, 200, 9};
    EXPECT_EQ(countDistinctValues(zeros.data(), 100), 1);
    // The result type must be wider than a byte, since 256 does not fit in one.
    EXPECT_EQ(countDistinctValues(everyValue.data(), 512), 256);
    EXPECT_EQ(countDistinctValues(mixed.data(), 5), 3);
    EXPECT_EQ(countDistinctValues(mixed.data(), 2), 1);  // bytes past the length do not count
    EXPECT_EQ(countDistinctValues(mixed.data(), 0), 0);
    EXPECT_EQ(countDistinctValues(mixed.data(), -1), 0);
    EXPECT_EQ(countDistinctValues(nullptr, 5), 0);
}

TEST(FillGreyPalette, WritesTheGreyRampOfWholeEntriesOnly) {
    Bytes table(1024, UNTOUCHED);
    fillGreyPalette(table.data(), 1024);
    for (std::size_t i = 0; i < 256; ++i) {
        const auto grey = static_cast<std::uint8_t>(i);
        // ASSERT stops at the first wrong entry instead of reporting up to 256 failures. The
        // parentheses around the expected Bytes are needed because braces do not shield commas
        // from the macro.
        ASSERT_EQ(Bytes(table.begin() + 4 * i, table.begin() + 4 * i + 4),
                  (Bytes{grey, grey, grey, 0}))
            << "entry " << i;
    }

    Bytes longer(1032, UNTOUCHED);  // 258 entries: the ramp starts again at 0
    fillGreyPalette(longer.data(), 1032);
    EXPECT_EQ(Bytes(longer.begin() + 1024, longer.end()), (Bytes{0, 0, 0, 0, 1, 1, 1, 0}));

    Bytes partial(8, UNTOUCHED);  // 6 bytes: one entry, the two bytes after it stay
    fillGreyPalette(partial.data(), 6);
    EXPECT_EQ(partial, (Bytes{0, 0, 0, 0, UNTOUCHED, UNTOUCHED, UNTOUCHED, UNTOUCHED}));

    // Neither the zero nor the negative length may write, so one buffer serves both calls and a
    // single comparison afterwards catches either.
    Bytes untouched(8, UNTOUCHED);
    fillGreyPalette(untouched.data(), 0);
    fillGreyPalette(untouched.data(), -4);
    fillGreyPalette(nullptr, 1024);
    EXPECT_EQ(untouched, Bytes(8, UNTOUCHED));
}

struct OrderCase {
    std::uint32_t red, green, blue, alpha;
    const char* letters;
};

TEST(ChannelOrder, NamesChannelsByDescendingMask) {
    // Equal masks keep the order R, G, B, A, and a zero mask still gets its letter: with green
    // 0x80000000, red 1 and the other two zero, the result is GRBA. In the unsigned case a signed
    // comparison would make 0x80000000 negative and move R to the end.
    const OrderCase cases[] = {
        {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, "ABGR"},
        {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, "ARGB"},  // the usual BGRA file
        {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF, "RGBA"},
        {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000000, "RGBA"},  // no alpha: A comes last
        {0x0000F800, 0x000007E0, 0x0000001F, 0x00000000, "RGBA"},  // 5-6-5
        {0x80000000, 0x7FFFFFFF, 0x00000001, 0x00000000, "RGBA"},  // compared unsigned
        {0x00000001, 0x80000000, 0x00000000, 0x00000000, "GRBA"},
        {7, 7, 7, 7, "RGBA"},
        {0, 0, 0, 0, "RGBA"},
    };
    for (const OrderCase& c : cases) {
        // These cases carry no name, so the masks printed in hex identify the failing row.
        EXPECT_EQ(channelOrder(c.red, c.green, c.blue, c.alpha), c.letters)
            << std::hex << c.red << ' ' << c.green << ' ' << c.blue << ' ' << c.alpha;
    }
}

}  // namespace
