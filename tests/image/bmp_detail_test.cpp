// Proves the module's one place of size arithmetic (64-bit, exact at its caps, refusing what
// overflows) and its message table (the fixed texts exactly, every text distinct).
#include "image/bmp_detail.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using bmp::detail::computeRowLayout;
using bmp::detail::Message;
using bmp::detail::RowLayout;

struct LayoutCase {
    const char* name;
    std::int64_t width, rows, bits, maxBytes;
    std::int64_t rowBytes, padding, dataBytes, paddedBytes, usedBytes;
};

TEST(RowLayout, ComputesPaddedSizes) {
    const LayoutCase cases[] = {
        {"24-bit rows padded by 3", 3, 2, 24, 1000, 9, 3, 18, 24, 21},
        {"32-bit screenshot", 512, 512, 32, INT64_C(1) << 30, 2048, 0, 1048576, 1048576, 1048576},
        {"8-bit odd width", 3, 1, 8, 1000, 3, 1, 3, 4, 3},
        {"16-bit", 3, 3, 16, 1000, 6, 2, 18, 24, 22},
        {"zero rows", 5, 0, 24, 1000, 15, 1, 0, 0, 0},
        {"zero width", 0, 7, 32, 1000, 0, 0, 0, 0, 0},
        {"exactly at the cap", 4, 4, 8, 16, 4, 0, 16, 16, 16},
        {"65535 square, 8 bits", 65535, 65535, 8, INT64_C(1) << 33, 65535, 1, 4294836225,
         4294901760, 4294901759},
    };
    for (const LayoutCase& c : cases) {
        RowLayout layout{};
        ASSERT_TRUE(computeRowLayout(c.width, c.rows, c.bits, c.maxBytes, layout)) << c.name;
        EXPECT_EQ(layout.rowBytes, c.rowBytes) << c.name;
        EXPECT_EQ(layout.padding, c.padding) << c.name;
        EXPECT_EQ(layout.rowCount, c.rows) << c.name;
        EXPECT_EQ(layout.dataBytes, c.dataBytes) << c.name;
        EXPECT_EQ(layout.paddedBytes, c.paddedBytes) << c.name;
        EXPECT_EQ(layout.usedBytes, c.usedBytes) << c.name;
    }
}

TEST(RowLayout, RefusesNegativeAndOversizedValuesWithoutOverflow) {
    struct Refused {
        const char* name;
        std::int64_t width, rows, bits, maxBytes;
    };
    const Refused cases[] = {
        {"one byte over the cap", 4, 4, 8, 15},
        {"one row over the cap", 17, 1, 8, 16},  // padded to 20
        {"negative width", -1, 1, 8, 100},
        {"negative rows", 1, -1, 8, 100},
        {"zero bits", 1, 1, 0, 100},
        {"negative bits", 1, 1, -8, 100},
        {"32-bit extremes", INT32_MAX, INT32_MAX, 32, INT64_C(0xFFFFFFFF)},
        {"rows past 32 bits", 1, INT64_C(1) << 40, 8, INT64_MAX},
        {"width past 32 bits", INT64_C(1) << 40, 1, 8, INT64_MAX},
        {"bits past 16 bits", 1, 1, INT64_C(1) << 20, INT64_MAX},
        {"largest factors still refused", INT64_C(1) << 32, INT64_C(1) << 32, INT64_C(1) << 16,
         INT64_MAX},
        {"negative cap", 0, 0, 8, -1},
    };
    for (const Refused& c : cases) {
        RowLayout layout{};
        EXPECT_FALSE(computeRowLayout(c.width, c.rows, c.bits, c.maxBytes, layout)) << c.name;
    }
}

TEST(Messages, KeepTheProgramsFixedTextsExactly) {
    const std::pair<Message, const char*> fixed[] = {
        {Message::NoError, "No error."},
        {Message::SaveNullArgument, "File name is not specified (NULL pointer)."},
        {Message::SaveZeroSize, "Zero width or height."},
        {Message::SaveOpenFailed, "Failed to open an optput file."},
        {Message::ReadNullName, "File name is not defined (NULL pointer)."},
        {Message::ReadOpenFailed, "Failed to open a BMP file to read."},
        {Message::BadMagic, "Magic ID is invalid."},
        {Message::UnsupportedFormat, "Unsupported format."},
        {Message::BadBitfields, "Unsupported BI_BITFILEDS mode."},
        {Message::BadCompression, "Unsupported compression mode."},
    };
    for (const auto& [message, text] : fixed) {
        EXPECT_STREQ(bmp::detail::messageText(message), text);
        // The open failure alone gives the system's reason after its fixed text.
        EXPECT_EQ(bmp::detail::takesSystemReason(message), message == Message::SaveOpenFailed)
            << text;
    }
}

TEST(Messages, EveryTextIsDistinctAndSystemFailuresCarryTheReason) {
    std::set<std::string> seen;
    for (const bmp::detail::MessageEntry& entry : bmp::detail::messageTable()) {
        const Message message = entry.message;
        const std::string text = bmp::detail::messageText(message);
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(seen.insert(text).second) << "repeated: " << text;
        const std::string composed = bmp::detail::composeMessage(message, ENOSPC);
        if (bmp::detail::takesSystemReason(message)) {
            const char* separator = text.ends_with('.') ? " " : ": ";
            EXPECT_EQ(composed, text + separator + std::strerror(ENOSPC) + ".");
            EXPECT_EQ(bmp::detail::composeMessage(message, 0), text) << "no reason, no suffix";
        } else {
            EXPECT_EQ(composed, text);
        }
    }
    EXPECT_TRUE(bmp::detail::takesSystemReason(Message::SaveWriteFailed));
    EXPECT_TRUE(bmp::detail::takesSystemReason(Message::SaveCloseFailed));
}

}  // namespace
