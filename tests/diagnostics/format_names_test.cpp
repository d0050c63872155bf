// Proves the diagnostics' text tables without a context: every internal format the report
// names, the hex text of unknown formats, and the verdict line of every framebuffer status.
#include <gtest/gtest.h>

#include "diagnostics/framebuffer_check.h"
#include "diagnostics/framebuffer_report.h"
#include "glext/gl_api.h"

TEST(InternalFormatName, NamesEveryFormatOfTheTableByItsGlName) {
// The # operator turns the argument into text before macro expansion, so FORMAT(GL_RGBA) gives the
// number of GL_RGBA paired with the text "GL_RGBA". Each expected name therefore comes from the
// same token as its value and cannot drift from it.
#define FORMAT(value) \
    { value, #value }
    const std::pair<std::uint32_t, const char*> formats[] = {
        FORMAT(GL_STENCIL_INDEX),
        FORMAT(GL_DEPTH_COMPONENT),
        FORMAT(GL_ALPHA),
        FORMAT(GL_RGB),
        FORMAT(GL_RGBA),
        FORMAT(GL_LUMINANCE),
        FORMAT(GL_LUMINANCE_ALPHA),
        FORMAT(GL_R3_G3_B2),
        FORMAT(GL_ALPHA4),
        FORMAT(GL_ALPHA8),
        FORMAT(GL_ALPHA12),
        FORMAT(GL_ALPHA16),
        FORMAT(GL_LUMINANCE4),
        FORMAT(GL_LUMINANCE8),
        FORMAT(GL_LUMINANCE12),
        FORMAT(GL_LUMINANCE16),
        FORMAT(GL_LUMINANCE4_ALPHA4),
        FORMAT(GL_LUMINANCE6_ALPHA2),
        FORMAT(GL_LUMINANCE8_ALPHA8),
        FORMAT(GL_LUMINANCE12_ALPHA4),
        FORMAT(GL_LUMINANCE12_ALPHA12),
        FORMAT(GL_LUMINANCE16_ALPHA16),
        FORMAT(GL_INTENSITY),
        FORMAT(GL_INTENSITY4),
        FORMAT(GL_INTENSITY8),
        FORMAT(GL_INTENSITY12),
        FORMAT(GL_INTENSITY16),
        FORMAT(GL_RGB4),
        FORMAT(GL_RGB5),
        FORMAT(GL_RGB8),
        FORMAT(GL_RGB10),
        FORMAT(GL_RGB12),
        FORMAT(GL_RGB16),
        FORMAT(GL_RGBA2),
        FORMAT(GL_RGBA4),
        FORMAT(GL_RGB5_A1),
        FORMAT(GL_RGBA8),
        FORMAT(GL_RGB10_A2),
        FORMAT(GL_RGBA12),
        FORMAT(GL_RGBA16),
        FORMAT(GL_DEPTH_COMPONENT16),
        FORMAT(GL_DEPTH_COMPONENT24),
        FORMAT(GL_DEPTH_COMPONENT32),
        FORMAT(GL_DEPTH_STENCIL),
        FORMAT(GL_RGBA32F),
        FORMAT(GL_RGB32F),
        FORMAT(GL_RGBA16F),
        FORMAT(GL_RGB16F),
        FORMAT(GL_DEPTH24_STENCIL8),
    };
#undef FORMAT
    // The array takes its length from its rows, so a row lost by accident fails here. Adding or
    // removing a format means changing this number too.
    ASSERT_EQ(std::size(formats), 49u);
    for (const auto& [value, name] : formats) {
        // The value is streamed in hex, so a failure shows it in the form GL headers use.
        EXPECT_EQ(internalFormatName(value), name) << std::hex << value;
    }
}

// The digits are lower case and not padded: 0x804E ends in "0x804e" and 0 gives "0x0". The largest
// value, 0xFFFFFFFF, must print as eight f digits, so it has to be treated as unsigned.
TEST(InternalFormatName, UnknownValuesPrintInLowerCaseHex) {
    const std::pair<std::uint32_t, const char*> unknown[] = {
        {0x1903, "Unknown Format(0x1903)"},  // GL_RED
        {0x804E, "Unknown Format(0x804e)"},  // between GL_INTENSITY16 and GL_RGB4
        {0x8229, "Unknown Format(0x8229)"},  // GL_R8
        {0x0, "Unknown Format(0x0)"},       {0xFFFFFFFF, "Unknown Format(0xffffffff)"},
    };
    for (const auto& [value, text] : unknown) {
        EXPECT_EQ(internalFormatName(value), text);
    }
}

TEST(FramebufferStatusMessage, EveryStatusHasItsLine) {
    // The statuses are plain numbers, so the gaps are easy to see: 0x8CD8 to 0x8CDA lie between
    // the handled 0x8CD7 and 0x8CDB. The 0 row matters because glCheckFramebufferStatus returns 0
    // when the call itself fails, and that must read as an error. Complete is the one line without
    // the [ERROR] prefix.
    const std::pair<std::uint32_t, const char*> statuses[] = {
        {0x8CD5, "Framebuffer complete."},
        {0x8CD6, "[ERROR] Framebuffer incomplete: Attachment is NOT complete."},
        {0x8CD7, "[ERROR] Framebuffer incomplete: No image is attached to FBO."},
        {0x8CDB, "[ERROR] Framebuffer incomplete: Draw buffer."},
        {0x8CDC, "[ERROR] Framebuffer incomplete: Read buffer."},
        {0x8CDD, "[ERROR] Framebuffer incomplete: Unsupported by FBO implementation."},
        {0x8D56, "[ERROR] Framebuffer incomplete: Multisample."},
        // Values between handled ones, and those the table does not know, share one line.
        {0x8CD8, "[ERROR] Framebuffer incomplete: Unknown error."},
        {0x8CD9, "[ERROR] Framebuffer incomplete: Unknown error."},
        {0x8CDA, "[ERROR] Framebuffer incomplete: Unknown error."},
        {0x8219, "[ERROR] Framebuffer incomplete: Unknown error."},
        {0x8DA8, "[ERROR] Framebuffer incomplete: Unknown error."},
        {0, "[ERROR] Framebuffer incomplete: Unknown error."},
    };
    for (const auto& [status, line] : statuses) {
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
        // addresses.
        EXPECT_STREQ(framebufferStatusMessage(status), line) << std::hex << status;
    }
}
