/*
 * Selects one half of the window with its projection, and leaves the modelview matrix current for
 * the drawing that follows.
 */
#include "app/projection.h"

#include "app/state.h"
#include "glext/gl_api.h"

void setOrthoProjection() {
    glViewport(IMAGE_WIDTH, 0, IMAGE_WIDTH, IMAGE_HEIGHT);
    glMatrixMode(GL_PROJECTION);
    // glOrtho multiplies the current matrix, so without this reset repeated calls would compound.
    glLoadIdentity();
    glOrtho(0, IMAGE_WIDTH, 0, IMAGE_HEIGHT, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void setPerspectiveProjection() {
    glViewport(0, 0, IMAGE_WIDTH, IMAGE_HEIGHT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane is the single-precision 0.1, widened.
    gluPerspective(FIELD_OF_VIEW_DEGREES, 1.0, static_cast<double>(0.1f), 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
