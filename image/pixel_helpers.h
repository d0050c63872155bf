// Pixel helpers on caller-owned byte buffers: row flip, red/blue exchange, BI_RLE8 expansion,
// a count of distinct byte values, the grey colour table of 8-bit BMP files and a channel-order
// text for BI_BITFIELDS masks. They keep no state and never touch memory outside the lengths
// they are given; bad arguments (null buffers, counts that do not fit) make them do nothing.
//   flipRows(pixels, width, height, 4);  // bottom-up rows become top-down
#pragma once

#include <cstdint>
#include <string>

// Reverses the order of `rows` rows of width x bytesPerPixel bytes in place; the middle row of
// an odd count stays. Null data, a row count of 1 or less, or a width or pixel size of 0 or less
// change nothing.
void flipRows(std::uint8_t* data, std::int32_t width, std::int32_t rows,
              std::int32_t bytesPerPixel);

// Exchanges the first and third byte of every pixel in place (RGB(A) <-> BGR(A)). Does nothing
// for null data, bytesPerPixel 2 or less, a length of 0 or less, or a length that is not a
// multiple of bytesPerPixel.
void swapRedBlue(std::uint8_t* data, std::int32_t length, std::int32_t bytesPerPixel);

// Expands a BI_RLE8 stream into one byte per pixel, from the start of target. End-of-line codes
// write nothing and keep the position; delta codes are skipped without moving it, so only
// streams that encode every row in full come out placed right (the reader places rows with
// bmp::detail::expandRle8Rows instead). Returns true
// only when the end-of-bitmap code is reached. A code that would read past sourceLength or write
// past targetCapacity is cut at the buffer's end and decoding stops with false; null buffers give
// false with nothing written.
bool decodeRle8(const std::uint8_t* source, std::int32_t sourceLength, std::uint8_t* target,
                std::int32_t targetCapacity);

// How many of the 256 byte values occur in the buffer (0 to 256); 0 for null data or a length
// of 0 or less.
std::int32_t countDistinctValues(const std::uint8_t* data, std::int32_t length);

// Fills byteSize / 4 colour-table entries with a grey ramp: entry i is blue = green = red = i
// (modulo 256) and a reserved 0. Bytes past the last whole entry are left alone, as is a null
// table or a byteSize of 0 or less.
void fillGreyPalette(std::uint8_t* entries, std::int32_t byteSize);

// Four letters R, G, B, A in order of descending mask value (unsigned); equal masks keep the
// order that a fixed five-step sorting network leaves, so four equal masks give "RGBA".
std::string channelOrder(std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask,
                         std::uint32_t alphaMask);
