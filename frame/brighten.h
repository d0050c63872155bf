// brightenPixels: the CPU step of every frame. Adds a shift to R, G and B of each RGBA pixel,
// saturating at 255, and leaves the destination's alpha byte as it was. Only the upper end
// saturates: a negative shift (never used by the frame) wraps below 0.
#pragma once

#include <cstdint>

// source and destination hold height rows of width four-byte pixels, packed without gaps;
// they may be the same buffer. Null buffers, or a width or height of 0 or less, do nothing.
void brightenPixels(const std::uint8_t* source, int width, int height, int shift,
                    std::uint8_t* destination);
