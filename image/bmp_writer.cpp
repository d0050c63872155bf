// BmpImage::save: the BMP writer. The whole file is assembled in memory and handed to the
// project's one file writer (file/safe_file.h) in one call, which replaces a regular file only
// once the new one is whole.
#include <cstring>
#include <new>

#include "file/safe_file.h"
#include "image/bmp_detail.h"
#include "image/bmp_image.h"
#include "image/pixel_helpers.h"

using bmp::detail::composeMessage;
using bmp::detail::Message;
using bmp::detail::Outcome;

namespace {

// 72 / 0.0254 is 2834.6, rounded up to a whole number of pixels.
constexpr std::int32_t PIXELS_PER_METRE = 2835;  // 72 dots per inch

// Stores the low byte first whatever the host's byte order, dropping bits above the sixteenth:
// 2835, 0x0B13, becomes 13 0B. Writing byte by byte also lets a field start at an address that
// isn't aligned.
void putLe16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putLe32(std::uint8_t* at, std::uint32_t value) {
    putLe16(at, value & 0xFFFF);
    putLe16(at + 2, value >> 16);
}

// The writer's failure in the words of the BMP module's message table.
Outcome outcomeOf(const safe_file::Result& result) {
    using safe_file::Failure;
    // The system error number goes along only for open, write, close and replace failures; the
    // other outcomes carry 0.
    switch (result.failure) {
        case Failure::None:
            return {Message::NoError, 0};
        case Failure::Open:
            return {Message::SaveOpenFailed, result.errorNumber};
        case Failure::LinkRefused:
            return {Message::SaveLinkRefused, 0};
        case Failure::NoReader:
            return {Message::SaveNoReader, 0};
        case Failure::Write:
            return {Message::SaveWriteFailed, result.errorNumber};
        case Failure::Stalled:
            return {Message::SaveWriteStalled, 0};
        case Failure::Close:
            return {Message::SaveCloseFailed, result.errorNumber};
        case Failure::Replace:
            return {Message::SaveReplaceFailed, result.errorNumber};
    }
    // Reached only if failure holds a value with no case above. It counts as a failed write, so an
    // unknown outcome can't pass for success.
    return {Message::SaveWriteFailed, result.errorNumber};
}

// Everything of save but the message: checks, assembly of the file, the write.
Outcome writeBmp(const char* fileName, std::int32_t width, std::int32_t height,
                 std::int32_t channelCount, const std::uint8_t* data) {
    namespace detail = bmp::detail;
    if (fileName == nullptr || data == nullptr) {
        return {Message::SaveNullArgument, 0};
    }
    // With several bad arguments the first check decides the message: width -5 with 7 channels
    // reports the channel count.
    if (width == 0 || height == 0) {
        return {Message::SaveZeroSize, 0};
    }
    if (channelCount < 1 || channelCount > 4) {
        return {Message::SaveChannelCount, 0};
    }
    if (width < 0) {
        return {Message::SaveNegativeWidth, 0};
    }
    // Widened before the sign changes, since -2147483648 has no positive counterpart in 32 bits.
    const std::int64_t rowCount = height < 0 ? -std::int64_t{height} : std::int64_t{height};
    const std::int64_t offBits =
        detail::HEADER_BYTES + (channelCount == 1 ? detail::GREY_TABLE_BYTES : 0);
    detail::RowLayout layout{};
    // The limit is what the headers and palette leave of MAX_FILE_BYTES, so that adding offBits
    // back below stays within it.
    if (!detail::computeRowLayout(width, rowCount, 8 * std::int64_t{channelCount},
                                  detail::MAX_FILE_BYTES - offBits, layout)) {
        return {Message::SaveTooLarge, 0};
    }

    const auto fileBytes = static_cast<std::size_t>(offBits + layout.paddedBytes);
    // The buffer isn't zeroed, so every byte of it has to be written before it goes to the file
    // writer.
    std::unique_ptr<std::uint8_t[]> file(new (std::nothrow) std::uint8_t[fileBytes]);
    if (!file) {
        return {Message::OutOfMemory, 0};
    }
    std::uint8_t* header = file.get();
    header[0] = 'B';
    header[1] = 'M';
    putLe32(header + 2, static_cast<std::uint32_t>(fileBytes));
    putLe16(header + 6, 0);
    putLe16(header + 8, 0);
    putLe32(header + 10, static_cast<std::uint32_t>(offBits));
    // The info header's own size: it starts at offset 14 and its last field ends at 54.
    putLe32(header + 14, 40);
    putLe32(header + 18, static_cast<std::uint32_t>(width));
    // The sign is kept as two's complement and tells readers the row order: -2 is stored as FE FF
    // FF FF, a top-down image of two rows.
    putLe32(header + 22, static_cast<std::uint32_t>(height));
    putLe16(header + 26, 1);
    putLe16(header + 28, static_cast<std::uint32_t>(8 * channelCount));
    putLe32(header + 30, 0);  // BI_RGB
    putLe32(header + 34, static_cast<std::uint32_t>(layout.paddedBytes));
    putLe32(header + 38, PIXELS_PER_METRE);
    putLe32(header + 42, PIXELS_PER_METRE);
    putLe32(header + 46, channelCount == 1 ? 256 : 0);
    putLe32(header + 50, 0);
    if (channelCount == 1) {
        fillGreyPalette(header + detail::HEADER_BYTES,
                        static_cast<std::int32_t>(detail::GREY_TABLE_BYTES));
    }

    // Rows go in the caller's order; only the byte order within a pixel changes.
    const auto rowBytes = static_cast<std::size_t>(layout.rowBytes);
    const auto padding = static_cast<std::size_t>(layout.padding);
    std::uint8_t* row = file.get() + offBits;
    for (std::int64_t i = 0; i < rowCount; ++i) {
        // The caller's rows are packed without padding, while those in the file are padded to a
        // multiple of 4 bytes. For 5 RGB pixels, data advances by 15 bytes and row by 16.
        std::memcpy(row, data + static_cast<std::size_t>(i) * rowBytes, rowBytes);
        if (channelCount >= 3) {
            // Works on the copied row, which leaves the caller's data as it was.
            detail::exchangeRedBlue(row, static_cast<std::size_t>(width),
                                    static_cast<std::size_t>(channelCount));
        }
        // Without this, leftover heap contents would end up in the file.
        std::memset(row + rowBytes, 0, padding);
        row += rowBytes + padding;
    }

    return outcomeOf(safe_file::writeFile(fileName, file.get(), fileBytes));
}

}  // namespace

bool BmpImage::save(const char* fileName, std::int32_t imageWidth, std::int32_t imageHeight,
                    std::int32_t channelCount, const std::uint8_t* data) {
    const Outcome outcome = writeBmp(fileName, imageWidth, imageHeight, channelCount, data);
    // Set on success too, so a message from an earlier failure doesn't linger.
    errorMessage = composeMessage(outcome.message, outcome.errorNumber);
    return outcome.message == Message::NoError;
}
