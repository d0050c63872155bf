/*
 * Gives the GL tests of one process a shared freeglut window, made on first use, and a way to
 * clear leftover matrices.
 */
#include "tests/support/gl_test_context.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <GL/freeglut.h>

namespace readback::test {

namespace {
bool windowCreated = false;
void displayNothing() {}
}  // namespace

void ensureGlContext() {
    if (windowCreated) {
        return;
    }
    // glutInit ends the whole process when it cannot open a display, so an unset or empty DISPLAY
    // fails the test first.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        GTEST_FAIL() << "no X display: GL tests run under tools/with-xvfb.sh (or tools/test.sh)";
    }
    static char programName[] = "readback-gl-test";
    static char* argv[] = {programName, nullptr};
    int argc = 1;
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(1024, 512);
    glutInitWindowPosition(0, 0);
    glutCreateWindow(programName);
    glutDisplayFunc(displayNothing);
    // Reached only after the display check passes, so a failed call is retried by the next.
    windowCreated = true;
}

void resetMatrices() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

}  // namespace readback::test
