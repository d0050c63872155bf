/*
 * Binds a framebuffer, asks the driver for its status and looks that value up in a fixed table to
 * get the line to print. The lookup itself makes no GL call, so it works without a context, while
 * the check needs a current one.
 */
#include "diagnostics/framebuffer_check.h"

#include <iostream>

#include "glext/gl_api.h"

namespace {

struct StatusLine {
    std::uint32_t status;
    const char* message;
};

constexpr StatusLine STATUS_LINES[] = {
    {GL_FRAMEBUFFER_COMPLETE, "Framebuffer complete."},
    {GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT,
     "[ERROR] Framebuffer incomplete: Attachment is NOT complete."},
    {GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT,
     "[ERROR] Framebuffer incomplete: No image is attached to FBO."},
    {GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER, "[ERROR] Framebuffer incomplete: Draw buffer."},
    {GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER, "[ERROR] Framebuffer incomplete: Read buffer."},
    {GL_FRAMEBUFFER_UNSUPPORTED,
     "[ERROR] Framebuffer incomplete: Unsupported by FBO implementation."},
    {GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE, "[ERROR] Framebuffer incomplete: Multisample."},
};

// Fallback for values without a row, including the 0 that glCheckFramebufferStatus returns when
// the call itself fails.
constexpr const char* UNKNOWN_STATUS = "[ERROR] Framebuffer incomplete: Unknown error.";

}  // namespace

// Both return paths give a string literal, so the pointer is never null, stays valid and must not
// be freed.
const char* framebufferStatusMessage(std::uint32_t status) {
    for (const StatusLine& line : STATUS_LINES) {
        if (line.status == status) {
            return line.message;
        }
    }
    return UNKNOWN_STATUS;
}

bool verifyFramebuffer(std::uint32_t framebufferName) {
    // The status query takes a target, not a name, so the bind must come first.
    glBindFramebuffer(GL_FRAMEBUFFER, framebufferName);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    std::cout << framebufferStatusMessage(status) << std::endl;
    return status == GL_FRAMEBUFFER_COMPLETE;
}
