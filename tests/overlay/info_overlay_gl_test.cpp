// Proves on the real driver that the statistics overlay stands in white at the top-left and
// bottom-left of the 512x512 right half whatever matrices the caller has, shows the FBO flag,
// and hands back both matrices and the matrix mode as it found them.

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/state.h"
#include "frame/gl_state.h"
#include "glext/gl_api.h"
#include "overlay/statistics.h"
#include "tests/support/gl_test_context.h"

namespace {

constexpr int HALF = 512;

struct Matrices {
    std::array<float, 16> modelview{};
    std::array<float, 16> projection{};
    GLint mode = 0;
    GLint modelviewDepth = 0;
    GLint projectionDepth = 0;
    bool operator==(const Matrices&) const = default;
};

Matrices captureMatrices() {
    Matrices m;
    glGetFloatv(GL_MODELVIEW_MATRIX, m.modelview.data());
    glGetFloatv(GL_PROJECTION_MATRIX, m.projection.data());
    glGetIntegerv(GL_MATRIX_MODE, &m.mode);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &m.modelviewDepth);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &m.projectionDepth);
    return m;
}

// The right half of the window, bottom row first; true where anything was drawn.
std::vector<bool> readRightHalf() {
    std::vector<std::uint8_t> rgba(HALF * HALF * 4);
    glFinish();
    glReadBuffer(GL_BACK);
    glReadPixels(HALF, 0, HALF, HALF, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<bool> lit(HALF * HALF);
    for (int i = 0; i < HALF * HALF; ++i) {
        const std::uint8_t* p = &rgba[i * 4];
        lit[i] = p[0] != 0 || p[1] != 0 || p[2] != 0;
        if (lit[i]) {
            EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255)
                << "not white at " << i % HALF << "," << i / HALF;
        }
    }
    return lit;
}

int litInRows(const std::vector<bool>& lit, int fromRow, int toRow) {
    int count = 0;
    for (int y = fromRow; y < toRow; ++y) {
        for (int x = 0; x < HALF; ++x) {
            count += lit[y * HALF + x] ? 1 : 0;
        }
    }
    return count;
}

class InfoOverlayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        readback::test::ensureGlContext();
        // The program's own fixed state, made the way start-up makes it.
        readback::test::resetMatrices();
        initGlState();
        glViewport(HALF, 0, HALF, HALF);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Caller matrices the overlay must neither use nor disturb: a projection that would
        // put the text off screen and a modelview that would shift it far to the right.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-5000.0, -4000.0, -5000.0, -4000.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(300.0f, 0.0f, 0.0f);
        framebufferUsable = true;
        packBufferMode = true;
        readMillis = 0.000123f;
        processMillis = 0.4234f;
    }
};

TEST_F(InfoOverlayTest, WhiteTextAtTopLeftAndBottomLeftWithMatricesKept) {
    const Matrices before = captureMatrices();
    drawInfoOverlay();
    EXPECT_EQ(captureMatrices(), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const std::vector<bool> lit = readRightHalf();
    // Four status lines from y = 460 up, two help lines from y = 1 up, 13 rows each; glyph
    // descenders reach a few rows below a line's raster position.
    EXPECT_GT(litInRows(lit, 499, HALF), 0);
    EXPECT_GT(litInRows(lit, 486, 499), 0);
    EXPECT_GT(litInRows(lit, 473, 486), 0);
    EXPECT_GT(litInRows(lit, 457, 473), 0);
    EXPECT_GT(litInRows(lit, 12, 27), 0);
    EXPECT_GT(litInRows(lit, 0, 12), 0);
    EXPECT_EQ(litInRows(lit, 30, 455), 0);
    // The longest line, "Press S key to save screenshot.", has 31 characters from x = 1.
    for (int y = 0; y < HALF; ++y) {
        for (int x = 1 + 8 * 31; x < HALF; ++x) {
            ASSERT_FALSE(lit[y * HALF + x])
                << "text right of the longest line at " << x << "," << y;
        }
    }
}

TEST_F(InfoOverlayTest, FboFlagChangesOnlyTheTopLine) {
    drawInfoOverlay();
    const std::vector<bool> on = readRightHalf();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    framebufferUsable = false;
    drawInfoOverlay();
    const std::vector<bool> off = readRightHalf();

    bool topDiffers = false;
    for (int y = 0; y < HALF; ++y) {
        for (int x = 0; x < HALF; ++x) {
            const bool same = on[y * HALF + x] == off[y * HALF + x];
            if (y >= 496) {
                topDiffers = topDiffers || !same;
            } else {
                ASSERT_TRUE(same) << "changed at " << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(topDiffers);
}

}  // namespace
