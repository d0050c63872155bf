#include "frame/brighten.h"

#include <algorithm>
#include <cstddef>

void brightenPixels(const std::uint8_t* source, int width, int height, int shift,
                    std::uint8_t* destination) {
    if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) {
        return;
    }
    const std::size_t pixelCount =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t p = 0; p < pixelCount; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
            const int sum = source[p * 4 + c] + shift;
            destination[p * 4 + c] = static_cast<std::uint8_t>(std::min(sum, 255));
        }
    }
}
