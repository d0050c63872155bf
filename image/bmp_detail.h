// Internals of the BMP module that its tests look at: the size caps, the one checked place for
// size arithmetic, and the table of outcome messages. Not for other subsystems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace bmp::detail {

// The reader refuses files wider or taller than this; no real picture comes near it.
inline constexpr std::int64_t MAX_DIMENSION = 65535;

// The most pixel bytes a file may make the reader allocate for one buffer. The fuzz build sets
// a smaller cap, so that the fuzzer spends its time parsing rather than zeroing gigabytes.
#ifndef READBACK_BMP_MAX_PIXEL_BYTES
#define READBACK_BMP_MAX_PIXEL_BYTES (std::int64_t{1} << 30)
#endif
inline constexpr std::int64_t MAX_PIXEL_BYTES = READBACK_BMP_MAX_PIXEL_BYTES;

// bfSize and biSizeImage are unsigned 32-bit fields: the writer refuses any larger file.
inline constexpr std::int64_t MAX_FILE_BYTES = 0xFFFFFFFF;

inline constexpr std::int64_t FILE_HEADER_BYTES = 14;   // BITMAPFILEHEADER
inline constexpr std::int64_t HEADER_BYTES = 54;        // BITMAPFILEHEADER + BITMAPINFOHEADER
inline constexpr std::int64_t GREY_TABLE_BYTES = 1024;  // 256 entries of B, G, R, 0
inline constexpr std::int64_t MASKS_END = 70;           // four BI_BITFIELDS masks at 54..69
inline constexpr std::int64_t MIN_INFO_BYTES = 40;      // BITMAPINFOHEADER; smaller ones differ
inline constexpr std::int64_t V2_INFO_BYTES = 52;       // holds the red, green and blue masks
inline constexpr std::int64_t V3_INFO_BYTES = 56;       // and the alpha mask (so do V4 and V5)

struct RowLayout {
    std::int64_t rowBytes;  // pixel bytes of one row: width x bits / 8, truncated
    std::int64_t padding;   // 0 to 3 zero bytes that bring a stored row to a multiple of 4
    std::int64_t rowCount;
    std::int64_t dataBytes;    // rowBytes x rowCount: the image without padding
    std::int64_t paddedBytes;  // (rowBytes + padding) x rowCount: the image as stored
    std::int64_t usedBytes;    // stored bytes a reader needs: the last row's padding may be absent
};

// The one place where widths, row counts and bit counts from a file or a caller are multiplied,
// in 64 bits. False when an argument is negative, bitsPerPixel is not positive, or a size would
// exceed maxBytes; layout is then unspecified.
bool computeRowLayout(std::int64_t width, std::int64_t rowCount, std::int64_t bitsPerPixel,
                      std::int64_t maxBytes, RowLayout& layout);

// The longest BI_RLE8 stream the reader takes from a file for an image of paddedBytes stored
// pixels (rows padded to four, as some encoders write them) in rowCount rows: every stored pixel
// as its own two-byte run plus an end-of-line code and some slack per row and the end-of-bitmap
// code, which is more than any encoder writes. It is what keeps a tiny image in a huge file from
// a huge allocation; the rest of the file is never used.
std::int64_t rle8StreamLimit(std::int64_t paddedBytes, std::int64_t rowCount);

// How expandRle8Rows stopped.
enum class Rle8Stop {
    EndOfBitmap,  // the end-of-bitmap code
    PastLastRow,  // an end-of-line or a delta moved below the last row: nothing more can land
    StreamEnded,  // the stream ran out, possibly inside a code
};

// Expands a BI_RLE8 stream into `rows` rows of `width` bytes, in the stream's row order, the way
// the BMP format places pixels: end-of-line goes to the start of the next row, a delta moves dx
// pixels right and dy rows on, and the part of a run or an absolute run past the end of its row
// is dropped (not wrapped onto the next row); so is everything after a delta past the right
// edge until the next end-of-line. Bytes that no code writes keep their start value. Never reads
// past sourceLength bytes nor writes outside the width x rows bytes of target.
Rle8Stop expandRle8Rows(const std::uint8_t* source, std::int64_t sourceLength, std::uint8_t* target,
                        std::int64_t width, std::int64_t rows);

// Where one channel lies in a little-endian 32-bit pixel: its lowest bit and its width.
// A width of 0 means the channel has no bits: an opaque alpha.
struct ChannelField {
    int shift;
    int bits;
};

struct ChannelFields {
    ChannelField red;
    ChannelField green;
    ChannelField blue;
    ChannelField alpha;
};

// The 32-bit BI_BITFIELDS layouts the reader decodes, as ImageMagick does: red, green and blue
// each a contiguous mask of 1 to 8 bits at any shift (green 0x00000FF0, say), and the alpha
// mask 0 or such a mask, no two overlapping. Without an alpha mask, alpha is the byte left over
// when red, green and blue are whole bytes, as a 32-bit BI_RGB pixel's fourth byte is, and
// opaque otherwise. False for any other set of masks; fields is then unspecified.
bool bitfieldChannels(std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask,
                      std::uint32_t alphaMask, ChannelFields& fields);

// The 8-bit value of a channel read from a pixel: 8 bits as they stand, fewer in the top bits
// (31 of 5 bits reads 248), as ImageMagick places a field in its 16-bit value; no bits at all
// read 255.
std::uint8_t channelValue(std::uint32_t pixel, ChannelField field);

// Exchanges the first and third byte of each of pixelCount pixels of bytesPerPixel (3 or more)
// bytes; the unchecked core of swapRedBlue, for sizes past 32 bits.
void exchangeRedBlue(std::uint8_t* data, std::size_t pixelCount, std::size_t bytesPerPixel);

// Every outcome of read and save. The texts of the first block are the program's own fixed
// wording, misspellings included; the rest name the refusals added for hostile files and
// failing disks.
enum class Message {
    NoError,
    // save
    SaveNullArgument,
    SaveZeroSize,
    SaveOpenFailed,
    // read
    ReadNullName,
    ReadOpenFailed,
    BadMagic,
    UnsupportedFormat,
    BadBitfields,
    BadCompression,
    // save, added
    SaveChannelCount,
    SaveNegativeWidth,
    SaveTooLarge,
    SaveWriteFailed,
    SaveCloseFailed,
    SaveReplaceFailed,
    SaveLinkRefused,
    SaveNoReader,
    SaveWriteStalled,
    // read, added
    ReadFailed,
    ShortHeader,
    UnsupportedBitCount,
    Rle8BitCount,
    ReadNegativeWidth,
    ReadTooLarge,
    OffsetPastEnd,
    ShortPixelData,
    Rle8TooLong,
    HeaderTooSmall,
    BitfieldsHeaderSize,
    Bitfields32Layout,
    ReadZeroSize,
    OffsetInHeaders,
    Rle8Truncated,
    // both
    OutOfMemory,  // the last: the table's completeness is checked against it
};

// What a read, a save or a file operation came to: a message of the table, and for the system
// failures the reason as an errno value (Windows' error codes are turned into the nearest one),
// which composeMessage turns into words.
struct Outcome {
    Message message;
    int errorNumber;
};

struct MessageEntry {
    Message message;
    const char* text;
    bool systemReason;  // the operating system's reason follows the fixed text
};

// Every message in the order of the enumeration; the compiler checks that none is missing.
std::span<const MessageEntry> messageTable();

// The fixed text of a message.
const char* messageText(Message message);

// True for the messages that carry the operating system's reason after the fixed text.
bool takesSystemReason(Message message);

// The text as errorMessage holds it: the fixed text, and for the system failures the reason of
// errorNumber followed by a full stop, after ": " or, where the fixed text is a whole sentence,
// after a space. Without an errorNumber (0) the fixed text stands alone.
std::string composeMessage(Message message, int errorNumber = 0);

}  // namespace bmp::detail
