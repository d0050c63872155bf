// The window the windowed back ends open, through the toolkit (freeglut), which makes its
// context with the build's window system.
#include <chrono>
#include <string>
#include <thread>

#include <GL/freeglut.h>

#include "glext/platform.h"
#include "glext/platform_detail.h"

namespace glext::detail {

namespace {

bool windowShown = false;

void onDisplay() {
    windowShown = true;
}

}  // namespace

void openToolkitWindow(const OpenRequest& request) {
    int argc = 1;
    std::string name = request.title;
    char* argv[] = {name.data(), nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(request.width, request.height);
    glutInitWindowPosition(100, 100);
    glutCreateWindow(request.title);
    glutDisplayFunc(onDisplay);
    for (int i = 0; i < 200 && !windowShown; ++i) {
        glutMainLoopEvent();
        if (!windowShown) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace glext::detail
