#include "app/shell.h"

#include <cstdlib>
#include <iostream>

#include <GL/freeglut.h>

#include "app/command_line.h"
#include "app/input.h"
#include "app/projection.h"
#include "app/state.h"
#include "diagnostics/framebuffer_check.h"
#include "diagnostics/framebuffer_report.h"
#include "frame/offscreen.h"
#include "frame/render_frame.h"
#include "glext/entry_points.h"
#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "glext/platform.h"

namespace {

void printLine(const char* text) {
    std::cout << text << std::endl;
}

// A capability counts only when the driver lists it and every function the program calls
// for it was found: calling a null entry point would crash.
void queryCapabilities(const ExtensionRegistry& registry) {
    framebufferSupported =
        registry.isSupported("GL_ARB_framebuffer_object") && glext::framebufferEntryPointsLoaded();
    framebufferUsable = framebufferSupported;
    printLine(framebufferSupported ? "Video card supports GL_ARB_framebuffer_object."
                                   : "Video card does NOT support GL_ARB_framebuffer_object.");

    printLine(registry.isSupported("GL_ARB_multisample")
                  ? "Video card supports GL_ARB_multisample."
                  : "Video card does NOT support GL_ARB_multisample.");
    printLine(registry.isSupported("GL_ARB_texture_multisample")
                  ? "Video card supports GL_ARB_texture_multisample."
                  : "Video card does NOT support GL_ARB_texture_multisample.");

    packBufferSupported =
        registry.isSupported("GL_ARB_pixel_buffer_object") && glext::bufferEntryPointsLoaded();
    packBufferMode = packBufferSupported;
    printLine(packBufferSupported ? "Video card supports GL_ARB_pixel_buffer_object."
                                  : "Video card does NOT supports GL_ARB_pixel_buffer_object.");

    // Off Windows the binding's own swap-control extension stands in for WGL's; the line keeps
    // the program's own wording.
    if (registry.isSupported(glext::SWAP_CONTROL_EXTENSION) && glext::disableSwapWait()) {
        printLine("Video card supports WGL_EXT_swap_control.");
    }
}

void onReshape(int width, int height) {
    // The layout is fixed: two 512x512 halves at the bottom-left, whatever the window size.
    (void)width;
    (void)height;
    setPerspectiveProjection();
}

void createWindow(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    glutInitWindowPosition(100, 100);
    glutCreateWindow(argc > 0 && argv[0] != nullptr ? argv[0] : "readback-demo");

    glutDisplayFunc(renderFrame);
    glutIdleFunc(onIdle);
    glutReshapeFunc(onReshape);
    glutKeyboardFunc(onKey);
    glutMouseFunc(onMouseButton);
    glutMotionFunc(onMouseMotion);
}

void initLight() {
    const GLfloat ambient[] = {0.2f, 0.2f, 0.2f, 1.0f};
    const GLfloat diffuse[] = {0.7f, 0.7f, 0.7f, 1.0f};
    const GLfloat specular[] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Given while the modelview is the identity, so the light stays fixed in eye space.
    const GLfloat position[] = {0.0f, 0.0f, 20.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glEnable(GL_LIGHT0);
}

void onExit() {
    releaseSharedState();
}

}  // namespace

void createStartupObjects() {
    const OffscreenObjects objects = createOffscreenObjects(IMAGE_WIDTH, IMAGE_HEIGHT);
    colorTexture = objects.colorTexture;
    depthRenderbuffer = objects.depthRenderbuffer;
    framebuffer = objects.framebuffer;
    createPackBuffers(packBuffers, 2, IMAGE_DATA_SIZE);
}

int runApplication(int argc, char** argv) {
    // --help, --version and unknown options are answered before a display is opened.
    if (const auto status = answerCommandLine(argc, argv, std::cout, std::cerr)) {
        return *status;
    }
    initSharedState();
    std::atexit(onExit);
    createWindow(argc, argv);
    initGlState();
    colorTexture = createColorTexture(IMAGE_WIDTH, IMAGE_HEIGHT);

    const ExtensionRegistry& registry = ExtensionRegistry::instance();
    queryCapabilities(registry);
    if (!framebufferSupported) {
        printLine("Termination program due to FBO is NOT supported");
        return 0;
    }

    OffscreenObjects objects;
    objects.colorTexture = colorTexture;
    assembleFramebuffer(objects, IMAGE_WIDTH, IMAGE_HEIGHT);
    framebuffer = objects.framebuffer;
    depthRenderbuffer = objects.depthRenderbuffer;
    reportFramebuffer(framebuffer);
    if (!verifyFramebuffer(framebuffer)) {
        framebufferUsable = false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    if (!packBufferSupported) {
        printLine("Termination program due to PBO is NOT supported");
        return 0;
    }
    createPackBuffers(packBuffers, 2, IMAGE_DATA_SIZE);

    animationTimer.start();
    glutMainLoop();
    return 0;
}

void releaseSharedState() {
    // Closing the window destroys the context before the exit handlers run; the objects
    // died with it, and a GL call without a current context must not be made.
    const bool contextCurrent = glext::currentPlatform().currentDevice() != nullptr;

    if (contextCurrent) {
        glDeleteTextures(1, &colorTexture);
    }
    colorTexture = 0;
    if (framebufferSupported) {
        if (contextCurrent) {
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteRenderbuffers(1, &depthRenderbuffer);
        }
        framebuffer = 0;
        depthRenderbuffer = 0;
    }
    delete[] hostPixels;
    hostPixels = nullptr;
    if (packBufferSupported) {
        if (contextCurrent) {
            glDeleteBuffers(2, packBuffers);
        }
        packBuffers[0] = packBuffers[1] = 0;
    }
}

void initGlState() {
    glShadeModel(GL_SMOOTH);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);

    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);

    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearStencil(0);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);

    initLight();
}

void onIdle() {
    glutPostRedisplay();
}
