// The filter over a mapping whose rows are padded (a linear image's rows rowPitch bytes apart):
// the packed output is the packed image's brightening, whatever the padding holds, and nothing
// past the output's end is written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/brighten.h"
#include "lab/strategies.h"

namespace {

struct PitchCase {
    int size;
    std::size_t pitch;
};

TEST(LabFilter, PaddedRowsAreBrightenedFromWhereTheirLayoutPutsThem) {
    const PitchCase cases[] = {
        {4, 16},   // packed
        {4, 20},   // one pixel of padding
        {3, 256},  // rows aligned to 256 bytes
        {1, 64},   // one row: its padding never read
        {5, 21},   // a pitch no pixel divides
    };
    constexpr std::uint8_t GUARD = 0x5a;
    for (const PitchCase& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", pitch " + std::to_string(c.pitch));
        const auto row = static_cast<std::size_t>(c.size) * 4;
        // The packed image, and the same rows laid out pitch bytes apart after an offset, the
        // padding full of bytes the filter would brighten into the output if it read them.
        std::vector<std::uint8_t> packed(row * static_cast<std::size_t>(c.size));
        for (std::size_t i = 0; i < packed.size(); ++i) {
            packed[i] = static_cast<std::uint8_t>(i * 37 + 11);
        }
        const std::size_t offset = 8;
        std::vector<std::uint8_t> mapping(offset + c.pitch * static_cast<std::size_t>(c.size),
                                          0xee);
        for (int y = 0; y < c.size; ++y) {
            const auto at = static_cast<std::size_t>(y);
            std::copy_n(packed.begin() + static_cast<std::ptrdiff_t>(at * row), row,
                        mapping.begin() + static_cast<std::ptrdiff_t>(offset + at * c.pitch));
        }
        // The filter leaves the output's alpha as it was: both start from the guard bytes.
        std::vector<std::uint8_t> expected(packed.size(), GUARD);
        brightenPixels(packed.data(), c.size, c.size, 41, expected.data());
        std::vector<std::uint8_t> output(packed.size() + 16, GUARD);
        brightenRows(mapping.data() + offset, c.pitch, c.size, 41, output.data());
        EXPECT_EQ(std::vector<std::uint8_t>(
                      output.begin(), output.begin() + static_cast<std::ptrdiff_t>(packed.size())),
                  expected);
        for (std::size_t i = packed.size(); i < output.size(); ++i) {
            ASSERT_EQ(output[i], GUARD) << "written past the output at byte " << i;
        }
    }
}

}  // namespace
