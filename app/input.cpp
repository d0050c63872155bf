#include "app/input.h"

#include <cstdlib>
#include <iostream>

#include "app/screenshot.h"
#include "app/state.h"
#include "glext/gl_api.h"

namespace {

constexpr unsigned char KEY_ESCAPE = 27;
constexpr unsigned char KEY_SPACE = 32;
constexpr unsigned char KEY_UPPER_D = 68;
constexpr unsigned char KEY_LOWER_D = 100;
constexpr unsigned char KEY_LOWER_S = 115;

constexpr int BUTTON_LEFT = 0;
constexpr int STATE_PRESSED = 0;
constexpr int STATE_RELEASED = 1;

constexpr int DRAW_MODE_COUNT = 3;

struct DrawModeSettings {
    GLenum polygonMode;
    bool depthTest;
    bool faceCulling;
};

// Indexed by drawMode. Lines and points show hidden edges, so they draw without depth test
// and culling.
constexpr DrawModeSettings DRAW_MODES[DRAW_MODE_COUNT] = {
    {GL_FILL, true, true},
    {GL_LINE, false, false},
    {GL_POINT, false, false},
};

void setEnabled(GLenum capability, bool enabled) {
    if (enabled) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

void applyDrawMode(const DrawModeSettings& settings) {
    glPolygonMode(GL_FRONT_AND_BACK, settings.polygonMode);
    setEnabled(GL_DEPTH_TEST, settings.depthTest);
    setEnabled(GL_CULL_FACE, settings.faceCulling);
}

void togglePackBufferMode() {
    if (packBufferSupported) {
        packBufferMode = !packBufferMode;
    }
    std::cout << "PBO mode: " << (packBufferMode ? "on" : "off") << std::endl;
}

void advanceDrawMode() {
    drawMode = (drawMode + 1) % DRAW_MODE_COUNT;
    // drawMode only ever holds 0..2; a stray negative value falls back to fill rather than
    // reading outside the table.
    applyDrawMode(drawMode >= 0 ? DRAW_MODES[drawMode] : DRAW_MODES[0]);
}

}  // namespace

void onKey(unsigned char key, int /*x*/, int /*y*/) {
    // Codes are compared as they arrive: "S" (83) and control characters do nothing.
    switch (key) {
        case KEY_ESCAPE:
            // As endProgram (app/shell.h): the driver's queue drained first, then the exit
            // handlers release the GL objects and the image.
            glFinish();
            std::exit(0);
        case KEY_SPACE:
            togglePackBufferMode();
            break;
        case KEY_UPPER_D:
        case KEY_LOWER_D:
            advanceDrawMode();
            break;
        case KEY_LOWER_S:
            saveScreenshot();
            break;
        default:
            break;
    }
}

void onMouseButton(int button, int state, int x, int y) {
    // Every press and release moves the stored position, so each drag starts where its
    // button went down.
    mouseX = static_cast<float>(x);
    mouseY = static_cast<float>(y);
    if (button == BUTTON_LEFT) {
        if (state == STATE_PRESSED) {
            leftButtonDown = true;
        } else if (state == STATE_RELEASED) {
            leftButtonDown = false;
        }
    }
}

void onMouseMotion(int x, int y) {
    if (!leftButtonDown) {
        return;
    }
    // One degree per pixel: horizontal movement turns about Y, vertical about X. Unbounded.
    const float newX = static_cast<float>(x);
    const float newY = static_cast<float>(y);
    viewAngleY += newX - mouseX;
    viewAngleX += newY - mouseY;
    mouseX = newX;
    mouseY = newY;
}
