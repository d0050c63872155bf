// Proves brightenPixels and each of its variants against the plain definition: R, G and B
// saturate at 255, the destination keeps its alpha, in place equals separate buffers, block
// edges and unaligned buffers change nothing, and bad arguments or shifts touch nothing.
#include "frame/brighten.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/brighten_detail.h"

namespace {

// Feeds generated pixels to brightenPixels and to the single variants behind it, and compares the
// resulting bytes with a plain per-byte reference. The reference takes its destination by value
// and returns it with R, G and B replaced and each fourth byte kept, so passing the source as both
// arguments yields the expected in-place result. The plain tests go through the public function
// with its argument checks. The BrightenVariant suite calls the run function of each entry of
// variants() directly and skips entries that the CPU cannot run.
std::vector<std::uint8_t> referenceBrighten(const std::vector<std::uint8_t>& source,
                                            std::vector<std::uint8_t> destination, int shift) {
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (i % 4 != 3) {
            // The sum is an int limited only from above, so the cast wraps a negative sum to its
            // low eight bits. A shift near INT_MAX would overflow the sum, so callers must cap it
            // first.
            destination[i] = static_cast<std::uint8_t>(std::min(source[i] + shift, 255));
        }
    }
    return destination;
}

// Every byte value in every channel position, across more than one SIMD block.
std::vector<std::uint8_t> allValues(std::size_t pixels) {
    std::vector<std::uint8_t> bytes(pixels * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Within 256 bytes, one channel meets only 64 values, because 4 * 7 steps through
        // multiples of 4. The i / 256 term moves the pattern on by one per 256 bytes (byte 256
        // gets 1792 + 1, which is 1), so it takes at least 256 pixels for each channel to see all
        // 256 values.
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
    }
    return bytes;
}

// Copies bytes into buffer from index at on. An element loop rather than std::copy: at -O3
// GCC 12 turns that copy into a memmove whose size it wrongly thinks may be near 2^64, and
// warns (-Wstringop-overflow); the bounds-checked loop needs no such guess.
void placeBytes(std::vector<std::uint8_t>& buffer, long at,
                const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // at() throws when the bytes do not fit, so a miscalculated offset fails the test instead
        // of corrupting the heap.
        buffer.at(static_cast<std::size_t>(at) + i) = bytes[i];
    }
}

}  // namespace

TEST(BrightenPixels, SaturatesAtTheUpperEnd) {
    struct Case {
        int shift;
        std::uint8_t in;
        std::uint8_t out;
    };
    // At shift 199, input 56 is the first to reach 255 and 55 the last to stay below it, so an
    // error of one in the clamp shows.
    const Case cases[] = {
        {199, 100, 255},
        {199, 56, 255},
        {199, 55, 254},
        {199, 0, 199},
        {0, 0, 0},
        {0, 255, 255},
        {1, 254, 255},
        {1, 255, 255},
        // Nothing clamps the lower end: a negative shift wraps.
        {-20, 30, 10},
        {-20, 10, 246},
    };
    for (const Case& c : cases) {
        // The source alpha 7 differs from the destination alpha 42, so a copied alpha would fail
        // the comparison.
        std::vector<std::uint8_t> source = {c.in, c.in, c.in, 7};
        std::vector<std::uint8_t> destination = {1, 2, 3, 42};
        brightenPixels(source.data(), 1, 1, c.shift, destination.data());
        EXPECT_EQ(destination, (std::vector<std::uint8_t>{c.out, c.out, c.out, 42}))
            << "shift " << c.shift << " on " << int(c.in);
    }
}

TEST(BrightenPixels, MatchesTheDefinitionForAllValuesInPlaceAndSeparately) {
    for (const int shift : {0, 1, 57, 198, 199}) {
        // With three rows these widths give 3, 9, 51, 192 and 1539 pixels. Only the last is enough
        // for allValues to put each value into each channel.
        for (const int width : {1, 3, 17, 64, 513}) {
            const int height = 3;
            const auto source = allValues(static_cast<std::size_t>(width * height));
            std::vector<std::uint8_t> destination(source.size(), 0xAB);
            const auto expected = referenceBrighten(source, destination, shift);

            brightenPixels(source.data(), width, height, shift, destination.data());
            EXPECT_EQ(destination, expected) << "separate, shift " << shift << " width " << width;

            // Works on a copy, because the reference below still needs the original bytes. In
            // place, the alpha to be kept is the source's own.
            auto inPlace = source;
            brightenPixels(inPlace.data(), width, height, shift, inPlace.data());
            EXPECT_EQ(inPlace, referenceBrighten(source, source, shift))
                << "in place, shift " << shift << " width " << width;
        }
    }
}

TEST(BrightenPixels, UnalignedBuffersGiveTheSameBytes) {
    const int width = 37;
    const int height = 5;
    const auto source = allValues(static_cast<std::size_t>(width * height));
    // The offsets are 1, 4, 7, 10 and 13, which cover all four positions within a pixel, so most
    // of them also break 4-byte alignment.
    for (std::size_t offset = 1; offset < 16; offset += 3) {
        std::vector<std::uint8_t> shiftedSource(source.size() + offset);
        std::copy(source.begin(), source.end(), shiftedSource.begin() + static_cast<long>(offset));
        // The 9 serves twice: as the starting alpha that must survive and as the guard value in
        // front of the image.
        std::vector<std::uint8_t> shiftedDestination(source.size() + offset, 9);
        brightenPixels(shiftedSource.data() + offset, width, height, 57,
                       shiftedDestination.data() + offset);
        const std::vector<std::uint8_t> result(
            shiftedDestination.begin() + static_cast<long>(offset), shiftedDestination.end());
        EXPECT_EQ(result,
                  referenceBrighten(source, std::vector<std::uint8_t>(source.size(), 9), 57))
            << "offset " << offset;
        // Nothing before the destination was touched.
        EXPECT_TRUE(std::all_of(shiftedDestination.begin(),
                                shiftedDestination.begin() + static_cast<long>(offset),
                                [](std::uint8_t b) { return b == 9; }));
    }
}

TEST(BrightenPixels, BadArgumentsChangeNothing) {
    std::vector<std::uint8_t> source(64, 10);
    std::vector<std::uint8_t> destination(64, 77);
    const auto untouched = destination;

    brightenPixels(nullptr, 4, 4, 5, destination.data());
    // No output can be compared here; the call passes by returning without a crash.
    brightenPixels(source.data(), 4, 4, 5, nullptr);
    // The pair -2, -2 has the positive product 4, so checking only width * height would let it
    // through.
    for (const auto& [w, h] : {std::pair{0, 4}, {4, 0}, {-1, 4}, {4, -3}, {-2, -2}}) {
        brightenPixels(source.data(), w, h, 5, destination.data());
    }
    EXPECT_EQ(destination, untouched);
}

TEST(BrightenPixels, FullImageLeavesAlphaOfTheDestination) {
    const int width = 512;
    const int height = 512;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(width * height * 4));
    // The counter wraps from 255 to 0, so source alphas run 3, 7, 11 and so on. The first pixel
    // already differs from the destination's 255.
    std::iota(source.begin(), source.end(), std::uint8_t{0});
    std::vector<std::uint8_t> destination(source.size(), 255);
    brightenPixels(source.data(), width, height, 100, destination.data());
    // Checked before the full comparison so that an alpha error is reported with its byte index
    // and ends the test there.
    for (std::size_t i = 3; i < destination.size(); i += 4) {
        ASSERT_EQ(destination[i], 255) << "alpha at byte " << i;
    }
    EXPECT_EQ(destination,
              referenceBrighten(source, std::vector<std::uint8_t>(source.size(), 255), 100));
}

TEST(BrightenPixels, ShiftsOutsideTheUsedRangeFollowTheDefinition) {
    // From 255 up every channel saturates (and INT_MAX must not overflow the sum); below 0
    // only the upper end is clamped, so the sum wraps.
    const auto source = allValues(300);
    const std::vector<std::uint8_t> start(source.size(), 0x33);
    // Wrapping works modulo 256: -256 and INT_MIN leave the channels unchanged, while -1000 acts
    // like +24 without the clamp, turning 10 into 34.
    for (const int shift : {255, 256, 1000, INT_MAX, -1, -57, -255, -256, -1000, INT_MIN}) {
        std::vector<std::uint8_t> destination = start;
        brightenPixels(source.data(), 300, 1, shift, destination.data());
        // Capping at 255 gives the reference the same result, since even a 0 byte reaches 255
        // there, and keeps its own sum from overflowing at INT_MAX. INT_MIN needs no cap, because
        // adding a byte to it cannot overflow.
        EXPECT_EQ(destination, referenceBrighten(source, start, shift > 255 ? 255 : shift))
            << "shift " << shift;
        auto inPlace = source;
        brightenPixels(inPlace.data(), 300, 1, shift, inPlace.data());
        EXPECT_EQ(inPlace, referenceBrighten(source, source, shift > 255 ? 255 : shift))
            << "in place, shift " << shift;
    }
}

TEST(BrightenPixels, UsesTheWidestVariantTheCpuRuns) {
    const brighten::detail::Variant& chosen = brighten::detail::chosenVariant();
    ASSERT_TRUE(chosen.available()) << chosen.name;
    const auto all = brighten::detail::variants();
    // Searching from the back finds the widest variant only while variants() lists them from
    // narrowest to widest. A new entry must keep that order.
    const auto widest = std::find_if(
        all.rbegin(), all.rend(), [](const brighten::detail::Variant& v) { return v.available(); });
    // Must come before widest is dereferenced below.
    ASSERT_NE(widest, all.rend());
    EXPECT_STREQ(chosen.name, widest->name);
#if defined(__x86_64__)
    // SSE2 is part of x86-64 itself, so the portable variant is never the one in use there.
    EXPECT_STRNE(chosen.name, "portable");
#endif
}

namespace {

// The parameter is an index into variants(). A skip in SetUp also keeps the test body from
// running, so no test executes instructions the CPU lacks.
class BrightenVariant : public ::testing::TestWithParam<std::size_t> {
  protected:
    void SetUp() override {
        if (!variant().available()) {
            GTEST_SKIP() << variant().name << " does not run on this CPU";
        }
    }
    const brighten::detail::Variant& variant() const {
        return brighten::detail::variants()[GetParam()];
    }
};

// Lists every index, including variants this CPU cannot run, so those show up as skipped tests
// rather than vanish from the report.
std::vector<std::size_t> variantIndices() {
    std::vector<std::size_t> indices(brighten::detail::variants().size());
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    return indices;
}

}  // namespace

TEST_P(BrightenVariant, EveryValueWithEveryShift) {
    // 256 pixels put every byte value into each of R, G and B, and source and destination
    // alphas differ from each other everywhere.
    std::vector<std::uint8_t> source(256 * 4);
    std::vector<std::uint8_t> start(256 * 4);
    for (std::size_t p = 0; p < 256; ++p) {
        source[p * 4 + 0] = static_cast<std::uint8_t>(p);
        source[p * 4 + 1] = static_cast<std::uint8_t>(255 - p);
        // Because 101 is odd, p * 101 + 7 modulo 256 hits each byte value once: 7, 108, 209, 54
        // and so on. Blue thus differs in order from red and green.
        source[p * 4 + 2] = static_cast<std::uint8_t>(p * 101 + 7);
        source[p * 4 + 3] = static_cast<std::uint8_t>(p);
        for (std::size_t c = 0; c < 4; ++c) {
            start[p * 4 + c] = static_cast<std::uint8_t>(p + 128);
        }
    }
    // The counter is an int because a uint8_t would wrap to 0 after 255 and the loop would never
    // end. The variants take the shift as one byte, so this is their whole range.
    for (int shift = 0; shift <= 255; ++shift) {
        const auto shift8 = static_cast<std::uint8_t>(shift);
        std::vector<std::uint8_t> destination = start;
        variant().run(source.data(), destination.data(), 256, shift8);
        ASSERT_EQ(destination, referenceBrighten(source, start, shift)) << "shift " << shift;

        std::vector<std::uint8_t> inPlace = source;
        variant().run(inPlace.data(), inPlace.data(), 256, shift8);
        ASSERT_EQ(inPlace, referenceBrighten(source, source, shift)) << "in place, shift " << shift;
    }
}

TEST_P(BrightenVariant, BlockEdgesAndUnalignedBuffersInPlaceAndSeparately) {
    // Pixel counts on both sides of every block size (2, 4 and 8 pixels, four blocks per step),
    // destinations at every byte offset within a vector (the vector variants first work up to
    // an aligned destination), sources at other offsets, and guard bytes on both sides.
    constexpr std::size_t GUARD = 64;
    constexpr std::uint8_t GUARD_BYTE = 0xC5;
    // Four blocks make a step of 8, 16 or 32 pixels, which 7 to 9, 15 to 17 and 31 to 33 straddle.
    // 1027 is 32 * 32 + 3, so many full steps are followed by a remainder.
    const std::size_t counts[] = {1,  2,  3,  4,  5,  7,  8,  9,   15,  16,
                                  17, 31, 32, 33, 63, 64, 65, 127, 129, 1027};
    for (const int shift : {0, 1, 57, 198, 199}) {
        for (const std::size_t count : counts) {
            const auto source = allValues(count);
            const std::vector<std::uint8_t> start(source.size(), 0x5A);
            const auto expected = referenceBrighten(source, start, shift);
            for (std::size_t offset = 0; offset < 32; ++offset) {
                const std::string where = std::string(variant().name) + ", shift " +
                                          std::to_string(shift) + ", " + std::to_string(count) +
                                          " pixels at offset " + std::to_string(offset);
                const auto at = static_cast<long>(GUARD + offset);
                // Multiplying by 7 modulo 32 visits each source offset once. It equals the
                // destination offset only at 0 and 16; offset 5, for example, pairs with 3, so
                // aligning the destination rarely aligns the source.
                const auto sourceAt = static_cast<long>(GUARD + (offset * 7) % 32);
                const auto end = at + static_cast<long>(source.size());

                std::vector<std::uint8_t> sourceBuffer(source.size() + 2 * GUARD + 32, 0);
                placeBytes(sourceBuffer, sourceAt, source);
                std::vector<std::uint8_t> buffer(sourceBuffer.size(), GUARD_BYTE);
                placeBytes(buffer, at, start);
                variant().run(sourceBuffer.data() + sourceAt, buffer.data() + at, count,
                              static_cast<std::uint8_t>(shift));
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin() + at))
                    << "separate, " << where;
                ASSERT_TRUE(std::all_of(buffer.begin(), buffer.begin() + at,
                                        [](std::uint8_t b) { return b == GUARD_BYTE; }) &&
                            std::all_of(buffer.begin() + end, buffer.end(),
                                        [](std::uint8_t b) { return b == GUARD_BYTE; }))
                    << "wrote outside the destination, " << where;

                // Wipes the previous result and restores the guards, so the in-place run is judged
                // on its own.
                std::fill(buffer.begin(), buffer.end(), GUARD_BYTE);
                placeBytes(buffer, at, source);
                variant().run(buffer.data() + at, buffer.data() + at, count,
                              static_cast<std::uint8_t>(shift));
                const auto expectedInPlace = referenceBrighten(source, source, shift);
                ASSERT_TRUE(
                    std::equal(expectedInPlace.begin(), expectedInPlace.end(), buffer.begin() + at))
                    << "in place, " << where;
                ASSERT_TRUE(std::all_of(buffer.begin(), buffer.begin() + at,
                                        [](std::uint8_t b) { return b == GUARD_BYTE; }) &&
                            std::all_of(buffer.begin() + end, buffer.end(),
                                        [](std::uint8_t b) { return b == GUARD_BYTE; }))
                    << "wrote outside the buffer in place, " << where;
            }
        }
    }
}

TEST_P(BrightenVariant, AgreesWithEveryOtherVariantOnAFullImage) {
    const std::size_t count = 512 * 512;
    std::vector<std::uint8_t> source(count * 4);
    std::uint32_t state = 12345;
    for (std::uint8_t& b : source) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, and the fixed seed makes each run
        // use the same image. The top byte is taken because the low bits of such a generator
        // repeat after short periods.
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    const std::vector<std::uint8_t> start(source.size(), 255);
    std::vector<std::uint8_t> mine = start;
    variant().run(source.data(), mine.data(), count, 199);
    // The loop also meets the variant under test itself, which only repeats its run. EXPECT rather
    // than ASSERT lets each disagreeing variant be named.
    for (const brighten::detail::Variant& other : brighten::detail::variants()) {
        if (!other.available()) {
            continue;
        }
        std::vector<std::uint8_t> theirs = start;
        other.run(source.data(), theirs.data(), count, 199);
        EXPECT_EQ(mine, theirs) << variant().name << " against " << other.name;
    }
    // Agreement alone would also hold if all variants shared one mistake; this ties them to the
    // definition.
    EXPECT_EQ(mine, referenceBrighten(source, start, 199));
}

INSTANTIATE_TEST_SUITE_P(AllVariants, BrightenVariant, ::testing::ValuesIn(variantIndices()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             // The name becomes part of the test name, so GoogleTest needs it to
                             // be unique and made of letters, digits and underscores only.
                             return std::string(brighten::detail::variants()[param.param].name);
                         });
