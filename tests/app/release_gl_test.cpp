// Proves the exit handler's release on the real driver, on both sides of its one choice: with
// the context current it deletes every object that start-up made, frees hostPixels and forgets
// every name, and a second run finds nothing left to do; with no context current it touches no
// object (they are still there once the context is back), yet frees hostPixels and forgets the
// names all the same.
#include <gtest/gtest.h>
// After gtest, whose own None would meet Xlib's macro.
#include <GL/glx.h>

#include "app/shell.h"
#include "app/state.h"
#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "tests/support/gl_test_context.h"

namespace {

// The size of a pack buffer; 0 for a name that holds no buffer (binding it makes an empty one).
GLint bufferSize(GLuint name) {
    GLint size = -1;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, name);
    glGetBufferParameteriv(GL_PIXEL_PACK_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return size;
}

struct Names {
    GLuint texture, framebuffer, renderbuffer, buffers[2];
};

class ReleaseSharedState : public ::testing::Test {
  protected:
    // Everything start-up makes in a run that reaches the event loop.
    void SetUp() override {
        readback::test::ensureGlContext();
        ExtensionRegistry::instance();
        initSharedState();
        framebufferSupported = framebufferUsable = true;
        packBufferSupported = packBufferMode = true;
        createStartupObjects();
        made = {colorTexture, framebuffer, depthRenderbuffer, {packBuffers[0], packBuffers[1]}};
        ASSERT_TRUE(glIsTexture(made.texture) && glIsFramebuffer(made.framebuffer) &&
                    glIsRenderbuffer(made.renderbuffer));
        ASSERT_EQ(bufferSize(made.buffers[0]), IMAGE_DATA_SIZE);
        ASSERT_EQ(bufferSize(made.buffers[1]), IMAGE_DATA_SIZE);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    static void expectEverythingForgotten() {
        EXPECT_EQ(hostPixels, nullptr);
        EXPECT_EQ(colorTexture, 0u);
        EXPECT_EQ(framebuffer, 0u);
        EXPECT_EQ(depthRenderbuffer, 0u);
        EXPECT_EQ(packBuffers[0], 0u);
        EXPECT_EQ(packBuffers[1], 0u);
    }

    Names made{};
};

TEST_F(ReleaseSharedState, WithAContextDeletesEveryObjectAndARepeatIsHarmless) {
    releaseSharedState();
    expectEverythingForgotten();
    EXPECT_FALSE(glIsTexture(made.texture));
    EXPECT_FALSE(glIsFramebuffer(made.framebuffer));
    EXPECT_FALSE(glIsRenderbuffer(made.renderbuffer));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(bufferSize(made.buffers[0]), 0);
    EXPECT_EQ(bufferSize(made.buffers[1]), 0);

    // A handler run twice frees nothing twice (the sanitizer build would see it) and deletes
    // only the name 0, which GL ignores.
    releaseSharedState();
    expectEverythingForgotten();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ReleaseSharedState, WithoutAContextFreesHostPixelsAndLeavesTheObjects) {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    const GLXContext context = glXGetCurrentContext();
    ASSERT_TRUE(glXMakeCurrent(display, None, nullptr));

    releaseSharedState();

    ASSERT_TRUE(glXMakeCurrent(display, drawable, context));
    expectEverythingForgotten();
    EXPECT_TRUE(glIsTexture(made.texture));
    EXPECT_TRUE(glIsFramebuffer(made.framebuffer));
    EXPECT_TRUE(glIsRenderbuffer(made.renderbuffer));
    EXPECT_EQ(bufferSize(made.buffers[0]), IMAGE_DATA_SIZE);
    EXPECT_EQ(bufferSize(made.buffers[1]), IMAGE_DATA_SIZE);
}

}  // namespace
