// Proves renderFrame on the real driver: the counters advance as the frame order says, every
// binding the frame changes is back at 0, the direct path shows the previous frame's image
// and the pack-buffer path the one before it, brightened, with the alpha each path implies.
#include "frame/render_frame.h"

#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "app/shell.h"
#include "app/state.h"
#include "frame/gl_state.h"
#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "tests/support/gl_test_context.h"

namespace {

using Rgba = std::array<std::uint8_t, 4>;

class RenderFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        readback::test::ensureGlContext();
        const ExtensionRegistry& registry = ExtensionRegistry::instance();
        ASSERT_TRUE(registry.isSupported("GL_ARB_framebuffer_object"));
        ASSERT_TRUE(registry.isSupported("GL_ARB_pixel_buffer_object"));
        initSharedState();
        // Zero by static initialisation in the program; the tests of one process share them.
        brightness = 0;
        packIndex = 0;
        initGlState();
        framebufferSupported = framebufferUsable = true;
        packBufferSupported = packBufferMode = true;
        createStartupObjects();
        hideTheMesh();
    }
    void TearDown() override {
        glDisable(GL_CLIP_PLANE0);
        releaseSharedState();
    }

    // A clip plane that nothing passes keeps the mesh out of the off-screen image, so that
    // the image read back is exactly what the test paints.
    static void hideTheMesh() {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const GLdouble nothing[] = {0.0, 0.0, 0.0, -1.0};
        glClipPlane(GL_CLIP_PLANE0, nothing);
        glEnable(GL_CLIP_PLANE0);
    }

    // Fills the off-screen image with one colour, as if a frame had rendered it.
    static void paintOffscreen(const Rgba& colour) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glClearColor(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f,
                     colour[3] / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    static Rgba hostPixel(int index) {
        Rgba p;
        std::memcpy(p.data(), hostPixels + index * 4, 4);
        return p;
    }

    static Rgba brightened(const Rgba& c, int shift, std::uint8_t alpha) {
        Rgba out;
        for (int i = 0; i < 3; ++i) {
            out[i] = static_cast<std::uint8_t>(std::min(c[i] + shift, 255));
        }
        out[3] = alpha;
        return out;
    }
};

GLint binding(GLenum which) {
    GLint name = -1;
    glGetIntegerv(which, &name);
    return name;
}

}  // namespace

TEST_F(RenderFrameTest, FirstFrameUsesShiftOneAndReadsIntoBufferOne) {
    paintOffscreen({10, 20, 30, 40});
    renderFrame();
    EXPECT_EQ(brightness, 1);
    EXPECT_EQ(packIndex, 1);

    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers[1]);
    const auto* read =
        static_cast<const std::uint8_t*>(glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
    ASSERT_NE(read, nullptr);
    const Rgba first = {read[0], read[1], read[2], read[3]};
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    EXPECT_EQ(first, (Rgba{10, 20, 30, 40}));
}

TEST_F(RenderFrameTest, CountersWrapAtTheirPeriods) {
    brightness = 198;
    packIndex = 0;
    renderFrame();
    EXPECT_EQ(brightness, 199);
    EXPECT_EQ(packIndex, 1);
    renderFrame();
    EXPECT_EQ(brightness, 0);
    EXPECT_EQ(packIndex, 0);
}

TEST_F(RenderFrameTest, EveryBindingIsBackAtZeroOnBothPaths) {
    for (const bool mode : {true, false, true}) {
        packBufferMode = mode;
        renderFrame();
        EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), 0) << "pack buffers " << mode;
        EXPECT_EQ(binding(GL_READ_FRAMEBUFFER_BINDING), 0) << "pack buffers " << mode;
        EXPECT_EQ(binding(GL_PIXEL_PACK_BUFFER_BINDING), 0) << "pack buffers " << mode;
        EXPECT_EQ(binding(GL_TEXTURE_BINDING_2D), 0) << "pack buffers " << mode;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "pack buffers " << mode;
    }
}

TEST_F(RenderFrameTest, DirectPathShowsThePreviousFrameWithItsAlpha) {
    packBufferMode = false;
    const Rgba colours[] = {{100, 0, 250, 128}, {5, 60, 70, 7}, {255, 200, 0, 255}};
    for (const Rgba& colour : colours) {
        paintOffscreen(colour);
        renderFrame();
        EXPECT_EQ(hostPixel(0), brightened(colour, brightness, colour[3]));
        EXPECT_EQ(hostPixel(IMAGE_WIDTH * IMAGE_HEIGHT - 1), hostPixel(0));
    }
    EXPECT_GE(readMillis, 0.0f);
    EXPECT_GE(processMillis, 0.0f);
}

TEST_F(RenderFrameTest, PackBufferPathShowsTheFrameBeforeThePreviousKeepingAlpha) {
    packBufferMode = true;
    const Rgba colours[] = {{1, 2, 3, 4}, {40, 50, 60, 70}, {90, 10, 200, 9}, {7, 7, 7, 7}};
    for (std::size_t k = 0; k < std::size(colours); ++k) {
        paintOffscreen(colours[k]);
        renderFrame();
        if (k >= 1) {
            // hostPixels' alpha is never written on this path: the 255 of the start stays.
            EXPECT_EQ(hostPixel(0), brightened(colours[k - 1], brightness, 255)) << "frame " << k;
        }
    }
}

TEST_F(RenderFrameTest, SwitchingPathsKeepsTheCounters) {
    renderFrame();
    packBufferMode = false;
    renderFrame();
    packBufferMode = true;
    renderFrame();
    EXPECT_EQ(brightness, 3);
    EXPECT_EQ(packIndex, 1);
}
