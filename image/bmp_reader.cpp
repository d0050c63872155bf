// BmpImage::read: the BMP reader, the program's only parser of files from outside. Every value
// the file chooses is checked before it sizes a buffer or positions a read, and nothing the file
// does not contain is used: a header that is too short, an offset past the end or into the
// headers, pixel data shorter than its rows and a BI_RLE8 stream cut short are all refused
// rather than filled in. The one exception is the format's own: pixels that no BI_RLE8 code
// writes (skipped by a delta, or after an early end-of-bitmap code) are 0. Its file calls go
// through file/random_access_file.h.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "file/random_access_file.h"
#include "image/bmp_detail.h"
#include "image/bmp_image.h"
#include "image/pixel_helpers.h"

using bmp::detail::composeMessage;
using bmp::detail::Message;
using bmp::detail::Outcome;

namespace {

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr int MAX_MASK_BITS = 8;

std::uint32_t le16(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8;
}

std::uint32_t le32(const std::uint8_t* at) {
    return le16(at) | le16(at + 2) << 16;
}

struct Loaded {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitCount = 0;
    std::int32_t dataSize = 0;
    std::unique_ptr<std::uint8_t[]> rawPixels;
    std::unique_ptr<std::uint8_t[]> pixels;
};

std::unique_ptr<std::uint8_t[]> allocate(std::int64_t size) {
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow)
                                               std::uint8_t[static_cast<std::size_t>(size)]);
}

std::unique_ptr<std::uint8_t[]> allocateZeroed(std::int64_t size) {
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow)
                                               std::uint8_t[static_cast<std::size_t>(size)]());
}

// Fills pixels with red, green, blue and alpha taken from the fields of each raw pixel.
void pickChannels(const std::uint8_t* raw, std::uint8_t* pixels, std::int64_t pixelCount,
                  const bmp::detail::ChannelFields& fields) {
    for (std::int64_t i = 0; i < pixelCount; ++i) {
        const std::uint32_t pixel = le32(raw + 4 * i);
        std::uint8_t* to = pixels + 4 * i;
        to[0] = bmp::detail::channelValue(pixel, fields.red);
        to[1] = bmp::detail::channelValue(pixel, fields.green);
        to[2] = bmp::detail::channelValue(pixel, fields.blue);
        to[3] = bmp::detail::channelValue(pixel, fields.alpha);
    }
}

Outcome load(const char* fileName, Loaded& image) {
    namespace detail = bmp::detail;
    if (fileName == nullptr) {
        return {Message::ReadNullName, 0};
    }
    RandomAccessFile file;
    if (!file.open(fileName)) {
        return {Message::ReadOpenFailed, 0};
    }
    const std::int64_t fileLength = file.length();

    std::uint8_t header[detail::MASKS_END] = {};
    const std::int64_t headerLength = file.readAt(0, header, detail::MASKS_END);
    if (headerLength < 0) {
        return {Message::ReadFailed, errno};
    }
    if (headerLength < 2 || header[0] != 'B' || header[1] != 'M') {
        return {Message::BadMagic, 0};
    }
    if (headerLength < detail::HEADER_BYTES) {
        return {Message::ShortHeader, 0};
    }
    const std::uint32_t offBits = le32(header + 10);
    const std::uint32_t infoSize = le32(header + 14);
    const auto biWidth = static_cast<std::int32_t>(le32(header + 18));
    const auto biHeight = static_cast<std::int32_t>(le32(header + 22));
    const auto biBitCount = static_cast<std::int16_t>(le16(header + 28));
    const std::uint32_t compression = le32(header + 30);

    // Smaller headers (OS/2's 12-byte one) put other fields at these offsets.
    if (infoSize < detail::MIN_INFO_BYTES) {
        return {Message::HeaderTooSmall, 0};
    }
    if (biBitCount < 8) {
        return {Message::UnsupportedFormat, 0};
    }
    // Where the pixels may start at the earliest: after the headers and any masks they need.
    std::int64_t headersEnd = detail::FILE_HEADER_BYTES + std::int64_t{infoSize};
    std::uint32_t masks[4] = {};  // red, green, blue, alpha; 0 where the file has none
    if (compression == BI_BITFIELDS) {
        // A 40-byte header is followed by three masks; the V2 header holds three, the V3, V4
        // and V5 headers four, at the same offsets. Nothing else holds an alpha mask.
        if (infoSize > detail::MIN_INFO_BYTES && infoSize < detail::V2_INFO_BYTES) {
            return {Message::BitfieldsHeaderSize, 0};
        }
        const int maskCount = infoSize >= detail::V3_INFO_BYTES ? 4 : 3;
        if (headerLength < detail::HEADER_BYTES + 4 * maskCount) {
            return {Message::ShortHeader, 0};
        }
        if (infoSize == detail::MIN_INFO_BYTES) {
            headersEnd += 4 * maskCount;
        }
        for (int i = 0; i < maskCount; ++i) {
            masks[i] = le32(header + detail::HEADER_BYTES + 4 * i);
            if (std::popcount(masks[i]) > MAX_MASK_BITS) {
                return {Message::BadBitfields, 0};
            }
        }
    } else if (compression != BI_RGB && compression != BI_RLE8) {
        return {Message::BadCompression, 0};
    }
    // After the refusals every reader makes, in their order: the bit counts we cannot lay out.
    if (biBitCount != 8 && biBitCount != 16 && biBitCount != 24 && biBitCount != 32) {
        return {Message::UnsupportedBitCount, 0};
    }
    if (compression == BI_RLE8 && biBitCount != 8) {
        return {Message::Rle8BitCount, 0};
    }
    // Where each channel of a 32-bit pixel lies; BI_RGB's blue, green, red, alpha bytes unless
    // the masks say otherwise.
    detail::ChannelFields channels = {{16, 8}, {8, 8}, {0, 8}, {24, 8}};
    if (compression == BI_BITFIELDS && biBitCount == 32 &&
        !detail::bitfieldChannels(masks[0], masks[1], masks[2], masks[3], channels)) {
        return {Message::Bitfields32Layout, 0};
    }
    if (biWidth < 0) {
        return {Message::ReadNegativeWidth, 0};
    }
    if (biWidth == 0 || biHeight == 0) {
        return {Message::ReadZeroSize, 0};
    }
    const std::int64_t rowCount = biHeight < 0 ? -std::int64_t{biHeight} : std::int64_t{biHeight};
    detail::RowLayout layout{};
    if (biWidth > detail::MAX_DIMENSION || rowCount > detail::MAX_DIMENSION ||
        !detail::computeRowLayout(biWidth, rowCount, biBitCount, detail::MAX_PIXEL_BYTES, layout)) {
        return {Message::ReadTooLarge, 0};
    }
    if (offBits > fileLength) {
        return {Message::OffsetPastEnd, 0};
    }
    if (offBits < headersEnd) {
        return {Message::OffsetInHeaders, 0};
    }
    const std::int64_t storedBytes = fileLength - offBits;
    const bool rle = compression == BI_RLE8;
    if (!rle && storedBytes < layout.usedBytes) {
        return {Message::ShortPixelData, 0};
    }

    // rawPixels first holds the stored rows, padding still in them. RLE8 output starts zeroed,
    // since a stream may end its bitmap early and leave the rest of the image unwritten.
    std::unique_ptr<std::uint8_t[]> raw =
        rle ? allocateZeroed(layout.dataBytes) : allocate(layout.usedBytes);
    std::unique_ptr<std::uint8_t[]> pixels = allocate(layout.dataBytes);
    if (!raw || !pixels) {
        return {Message::OutOfMemory, 0};
    }
    if (rle) {
        const std::int64_t streamBytes =
            std::min({storedBytes, detail::rle8StreamLimit(layout.paddedBytes, rowCount),
                      std::int64_t{INT32_MAX}});
        std::unique_ptr<std::uint8_t[]> stream = allocate(streamBytes);
        if (!stream) {
            return {Message::OutOfMemory, 0};
        }
        const std::int64_t got = file.readAt(offBits, stream.get(), streamBytes);
        if (got < 0) {
            return {Message::ReadFailed, errno};
        }
        // An end-of-bitmap code that comes early leaves the rest of the image at 0, as other
        // readers do. A stream that is still going where the limit cut it is no encoding of
        // this image; one that runs out before its end-of-bitmap code (or an end of line or a
        // delta past the last row) is cut short, and what is missing is not made up.
        const detail::Rle8Stop stop =
            detail::expandRle8Rows(stream.get(), got, raw.get(), biWidth, rowCount);
        if (stop == detail::Rle8Stop::StreamEnded) {
            return {got == streamBytes && streamBytes < storedBytes ? Message::Rle8TooLong
                                                                    : Message::Rle8Truncated,
                    0};
        }
    } else {
        const std::int64_t got = file.readAt(offBits, raw.get(), layout.usedBytes);
        if (got < 0) {
            return {Message::ReadFailed, errno};
        }
        if (got < layout.usedBytes) {
            return {Message::ShortPixelData, 0};  // the file shrank since it was measured
        }
        const auto rowBytes = static_cast<std::size_t>(layout.rowBytes);
        const auto stride = rowBytes + static_cast<std::size_t>(layout.padding);
        if (layout.padding > 0) {
            for (std::int64_t i = 1; i < rowCount; ++i) {
                const auto row = static_cast<std::size_t>(i);
                std::memmove(raw.get() + row * rowBytes, raw.get() + row * stride, rowBytes);
            }
        }
    }

    const std::int32_t bytesPerPixel = biBitCount / 8;
    if (biHeight > 0) {
        flipRows(raw.get(), biWidth, biHeight, bytesPerPixel);
    }
    const auto dataSize = static_cast<std::int32_t>(layout.dataBytes);
    const bool bgra = channels.red.shift == 16 && channels.green.shift == 8 &&
                      channels.blue.shift == 0 && channels.red.bits == 8 &&
                      channels.green.bits == 8 && channels.blue.bits == 8 &&
                      channels.alpha.shift == 24 && channels.alpha.bits == 8;
    if (biBitCount == 32 && !bgra) {
        pickChannels(raw.get(), pixels.get(), layout.dataBytes / 4, channels);
    } else {
        std::memcpy(pixels.get(), raw.get(), static_cast<std::size_t>(dataSize));
        if (biBitCount >= 24) {
            swapRedBlue(pixels.get(), dataSize, bytesPerPixel);
        }
    }

    image.width = biWidth;
    image.height = static_cast<std::int32_t>(rowCount);
    image.bitCount = biBitCount;
    image.dataSize = dataSize;
    image.rawPixels = std::move(raw);
    image.pixels = std::move(pixels);
    return {Message::NoError, 0};
}

}  // namespace

bool BmpImage::read(const char* fileName) {
    reset();
    Loaded image;
    const Outcome outcome = load(fileName, image);
    if (outcome.message != Message::NoError) {
        errorMessage = composeMessage(outcome.message, outcome.errorNumber);
        return false;
    }
    width = image.width;
    height = image.height;
    bitCount = image.bitCount;
    dataSize = image.dataSize;
    rawPixels = std::move(image.rawPixels);
    pixels = std::move(image.pixels);
    return true;
}
