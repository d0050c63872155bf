// Proves the key and mouse callbacks change exactly the globals they should: space flips the
// readback path only where pack buffers exist and says so in one flushed line, only
// lowercase s saves, other keys do nothing, escape ends the process through exit(0), and
// only left-button drags rotate, one degree a pixel from where the button went down.

#include "app/input.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/screenshot.h"
#include "app/state.h"
#include "tests/support/stdout_capture.h"

namespace {
int screenshotCalls = 0;
}  // namespace

// Stands in for the real command, so that the key test needs no file system and no image code.
void saveScreenshot() {
    ++screenshotCalls;
}

using readback::test::StdoutCapture;

namespace {

// The globals compared before and after a callback. One comparison shows that the expected field
// changed and that the others did not. The fields must stay in the order snapshot() lists them,
// because it fills them by position.
struct Globals {
    bool packBufferSupported;
    bool packBufferMode;
    int drawMode;
    float viewAngleX, viewAngleY, mouseX, mouseY;
    bool leftButtonDown;
    // Compares field by field, floats exactly. That holds here because the positions and angles
    // are whole numbers a float stores without rounding.
    bool operator==(const Globals&) const = default;
};

Globals snapshot() {
    return {packBufferSupported, packBufferMode, drawMode, viewAngleX,
            viewAngleY,          mouseX,         mouseY,   leftButtonDown};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Globals.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Globals& g, std::ostream* os) {
    *os << "{support " << g.packBufferSupported << " mode " << g.packBufferMode << " draw "
        << g.drawMode << " angles " << g.viewAngleX << "," << g.viewAngleY << " mouse " << g.mouseX
        << "," << g.mouseY << " left " << g.leftButtonDown << "}";
}

class InputTest : public ::testing::Test {
  protected:
    // The angles and the position start at distinct nonzero values, so a callback that assigned
    // instead of adding, or mixed up the axes, would show. DragsRotateOnlyWithTheLeftButton also
    // calls this by hand for each row.
    void SetUp() override {
        packBufferSupported = true;
        packBufferMode = true;
        drawMode = 0;
        viewAngleX = 30.0f;
        viewAngleY = -15.0f;
        mouseX = 500.0f;
        mouseY = 400.0f;
        leftButtonDown = false;
        screenshotCalls = 0;
    }
};

TEST_F(InputTest, SpaceFlipsModeOnlyWithPackBufferSupportAndPrintsOneFlushedLine) {
    struct Case {
        bool supported;
        bool modeBefore;
        bool modeAfter;
        const char* line;
    };
    // In the last two rows there is no support: the mode stays as it was, yet the line is still
    // printed and names the unchanged mode.
    const Case cases[] = {
        {true, true, false, "PBO mode: off\n"},
        {true, false, true, "PBO mode: on\n"},
        {false, false, false, "PBO mode: off\n"},
        {false, true, true, "PBO mode: on\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "supported " << c.supported << ", mode before " << c.modeBefore);
        packBufferSupported = c.supported;
        packBufferMode = c.modeBefore;
        // Taken after the row's inputs are set, so packBufferMode is the one field whose expected
        // value can differ from the state before the key.
        Globals expected = snapshot();
        expected.packBufferMode = c.modeAfter;
        // A new capture for each row, so text() holds this row's line alone.
        StdoutCapture out;
        // The pointer position 3, 4 differs from the stored 500, 400, so a key handler that stored
        // it would fail the comparison.
        onKey(' ', 3, 4);
        EXPECT_EQ(snapshot(), expected);
        EXPECT_EQ(out.text(), c.line);
        EXPECT_GE(out.flushes(), 1);
    }
}

TEST_F(InputTest, RepeatedSpaceFromStartAlternatesOffAndOn) {
    StdoutCapture out;
    // 32 is the character code of the space. SetUp leaves the mode on with support present, so
    // three presses give off, on, off.
    onKey(32, 0, 0);
    onKey(32, 0, 0);
    onKey(32, 0, 0);
    EXPECT_EQ(out.text(), "PBO mode: off\nPBO mode: on\nPBO mode: off\n");
    EXPECT_FALSE(packBufferMode);
}

TEST_F(InputTest, KeysWithoutAnActionChangeNothingAndPrintNothing) {
    // "S", control-D, control-S, control-space (NUL), and keys the program does not use.
    const unsigned char keys[] = {'S', 4, 19, 0, 'x', 'e', 'q', 13, 127, 255, 'D' + 128};
    const Globals before = snapshot();
    StdoutCapture out;
    for (unsigned char key : keys) {
        onKey(key, 10, 20);
        EXPECT_EQ(snapshot(), before) << "key " << int(key);
    }
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(screenshotCalls, 0);
}

TEST_F(InputTest, LowercaseSSavesTheScreenshotAndNothingElse) {
    const Globals before = snapshot();
    onKey('s', 0, 0);
    EXPECT_EQ(screenshotCalls, 1);
    // Capital S must leave the count at 1. The next call passes 115, the code of lowercase s, and
    // takes it to 2.
    onKey('S', 0, 0);
    EXPECT_EQ(screenshotCalls, 1);
    onKey(115, 0, 0);
    EXPECT_EQ(screenshotCalls, 2);
    EXPECT_EQ(snapshot(), before);
}

// Writes to stderr because EXPECT_EXIT matches its pattern against the child's stderr.
void announceExitHandlers() {
    std::fputs("exit handlers ran\n", stderr);
}

// The statement runs in a child process, so the exit does not end the test program. If onKey
// returned, _Exit(3) would end the child with status 3 and without running the exit handlers, so
// both the status and the expected text would be wrong.
TEST(InputDeathTest, EscapeExitsWithStatusZeroRunningExitHandlers) {
    EXPECT_EXIT(
        {
            std::atexit(announceExitHandlers);
            onKey(27, 0, 0);
            std::fputs("returned from escape\n", stderr);
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "exit handlers ran");
}

struct DragCase {
    const char* name;
    int button;
    std::pair<int, int> press;
    std::vector<std::pair<int, int>> path;
    float addX, addY;  // added to viewAngleX, viewAngleY
    // For a left drag this is the last point of path. For other buttons it is the press point,
    // since motion without the left button does not update the stored position.
    float finalMouseX, finalMouseY;
};

TEST_F(InputTest, DragsRotateOnlyWithTheLeftButton) {
    // Horizontal motion turns viewAngleY and vertical motion viewAngleX. In "several steps" x
    // moves +3, +2, -9, which sums to -4, and y moves +1, -3, 0, which sums to -2. The full-turn
    // row ends at -15 + 400 = 385, so angles are not wrapped at 360.
    const DragCase cases[] = {
        {"left, 10 right", 0, {100, 50}, {{110, 50}}, 0.0f, 10.0f, 110.0f, 50.0f},
        {"left, 7 down", 0, {100, 50}, {{100, 57}}, 7.0f, 0.0f, 100.0f, 57.0f},
        {"left, 10 left and 4 up", 0, {100, 50}, {{90, 46}}, -4.0f, -10.0f, 90.0f, 46.0f},
        {"left, several steps", 0, {0, 0}, {{3, 1}, {5, -2}, {-4, -2}}, -2.0f, -4.0f, -4.0f, -2.0f},
        {"left, past a full turn", 0, {0, 0}, {{200, 0}, {400, 0}}, 0.0f, 400.0f, 400.0f, 0.0f},
        {"middle", 1, {100, 50}, {{130, 80}}, 0.0f, 0.0f, 100.0f, 50.0f},
        {"right", 2, {100, 50}, {{130, 80}, {160, 90}}, 0.0f, 0.0f, 100.0f, 50.0f},
        {"wheel-like button 3", 3, {100, 50}, {{130, 80}}, 0.0f, 0.0f, 100.0f, 50.0f},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No row releases its button, so without this reset the left flag would still be set when
        // the "middle" row starts, and its motion would rotate.
        SetUp();
        const float startX = viewAngleX;
        const float startY = viewAngleY;
        onMouseButton(c.button, 0, c.press.first, c.press.second);
        for (const auto& [x, y] : c.path) {
            onMouseMotion(x, y);
        }
        EXPECT_FLOAT_EQ(viewAngleX, startX + c.addX);
        EXPECT_FLOAT_EQ(viewAngleY, startY + c.addY);
        EXPECT_FLOAT_EQ(mouseX, c.finalMouseX);
        EXPECT_FLOAT_EQ(mouseY, c.finalMouseY);
    }
}

TEST_F(InputTest, ButtonEventsStoreThePositionAndOnlyLeftPressAndReleaseSetTheFlag) {
    struct Case {
        int button;
        int state;
        bool leftBefore;
        bool leftAfter;
    };
    // State 0 is a press and 1 a release; 5 is neither and must leave the flag alone. The rows for
    // other buttons check that their events neither set nor clear a left button that is up or
    // held.
    const Case cases[] = {
        {0, 0, false, true},  {0, 1, true, false},  {0, 0, true, true},   {0, 1, false, false},
        {0, 5, true, true},   {0, 5, false, false}, {1, 0, false, false}, {1, 1, true, true},
        {2, 0, false, false}, {2, 1, true, true},   {4, 0, false, false}, {-1, 0, true, true},
    };
    int x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << c.button << " state " << c.state);
        leftButtonDown = c.leftBefore;
        Globals expected = snapshot();
        // Each row gets a new position, from 7, -7 up to 84, -84, so one left over from the
        // previous row cannot pass.
        x += 7;
        expected.mouseX = static_cast<float>(x);
        expected.mouseY = static_cast<float>(-x);
        expected.leftButtonDown = c.leftAfter;
        onMouseButton(c.button, c.state, x, -x);
        EXPECT_EQ(snapshot(), expected);
    }
}

TEST_F(InputTest, ReleaseEndsTheDragAndTheNextDragStartsAtItsPress) {
    // The motion from 10 to 15 adds 5 to viewAngleY. Had the release at 19, 12 rotated too, it
    // would have added 4 more there and 2 to viewAngleX.
    onMouseButton(0, 0, 10, 10);
    onMouseMotion(15, 10);
    onMouseButton(0, 1, 19, 12);  // the release moves the stored position, not the angles
    EXPECT_FLOAT_EQ(viewAngleY, -15.0f + 5.0f);
    EXPECT_FLOAT_EQ(viewAngleX, 30.0f);

    const Globals released = snapshot();
    onMouseMotion(200, 300);  // no button held for rotation
    EXPECT_EQ(snapshot(), released);

    // This press must replace the stored position. Measured from the release at x = 19, the motion
    // to 310 would add 291 degrees instead of 10.
    onMouseButton(0, 0, 300, 300);
    onMouseMotion(310, 300);
    EXPECT_FLOAT_EQ(viewAngleY, -15.0f + 5.0f + 10.0f);
    EXPECT_FLOAT_EQ(viewAngleX, 30.0f);
}

}  // namespace
