#include "app/shell.h"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <GL/freeglut.h>

#include "app/command_line.h"
#include "app/input.h"
#include "app/process_guard.h"
#include "app/projection.h"
#include "app/state.h"
#include "diagnostics/framebuffer_check.h"
#include "diagnostics/framebuffer_report.h"
#include "frame/gl_state.h"
#include "frame/offscreen.h"
#include "frame/render_frame.h"
#include "frame/stopwatch.h"
#include "glext/driver_info.h"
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

// --info: which driver the run is on, after the start-up report so that the report itself stays
// as every run prints it.
void printDriverInfo() {
    const glext::ContextStrings strings = glext::contextStrings();
    printLine(("OpenGL renderer: " + strings.renderer).c_str());
    printLine(("OpenGL version: " + strings.version).c_str());
    printLine(("OpenGL vendor: " + strings.vendor).c_str());
    std::string variables;
    for (const auto& [name, value] : glext::driverVariablesInEffect()) {
        variables += (variables.empty() ? "" : " ") + name + "=" + value;
    }
    printLine(("Driver variables: " + (variables.empty() ? "none set" : variables)).c_str());
}

// --seconds: how long the run lasts from its first frame, timed by runTimer.
std::optional<double> runSeconds;
Stopwatch runTimer;

// Set once the exit handlers run, so that the close callback, which the toolkit's own exit
// handler calls again as it destroys the window, does not start a second exit.
bool exiting = false;

void onExit() {
    exiting = true;
    releaseSharedState();
}

// The toolkit destroys the window and its context before it ends the process on a close, which
// would leave onExit no context to delete its objects with. This callback runs first, with the
// window's context current, and ends the process the same way escape does (status 0).
void onWindowClose() {
    if (!exiting) {
        endProgram();
    }
}

// The largest window the driver can render into: beyond it drivers crash rather than fail
// (llvmpipe at 32767x32767). Known once the context exists.
int maxWindowWidth = 0;
int maxWindowHeight = 0;

void findWindowLimits() {
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    GLint renderbuffer = 0;
    if (framebufferSupported) {
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    }
    const auto limit = [renderbuffer](GLint dimension) {
        return renderbuffer > 0 && renderbuffer < dimension ? renderbuffer : dimension;
    };
    maxWindowWidth = limit(viewport[0]);
    maxWindowHeight = limit(viewport[1]);
}

void onReshape(int width, int height) {
    // A larger request is taken back to the limit; the toolkit applies it before the next frame.
    if (maxWindowWidth > 0 && maxWindowHeight > 0 &&
        (width > maxWindowWidth || height > maxWindowHeight)) {
        glutReshapeWindow(width < maxWindowWidth ? width : maxWindowWidth,
                          height < maxWindowHeight ? height : maxWindowHeight);
    }
    // The layout is fixed: two 512x512 halves at the bottom-left, whatever the window size.
    setPerspectiveProjection();
}

// The toolkit's argc and argv: the words that are not ours, kept for the whole run, since the
// toolkit may keep pointers into them.
struct ToolkitArguments {
    int argc = 0;
    char** argv = nullptr;
};
ToolkitArguments toolkitArguments(const std::vector<std::string>& words) {
    static std::vector<std::string> kept;
    static std::vector<char*> pointers;
    kept = words;
    pointers.clear();
    for (std::string& word : kept) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return {static_cast<int>(kept.size()), pointers.data()};
}

void createWindow(ToolkitArguments arguments) {
    int& argc = arguments.argc;
    char** argv = arguments.argv;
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
    glutCloseFunc(onWindowClose);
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
    // --help, --version, unknown options and bad values are answered before a display is
    // opened.
    const CommandLineVerdict commandLine = readCommandLine(argc, argv);
    if (const auto status = answerCommandLine(commandLine, std::cout, std::cerr)) {
        // The answer is the whole point of the run: lost, it is a failure.
        std::string reason;
        if (*status == 0 && !standardOutputWritten(reason)) {
            std::cerr << "readback-demo: cannot write standard output: " << reason << std::endl;
            return EXIT_FAILURE;
        }
        return *status;
    }
    initSharedState();
    createWindow(toolkitArguments(commandLine.toolkitWords));
    // After the toolkit's initialisation, which registers its own exit handler (it destroys
    // the window and its context): handlers run in reverse order, so onExit deletes the GL
    // objects while the context is still current.
    std::atexit(onExit);
    initGlState();
    colorTexture = createColorTexture(IMAGE_WIDTH, IMAGE_HEIGHT);

    const ExtensionRegistry& registry = ExtensionRegistry::instance();
    queryCapabilities(registry);
    findWindowLimits();
    const auto endReport = [&commandLine] {
        if (commandLine.info) {
            printDriverInfo();
        }
    };
    if (!framebufferSupported) {
        printLine("Termination program due to FBO is NOT supported");
        endReport();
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
        endReport();
        return 0;
    }
    endReport();
    createPackBuffers(packBuffers, 2, IMAGE_DATA_SIZE);
    if (commandLine.direct) {
        packBufferMode = false;
    }

    runSeconds = commandLine.seconds;
    animationTimer.start();
    runTimer.start();
    glutMainLoop();
    return 0;
}

void endProgram() {
    if (glext::currentPlatform().currentDevice() != nullptr) {
        glFinish();
    }
    std::exit(0);
}

void releaseSharedState() {
    // Every ending the program controls runs this with the context current; should a context
    // be gone anyway (the display connection lost), the objects died with it, and a GL call
    // without a current context must not be made.
    const bool contextCurrent = glext::currentPlatform().currentDevice() != nullptr;

    // Without framebuffer objects only the texture was made: the other names are 0 and skipped.
    OffscreenObjects objects{colorTexture, framebufferSupported ? depthRenderbuffer : 0u,
                             framebufferSupported ? framebuffer : 0u};
    if (contextCurrent) {
        destroyOffscreenObjects(objects);
    }
    colorTexture = 0;
    if (framebufferSupported) {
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

void onIdle() {
    endIfSignalled();
    if (runSeconds && runTimer.elapsedSeconds() >= *runSeconds) {
        endProgram();  // as the escape key ends the program
    }
    glutPostRedisplay();
}
