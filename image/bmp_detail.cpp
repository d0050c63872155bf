/*
 * Does the size arithmetic, pixel decoding and message wording for BMP images on plain values and
 * buffers, without opening any file. Sizes are checked before they are multiplied, and BI_RLE8
 * data is expanded with both the source and the target bounded. Channel masks are first turned
 * into shifts and widths by bitfieldChannels, which channelValue then applies to a pixel. Message
 * texts come from one constant table indexed by the enumeration, and a compile-time check keeps
 * the two in step. No function keeps state between calls.
 */
#include "image/bmp_detail.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

namespace bmp::detail {

namespace {

// An entry's position must equal its Message value, because entryOf indexes without searching. The
// last field decides whether composeMessage may add the system's reason.
constexpr MessageEntry MESSAGES[] = {
    {Message::NoError, "No error.", false},
    {Message::SaveNullArgument, "File name is not specified (NULL pointer).", false},
    {Message::SaveZeroSize, "Zero width or height.", false},
    {Message::SaveOpenFailed, "Failed to open an optput file.", true},
    {Message::ReadNullName, "File name is not defined (NULL pointer).", false},
    {Message::ReadOpenFailed, "Failed to open a BMP file to read.", false},
    {Message::BadMagic, "Magic ID is invalid.", false},
    {Message::UnsupportedFormat, "Unsupported format.", false},
    {Message::BadBitfields, "Unsupported BI_BITFILEDS mode.", false},
    {Message::BadCompression, "Unsupported compression mode.", false},
    {Message::SaveChannelCount, "Unsupported channel count (1 to 4 channels are written).", false},
    {Message::SaveNegativeWidth, "Negative width.", false},
    {Message::SaveTooLarge, "Image is too large for a BMP file.", false},
    {Message::SaveWriteFailed, "Failed to write the output file", true},
    {Message::SaveCloseFailed, "Failed to close the output file", true},
    {Message::SaveReplaceFailed, "Failed to replace the output file", true},
    {Message::SaveLinkRefused,
     "Refused to follow a symbolic link that another user owns in a sticky, world-writable "
     "directory.",
     false},
    {Message::SaveNoReader, "Failed to open an optput file. No process reads the pipe.", false},
    {Message::SaveWriteStalled,
     "Failed to write the output file: it did not take the data within a second.", false},
    {Message::ReadFailed, "Failed to read the BMP file", true},
    {Message::ShortHeader, "File is too short for its BMP header.", false},
    {Message::UnsupportedBitCount, "Unsupported bit count (8, 16, 24 and 32 bits are read).",
     false},
    {Message::Rle8BitCount, "BI_RLE8 data needs 8 bits per pixel.", false},
    {Message::ReadNegativeWidth, "Negative width in the BMP header.", false},
    {Message::ReadTooLarge, "Image is too large (at most 65535 pixels a side and 1 GiB of pixels).",
     false},
    {Message::OffsetPastEnd, "Pixel data offset is past the end of the file.", false},
    {Message::ShortPixelData, "Pixel data is shorter than the image.", false},
    {Message::Rle8TooLong, "BI_RLE8 data is longer than any encoding of its image.", false},
    {Message::HeaderTooSmall,
     "BMP header is smaller than 40 bytes (OS/2 1.x and other core headers are not read).", false},
    {Message::BitfieldsHeaderSize,
     "BI_BITFIELDS masks need a 40-byte BMP header or one of 52 bytes or more.", false},
    {Message::Bitfields32Layout,
     "Unsupported 32-bit BI_BITFIELDS layout (each mask must be one run of at most 8 bits, "
     "red, green and blue present, no two overlapping).",
     false},
    {Message::ReadZeroSize, "Zero width or height in the BMP header.", false},
    {Message::OffsetInHeaders, "Pixel data offset points into the BMP headers.", false},
    {Message::Rle8Truncated, "BI_RLE8 data ends before its end-of-bitmap code.", false},
    {Message::OutOfMemory, "Not enough memory for the image.", false},
};

// The loop catches an entry out of place, and the size comparison catches entries missing at the
// end, which the loop alone would not notice.
constexpr bool inEnumerationOrder() {
    for (std::size_t i = 0; i < std::size(MESSAGES); ++i) {
        if (static_cast<std::size_t>(MESSAGES[i].message) != i) {
            return false;
        }
    }
    return std::size(MESSAGES) == static_cast<std::size_t>(Message::OutOfMemory) + 1;
}
static_assert(inEnumerationOrder(), "one message entry per Message value, in its order");

const MessageEntry& entryOf(Message message) {
    return MESSAGES[static_cast<std::size_t>(message)];
}

// Bounds that keep every product below in 64 bits: 2^32 x 2^16 < 2^63.
constexpr std::int64_t MAX_FACTOR = std::int64_t{1} << 32;
constexpr std::int64_t MAX_BITS = std::int64_t{1} << 16;

}  // namespace

bool computeRowLayout(std::int64_t width, std::int64_t rowCount, std::int64_t bitsPerPixel,
                      std::int64_t maxBytes, RowLayout& layout) {
    // These limits come before any arithmetic. The largest accepted width and bit count multiply
    // to 2^48, well within 64 bits.
    if (width < 0 || rowCount < 0 || bitsPerPixel <= 0 || maxBytes < 0 || width > MAX_FACTOR ||
        rowCount > MAX_FACTOR || bitsPerPixel > MAX_BITS) {
        return false;
    }
    const std::int64_t rowBytes = width * bitsPerPixel / 8;
    // The outer remainder turns 4 into 0 for rows already aligned. Three pixels of 24 bits take 9
    // bytes and get 3 of padding; four take 12 and get none.
    const std::int64_t padding = (4 - rowBytes % 4) % 4;
    const std::int64_t stride = rowBytes + padding;
    // Dividing avoids a product that could overflow: stride can reach about 2^45 and rowCount
    // 2^32. The first comparison still limits the stride when there are no rows.
    if (stride > maxBytes || (rowCount > 0 && stride > maxBytes / rowCount)) {
        return false;
    }
    layout.rowBytes = rowBytes;
    layout.padding = padding;
    layout.rowCount = rowCount;
    layout.dataBytes = rowBytes * rowCount;
    layout.paddedBytes = stride * rowCount;
    // Two rows of three 24-bit pixels are stored in 24 bytes, of which 21 are needed. With no rows
    // there is no last padding to subtract.
    layout.usedBytes = rowCount > 0 ? layout.paddedBytes - padding : 0;
    return true;
}

std::int64_t rle8StreamLimit(std::int64_t paddedBytes, std::int64_t rowCount) {
    // For 8 stored bytes in 2 rows the limit is 16 + 8 + 2 = 26 bytes.
    return 2 * paddedBytes + 4 * rowCount + 2;
}

Rle8Stop expandRle8Rows(const std::uint8_t* source, std::int64_t sourceLength, std::uint8_t* target,
                        std::int64_t width, std::int64_t rows) {
    if (source == nullptr || target == nullptr || width <= 0 || rows <= 0) {
        return Rle8Stop::StreamEnded;
    }
    // x stays within 0..width: whatever lies past the row's end is dropped, so only the fact
    // that the position is past it matters.
    std::int64_t x = 0;
    // Stays below rows whenever place runs, since both codes that raise it return once it reaches
    // rows. That is what keeps the target address inside the buffer.
    std::int64_t y = 0;
    std::int64_t in = 0;
    // Writes up to count bytes at the position, cut at the row's end, and moves past them.
    const auto place = [&](std::int64_t count, const auto& write) {
        // Becomes 0 once x has reached width, so nothing is written until an end-of-line code
        // resets x.
        const std::int64_t fits = std::min(count, width - x);
        if (fits > 0) {
            write(target + y * width + x, fits);
        }
        x = std::min(x + count, width);
    };
    // Every code is at least two bytes long, so a single byte left over ends the stream.
    while (sourceLength - in >= 2) {
        const std::int64_t first = source[in];
        const std::int64_t second = source[in + 1];
        in += 2;
        // A non-zero first byte is a run length: 5 followed by 7 writes the value 7 five times.
        // After a zero, the second byte selects the code.
        if (first > 0) {
            place(first, [second](std::uint8_t* at, std::int64_t count) {
                std::memset(at, static_cast<int>(second), static_cast<std::size_t>(count));
            });
        } else if (second == 0) {
            x = 0;
            if (++y >= rows) {
                return Rle8Stop::PastLastRow;
            }
        } else if (second == 1) {
            return Rle8Stop::EndOfBitmap;
        } else if (second == 2) {
            // A delta has two more bytes, right and then down. Their presence is checked before
            // either is read.
            if (sourceLength - in < 2) {
                return Rle8Stop::StreamEnded;
            }
            x = std::min(x + source[in], width);
            y += source[in + 1];
            in += 2;
            if (y >= rows) {
                return Rle8Stop::PastLastRow;
            }
        } else {
            // A literal run cut short by the end of the source still places the bytes that are
            // there, and only then reports StreamEnded.
            const std::int64_t count = std::min(second, sourceLength - in);
            const std::uint8_t* from = source + in;
            place(count, [from](std::uint8_t* at, std::int64_t n) {
                std::memcpy(at, from, static_cast<std::size_t>(n));
            });
            in += count;
            if (count < second) {
                return Rle8Stop::StreamEnded;
            }
            in += second % 2;  // absolute runs are padded to an even length
        }
    }
    return Rle8Stop::StreamEnded;
}

namespace {

// The field of a contiguous mask of 1 to 8 bits; false for any other mask, 0 included.
bool fieldOf(std::uint32_t mask, ChannelField& field) {
    // Must come first: for 0 countr_zero gives 32, and shifting a 32-bit value by 32 is undefined.
    if (mask == 0) {
        return false;
    }
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    // Moved down to bit 0, a contiguous mask equals 2^bits - 1. 0x00000FF0 has shift 4 and 8 bits
    // and gives 0xFF, which passes; 0x5 has 2 bits but is not 3, so its gap is caught.
    if (bits > 8 || (mask >> shift) != (std::uint32_t{1} << bits) - 1) {
        return false;
    }
    field = {shift, bits};
    return true;
}

bool wholeByte(ChannelField field) {
    return field.bits == 8 && field.shift % 8 == 0;
}

}  // namespace

bool bitfieldChannels(std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask,
                      std::uint32_t alphaMask, ChannelFields& fields) {
    if (!fieldOf(redMask, fields.red) || !fieldOf(greenMask, fields.green) ||
        !fieldOf(blueMask, fields.blue) || (redMask & greenMask) != 0 ||
        (redMask & blueMask) != 0 || (greenMask & blueMask) != 0) {
        return false;
    }
    if (alphaMask != 0) {
        // A given alpha mask must meet the same conditions as the colours and share no bit with
        // them.
        return fieldOf(alphaMask, fields.alpha) &&
               (alphaMask & (redMask | greenMask | blueMask)) == 0;
    }
    fields.alpha = {0, 0};
    // The masks do not overlap, so three whole bytes are three different ones. With shifts 16, 8
    // and 0 the byte numbers add up to 3, leaving byte 6 - 3 = 3, at shift 24.
    if (wholeByte(fields.red) && wholeByte(fields.green) && wholeByte(fields.blue)) {
        // Bytes 0 to 3 add up to 6.
        fields.alpha = {8 * (6 - (fields.red.shift + fields.green.shift + fields.blue.shift) / 8),
                        8};
    }
    return true;
}

std::uint8_t channelValue(std::uint32_t pixel, ChannelField field) {
    // Without this case a channel with no bits would read 0, making the pixel transparent.
    if (field.bits == 0) {
        return 255;
    }
    const std::uint32_t value = (pixel >> field.shift) & ((std::uint32_t{1} << field.bits) - 1);
    if (field.bits == 8) {
        return static_cast<std::uint8_t>(value);
    }
    // A narrow field fills the top bits and leaves zeros below, so the largest 6-bit value, 63,
    // becomes 252 and not 255.
    return static_cast<std::uint8_t>(value << (8 - field.bits));
}

void exchangeRedBlue(std::uint8_t* data, std::size_t pixelCount, std::size_t bytesPerPixel) {
    for (std::size_t i = 0; i < pixelCount; ++i) {
        std::uint8_t* pixel = data + i * bytesPerPixel;
        std::swap(pixel[0], pixel[2]);
    }
}

std::span<const MessageEntry> messageTable() {
    return MESSAGES;
}

const char* messageText(Message message) {
    return entryOf(message).text;
}

bool takesSystemReason(Message message) {
    return entryOf(message).systemReason;
}

std::string composeMessage(Message message, int errorNumber) {
    std::string text = messageText(message);
    // An error number passed with a message whose flag is false is ignored.
    if (takesSystemReason(message) && errorNumber != 0) {
        // SaveOpenFailed ends in a full stop, so its reason follows a space; SaveWriteFailed does
        // not and gets a colon, as in "Failed to write the output file: No space left on device."
        text += text.ends_with('.') ? " " : ": ";
        text += std::strerror(errorNumber);
        text += '.';
    }
    return text;
}

}  // namespace bmp::detail
