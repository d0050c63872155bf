#include "image/bmp_detail.h"

#include <cstring>
#include <iterator>
#include <utility>

namespace bmp::detail {

namespace {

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
    {Message::DamagedRle8, "BI_RLE8 data is damaged or ends before its end-of-bitmap code.", false},
    {Message::OutOfMemory, "Not enough memory for the image.", false},
};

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
    if (width < 0 || rowCount < 0 || bitsPerPixel <= 0 || maxBytes < 0 || width > MAX_FACTOR ||
        rowCount > MAX_FACTOR || bitsPerPixel > MAX_BITS) {
        return false;
    }
    const std::int64_t rowBytes = width * bitsPerPixel / 8;
    const std::int64_t padding = (4 - rowBytes % 4) % 4;
    const std::int64_t stride = rowBytes + padding;
    if (stride > maxBytes || (rowCount > 0 && stride > maxBytes / rowCount)) {
        return false;
    }
    layout.rowBytes = rowBytes;
    layout.padding = padding;
    layout.rowCount = rowCount;
    layout.dataBytes = rowBytes * rowCount;
    layout.paddedBytes = stride * rowCount;
    layout.usedBytes = rowCount > 0 ? layout.paddedBytes - padding : 0;
    return true;
}

std::int64_t rle8StreamLimit(std::int64_t dataBytes, std::int64_t rowCount) {
    return 2 * dataBytes + 4 * rowCount + 2;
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
    if (takesSystemReason(message) && errorNumber != 0) {
        text += text.ends_with('.') ? " " : ": ";
        text += std::strerror(errorNumber);
        text += '.';
    }
    return text;
}

}  // namespace bmp::detail
