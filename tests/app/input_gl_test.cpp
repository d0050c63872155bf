// Proves on the real driver that D and d cycle fill, line and point drawing with the depth
// test and face culling the mode calls for, and that no other key touches that state.

#include "app/input.h"

#include <string>

#include <gtest/gtest.h>

#include "app/screenshot.h"
#include "app/state.h"
#include "glext/gl_api.h"
#include "tests/support/gl_test_context.h"

// The draw-mode tests never press s; this only lets the key callback link without the
// screenshot command.
void saveScreenshot() {}

namespace {

struct DrawState {
    int drawMode;
    GLint front, back;
    bool depthTest, cullFace;
    bool operator==(const DrawState&) const = default;
};

DrawState drawState() {
    GLint modes[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    return {drawMode, modes[0], modes[1], glIsEnabled(GL_DEPTH_TEST) == GL_TRUE,
            glIsEnabled(GL_CULL_FACE) == GL_TRUE};
}

void PrintTo(const DrawState& s, std::ostream* os) {
    *os << "{drawMode " << s.drawMode << " polygon 0x" << std::hex << s.front << "/0x" << s.back
        << std::dec << " depth " << s.depthTest << " cull " << s.cullFace << "}";
}

const DrawState FILL{0, GL_FILL, GL_FILL, true, true};
const DrawState LINE{1, GL_LINE, GL_LINE, false, false};
const DrawState POINT{2, GL_POINT, GL_POINT, false, false};

class DrawModeKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        readback::test::ensureGlContext();
        // As the start-up leaves it.
        drawMode = 0;
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        ASSERT_EQ(drawState(), FILL);
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
};

TEST_F(DrawModeKeyTest, ThreePressesCycleLinePointAndBackToFill) {
    const std::string sequences[] = {"ddd", "DDD", "dDd", "DdD"};
    for (const std::string& keys : sequences) {
        SCOPED_TRACE(keys);
        SetUp();
        const DrawState expected[] = {LINE, POINT, FILL};
        for (int i = 0; i < 3; ++i) {
            onKey(static_cast<unsigned char>(keys[i]), 0, 0);
            EXPECT_EQ(drawState(), expected[i]) << "after press " << i + 1;
        }
    }
}

TEST_F(DrawModeKeyTest, OtherKeysLeaveTheDrawingStateAlone) {
    onKey('d', 0, 0);
    ASSERT_EQ(drawState(), LINE);
    const unsigned char keys[] = {4, 'e', 'S', 'D' + 128, 'd' + 128, ' '};
    for (unsigned char key : keys) {
        onKey(key, 0, 0);
        EXPECT_EQ(drawState(), LINE) << "key " << int(key);
    }
}

}  // namespace
