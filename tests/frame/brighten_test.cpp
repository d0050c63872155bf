// Proves brightenPixels against its plain definition: R, G and B saturate at 255, alpha is
// never written, in place equals separate buffers, and bad arguments touch nothing.
#include "frame/brighten.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

std::vector<std::uint8_t> referenceBrighten(const std::vector<std::uint8_t>& source,
                                            std::vector<std::uint8_t> destination, int shift) {
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (i % 4 != 3) {
            destination[i] = static_cast<std::uint8_t>(std::min(source[i] + shift, 255));
        }
    }
    return destination;
}

// Every byte value in every channel position, across more than one SIMD block.
std::vector<std::uint8_t> allValues(std::size_t pixels) {
    std::vector<std::uint8_t> bytes(pixels * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
    }
    return bytes;
}

}  // namespace

TEST(BrightenPixels, SaturatesAtTheUpperEnd) {
    struct Case {
        int shift;
        std::uint8_t in;
        std::uint8_t out;
    };
    const Case cases[] = {
        {199, 100, 255}, {199, 56, 255}, {199, 55, 254}, {199, 0, 199},
        {0, 0, 0},       {0, 255, 255},  {1, 254, 255},  {1, 255, 255},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> source = {c.in, c.in, c.in, 7};
        std::vector<std::uint8_t> destination = {1, 2, 3, 42};
        brightenPixels(source.data(), 1, 1, c.shift, destination.data());
        EXPECT_EQ(destination, (std::vector<std::uint8_t>{c.out, c.out, c.out, 42}))
            << "shift " << c.shift << " on " << int(c.in);
    }
}

TEST(BrightenPixels, MatchesTheDefinitionForAllValuesInPlaceAndSeparately) {
    for (const int shift : {0, 1, 57, 198, 199}) {
        for (const int width : {1, 3, 17, 64, 513}) {
            const int height = 3;
            const auto source = allValues(static_cast<std::size_t>(width * height));
            std::vector<std::uint8_t> destination(source.size(), 0xAB);
            const auto expected = referenceBrighten(source, destination, shift);

            brightenPixels(source.data(), width, height, shift, destination.data());
            EXPECT_EQ(destination, expected) << "separate, shift " << shift << " width " << width;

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
    for (std::size_t offset = 1; offset < 16; offset += 3) {
        std::vector<std::uint8_t> shiftedSource(source.size() + offset);
        std::copy(source.begin(), source.end(), shiftedSource.begin() + static_cast<long>(offset));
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
    brightenPixels(source.data(), 4, 4, 5, nullptr);
    for (const auto& [w, h] : {std::pair{0, 4}, {4, 0}, {-1, 4}, {4, -3}, {-2, -2}}) {
        brightenPixels(source.data(), w, h, 5, destination.data());
    }
    EXPECT_EQ(destination, untouched);
}

TEST(BrightenPixels, FullImageLeavesAlphaOfTheDestination) {
    const int width = 512;
    const int height = 512;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(width * height * 4));
    std::iota(source.begin(), source.end(), std::uint8_t{0});
    std::vector<std::uint8_t> destination(source.size(), 255);
    brightenPixels(source.data(), width, height, 100, destination.data());
    for (std::size_t i = 3; i < destination.size(); i += 4) {
        ASSERT_EQ(destination[i], 255) << "alpha at byte " << i;
    }
    EXPECT_EQ(destination,
              referenceBrighten(source, std::vector<std::uint8_t>(source.size(), 255), 100));
}
