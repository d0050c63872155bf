// Shared by the registry tests of both window-system bindings: clearing every entry point
// before a fake registry is built, and proving on the real driver that loaded pointers work.
#pragma once

#include <gtest/gtest.h>

#include "glext/entry_points.h"
#include "glext/gl_api.h"

namespace readback::test {

// Every pointer of both tables and both extension-string pointers back to null.
inline void clearEntryPoints() {
    for (const auto& table : {glext::groupTable(), glext::windowSystemGroupTable()}) {
        for (const glext::EntryPointGroup& row : table) {
            for (const glext::EntryPoint& function : row.functions) {
                function.store(nullptr);
            }
        }
    }
    wglGetExtensionsStringARB = nullptr;
    glext::glXQueryExtensionsString = nullptr;
}

// The pointers reach the driver: a framebuffer and a buffer come and go without an error.
inline void expectFramebufferAndBufferRoundTrip() {
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint framebufferName = 0;
    glGenFramebuffers(1, &framebufferName);
    glBindFramebuffer(GL_FRAMEBUFFER, framebufferName);
    EXPECT_EQ(glIsFramebuffer(framebufferName), GL_TRUE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebufferName);
    GLuint bufferName = 0;
    glGenBuffers(1, &bufferName);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, bufferName);
    glBufferData(GL_PIXEL_PACK_BUFFER, 64, nullptr, GL_STREAM_READ);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(1, &bufferName);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace readback::test
