/*
 * Walks the attachment points of one framebuffer and prints a line for each that holds a texture
 * or renderbuffer. The walk queries whatever is bound to GL_FRAMEBUFFER, so the binding made at
 * the start must hold until the last attachment is read. Each object found is described by binding
 * it to its own target, which leaves the framebuffer binding alone, and its numeric format is
 * turned into a name through a table. All but the format lookup need a current context.
 */
#include "diagnostics/framebuffer_report.h"

#include <iostream>
#include <sstream>

#include "glext/gl_api.h"

namespace {

struct FormatName {
    std::uint32_t value;
    const char* name;
};

// Ascending by value.
constexpr FormatName FORMAT_NAMES[] = {
    {0x1901, "GL_STENCIL_INDEX"},
    {0x1902, "GL_DEPTH_COMPONENT"},
    {0x1906, "GL_ALPHA"},
    {0x1907, "GL_RGB"},
    {0x1908, "GL_RGBA"},
    {0x1909, "GL_LUMINANCE"},
    {0x190A, "GL_LUMINANCE_ALPHA"},
    {0x2A10, "GL_R3_G3_B2"},
    {0x803B, "GL_ALPHA4"},
    {0x803C, "GL_ALPHA8"},
    {0x803D, "GL_ALPHA12"},
    {0x803E, "GL_ALPHA16"},
    {0x803F, "GL_LUMINANCE4"},
    {0x8040, "GL_LUMINANCE8"},
    {0x8041, "GL_LUMINANCE12"},
    {0x8042, "GL_LUMINANCE16"},
    {0x8043, "GL_LUMINANCE4_ALPHA4"},
    {0x8044, "GL_LUMINANCE6_ALPHA2"},
    {0x8045, "GL_LUMINANCE8_ALPHA8"},
    {0x8046, "GL_LUMINANCE12_ALPHA4"},
    {0x8047, "GL_LUMINANCE12_ALPHA12"},
    {0x8048, "GL_LUMINANCE16_ALPHA16"},
    {0x8049, "GL_INTENSITY"},
    {0x804A, "GL_INTENSITY4"},
    {0x804B, "GL_INTENSITY8"},
    {0x804C, "GL_INTENSITY12"},
    {0x804D, "GL_INTENSITY16"},
    {0x804F, "GL_RGB4"},
    {0x8050, "GL_RGB5"},
    {0x8051, "GL_RGB8"},
    {0x8052, "GL_RGB10"},
    {0x8053, "GL_RGB12"},
    {0x8054, "GL_RGB16"},
    {0x8055, "GL_RGBA2"},
    {0x8056, "GL_RGBA4"},
    {0x8057, "GL_RGB5_A1"},
    {0x8058, "GL_RGBA8"},
    {0x8059, "GL_RGB10_A2"},
    {0x805A, "GL_RGBA12"},
    {0x805B, "GL_RGBA16"},
    {0x81A5, "GL_DEPTH_COMPONENT16"},
    {0x81A6, "GL_DEPTH_COMPONENT24"},
    {0x81A7, "GL_DEPTH_COMPONENT32"},
    {0x84F9, "GL_DEPTH_STENCIL"},
    {0x8814, "GL_RGBA32F"},
    {0x8815, "GL_RGB32F"},
    {0x881A, "GL_RGBA16F"},
    {0x881B, "GL_RGB16F"},
    {0x88F0, "GL_DEPTH24_STENCIL8"},
};

// Works on the framebuffer currently bound to GL_FRAMEBUFFER, so the caller binds it first. The
// prefix is printed only once an attachment is known to exist, which keeps empty points out of the
// report.
void examineAttachment(GLenum attachment, const std::string& prefix) {
    // Starting from GL_NONE makes a failed query look like an empty attachment point, because GL
    // leaves the output untouched on error.
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_NONE) {
        return;
    }
    GLint name = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    std::cout << prefix;
    // GL hands object names back as signed integers, while the describe functions take them
    // unsigned.
    const auto objectName = static_cast<std::uint32_t>(name);
    if (type == GL_TEXTURE) {
        std::cout << "GL_TEXTURE, " << describeTexture(objectName) << std::endl;
    } else if (type == GL_RENDERBUFFER) {
        std::cout << "GL_RENDERBUFFER, " << describeRenderbuffer(objectName) << std::endl;
    }
}

}  // namespace

void reportFramebuffer(std::uint32_t framebufferName) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebufferName);
    std::cout << "\n===== FBO STATUS =====\n";

    // Stays 0 if the query fails, and the loop below then visits no color attachment.
    GLint colorBufferCount = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &colorBufferCount);
    std::cout << "Max Number of Color Buffer Attachment Points: " << colorBufferCount << std::endl;

    GLint sampleCount = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &sampleCount);
    std::cout << "Max Number of Samples for MSAA: " << sampleCount << std::endl;

    // The color attachment enums are consecutive, so adding i reaches each one: with a limit of 8,
    // i runs from 0 to 7.
    for (GLint i = 0; i < colorBufferCount; ++i) {
        examineAttachment(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i),
                          "Color Attachment " + std::to_string(i) + ": ");
    }
    // A packed depth-stencil image attached to both points is reported twice, once under each
    // prefix.
    examineAttachment(GL_DEPTH_ATTACHMENT, "Depth Attachment: ");
    examineAttachment(GL_STENCIL_ATTACHMENT, "Stencil Attachment: ");

    std::cout << std::endl;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::string describeTexture(std::uint32_t textureName) {
    // A name that was generated but never bound is not yet a texture, so it ends here too.
    if (glIsTexture(textureName) == GL_FALSE) {
        return "Not texture object";
    }
    GLint width = 0;
    GLint height = 0;
    GLint format = 0;
    // Level parameters are read through the binding of the active texture unit, so the texture
    // must be bound before the three queries.
    glBindTexture(GL_TEXTURE_2D, textureName);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, 0);

    std::ostringstream text;
    text << width << "x" << height << ", "
         << internalFormatName(static_cast<std::uint32_t>(format));
    return text.str();
}

std::string describeRenderbuffer(std::uint32_t renderbufferName) {
    if (glIsRenderbuffer(renderbufferName) == GL_FALSE) {
        return "Not Renderbuffer object";
    }
    GLint width = 0;
    GLint height = 0;
    GLint format = 0;
    // A count of 0 means the storage is not multisampled.
    GLint samples = 0;
    glBindRenderbuffer(GL_RENDERBUFFER, renderbufferName);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    // A 640 by 480 renderbuffer with format 0x8051 and 4 samples gives "640x480, GL_RGB8,
    // MSAA(4)".
    std::ostringstream text;
    text << width << "x" << height << ", " << internalFormatName(static_cast<std::uint32_t>(format))
         << ", MSAA(" << samples << ")";
    return text.str();
}

std::string internalFormatName(std::uint32_t format) {
    // A linear scan for an exact match, so a new row is found wherever it stands in the table.
    for (const FormatName& entry : FORMAT_NAMES) {
        if (entry.value == format) {
            return entry.name;
        }
    }
    // The hex setting stays on this local stream and does not alter how std::cout prints later
    // numbers. Digits come out in lower case: 0x822E, which has no row, gives "Unknown
    // Format(0x822e)".
    std::ostringstream text;
    text << "Unknown Format(0x" << std::hex << format << ")";
    return text.str();
}
