/*
 * Stateless routines that check their arguments first and then work straight on the caller's
 * bytes. Buffer sizes arrive as signed 32-bit values, so negatives are rejected or clamped to zero
 * before a size is used as an offset. The in-place routines return nothing, so a refused call
 * looks to its caller like one that had nothing to do; the RLE8 decoder reports its outcome as a
 * bool.
 */
#include "image/pixel_helpers.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "image/bmp_detail.h"

void flipRows(std::uint8_t* data, std::int32_t width, std::int32_t rows,
              std::int32_t bytesPerPixel) {
    if (data == nullptr || rows <= 1 || width <= 0 || bytesPerPixel <= 0) {
        return;
    }
    // 64 bits: width x bytesPerPixel of two 32-bit values may not fit 32.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * std::size_t(bytesPerPixel);
    // With 5 rows, i takes 0 and 1: rows 0 and 4 change places, then 1 and 3, and row 2 stays.
    // Stopping at half keeps top and bottom from overlapping, which swap_ranges requires, and from
    // swapping the pairs back.
    for (std::int32_t i = 0; i < rows / 2; ++i) {
        std::uint8_t* top = data + static_cast<std::size_t>(i) * rowBytes;
        std::uint8_t* bottom = data + static_cast<std::size_t>(rows - 1 - i) * rowBytes;
        // Exchanging in place needs no row buffer, so the flip cannot fail for lack of memory.
        std::swap_ranges(top, top + rowBytes, bottom);
    }
}

void swapRedBlue(std::uint8_t* data, std::int32_t length, std::int32_t bytesPerPixel) {
    if (data == nullptr || bytesPerPixel <= 2 || length <= 0 || length % bytesPerPixel != 0) {
        return;
    }
    bmp::detail::exchangeRedBlue(data, static_cast<std::size_t>(length / bytesPerPixel),
                                 static_cast<std::size_t>(bytesPerPixel));
}

bool decodeRle8(const std::uint8_t* source, std::int32_t sourceLength, std::uint8_t* target,
                std::int32_t targetCapacity) {
    if (source == nullptr || target == nullptr) {
        return false;
    }
    const std::int64_t sourceEnd = std::max<std::int32_t>(sourceLength, 0);
    const std::int64_t targetEnd = std::max<std::int32_t>(targetCapacity, 0);
    std::int64_t in = 0;
    std::int64_t out = 0;
    // Each code takes two bytes, so a lone last byte ends the loop and gives false. The difference
    // must be signed: an odd absolute run without its pad byte leaves in one past sourceEnd, and
    // the resulting -1 stops the loop.
    while (sourceEnd - in >= 2) {
        const std::int64_t first = source[in];
        const std::int64_t second = source[in + 1];
        in += 2;
        if (first > 0) {
            // A run of 5 with room for 3 writes 3 bytes and then returns false.
            const std::int64_t count = std::min(first, targetEnd - out);
            std::memset(target + out, static_cast<int>(second), static_cast<std::size_t>(count));
            out += count;
            if (count < first) {
                return false;
            }
        } else if (second == 0) {
            // End of line: rows are expected in full, so the position stays.
        } else if (second == 1) {
            return true;
        } else if (second == 2) {
            if (sourceEnd - in < 2) {
                return false;
            }
            in += 2;
        } else {
            // Here second is 3 or more, the number of literal bytes. A complete run of 3 advances
            // out by 3 and in by 4, pad byte included.
            const std::int64_t count = std::min({second, sourceEnd - in, targetEnd - out});
            std::memcpy(target + out, source + in, static_cast<std::size_t>(count));
            in += count;
            out += count;
            if (count < second) {
                return false;
            }
            in += second % 2;  // absolute runs are padded to an even length
        }
    }
    return false;
}

std::int32_t countDistinctValues(const std::uint8_t* data, std::int32_t length) {
    if (data == nullptr || length <= 0) {
        return 0;
    }
    bool seen[256] = {};
    for (std::int32_t i = 0; i < length; ++i) {
        seen[data[i]] = true;
    }
    return static_cast<std::int32_t>(std::count(std::begin(seen), std::end(seen), true));
}

void fillGreyPalette(std::uint8_t* entries, std::int32_t byteSize) {
    if (entries == nullptr || byteSize <= 0) {
        return;
    }
    for (std::int32_t i = 0; i < byteSize / 4; ++i) {
        const auto grey = static_cast<std::uint8_t>(i % 256);
        entries[4 * i + 0] = grey;
        entries[4 * i + 1] = grey;
        entries[4 * i + 2] = grey;
        entries[4 * i + 3] = 0;
    }
}

std::string channelOrder(std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask,
                         std::uint32_t alphaMask) {
    std::string letters = "RGBA";
    std::uint32_t masks[4] = {redMask, greenMask, blueMask, alphaMask};
    // A fixed sorting network, so that the order among equal masks is always the same.
    constexpr int STEPS[5][2] = {{0, 2}, {1, 3}, {0, 1}, {2, 3}, {1, 2}};
    // Masks 0xff0000, 0xff00, 0xff and 0xff000000 turn RGBA into RABG, ARBG and then ARGB.
    for (const auto& step : STEPS) {
        const int a = step[0];
        const int b = step[1];
        if (masks[a] < masks[b]) {
            std::swap(masks[a], masks[b]);
            std::swap(letters[static_cast<std::size_t>(a)], letters[static_cast<std::size_t>(b)]);
        }
    }
    return letters;
}
