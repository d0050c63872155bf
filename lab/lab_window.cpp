#include "lab/lab_window.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <GL/freeglut.h>

#include "app/state.h"
#include "glext/entry_points.h"
#include "glext/platform.h"
#include "lab/shared_context.h"
#if !defined(_WIN32)
#include "glext/platform_egl.h"
#endif

namespace {

bool windowed = true;
GLuint standIn = 0;

// With no window nothing holds the CPU back as a swap chain does once the GPU falls behind, and
// on a queued driver (zink) the frames in flight would pile up without bound. So a windowless
// frame ends with a fence, and the fence of the frame FRAMES_IN_FLIGHT back is waited for
// first: a double-buffered swap chain's limit. Without GL_ARB_sync, only the flush.
constexpr int FRAMES_IN_FLIGHT = 2;
GLsync inFlight[FRAMES_IN_FLIGHT] = {};
int nextInFlight = 0;

bool windowShown = false;

void onDisplay() {
    windowShown = true;
}

// A window of readback-demo's size whose context the lab measures in. Waits until the window
// system has shown it, so the first frame's swap goes to a visible window.
void openWindow() {
    prepareForReadbackThreads();
    int argc = 1;
    char name[] = "readback-lab";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    glutInitWindowPosition(100, 100);
    glutCreateWindow("readback-lab");
    glutDisplayFunc(onDisplay);
    for (int i = 0; i < 200 && !windowShown; ++i) {
        glutMainLoopEvent();
        if (!windowShown) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

#if !defined(_WIN32)
const char* xDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0' ? display : nullptr;
}
#endif

}  // namespace

LabPlatform defaultPlatform() {
#if defined(_WIN32)
    return LabPlatform::wgl;
#else
    return xDisplay() != nullptr ? LabPlatform::glx : LabPlatform::egl;
#endif
}

OpenedContext openContext(const LabOptions& options) {
    OpenedContext opened;
    // A device is an EGL device: naming one asks for EGL.
    opened.platform = options.platformGiven ? options.platform
                      : options.device >= 0 ? LabPlatform::egl
                                            : defaultPlatform();
#if defined(_WIN32)
    // The device first: without --platform it alone chose EGL, which the user never named.
    if (options.device >= 0) {
        opened.error = "--device chooses an EGL device, which the Windows build does not have";
        opened.status = 2;
        return opened;
    }
    if (opened.platform != LabPlatform::wgl) {
        opened.error = "--platform " + std::string(platformName(opened.platform)) +
                       " is not in the Windows build; it has wgl";
        opened.status = 2;
        return opened;
    }
    openWindow();
    opened.display = "WGL window";
#else
    if (opened.platform == LabPlatform::wgl) {
        opened.error = "--platform wgl is the Windows build's; this one has glx and egl";
        opened.status = 2;
        return opened;
    }
    if (opened.platform == LabPlatform::glx) {
        if (options.device >= 0) {
            opened.error = "--device chooses an EGL device; it goes with --platform egl";
            opened.status = 2;
            return opened;
        }
        if (xDisplay() == nullptr) {
            opened.error =
                "no display for --platform glx ($DISPLAY is not set); --platform egl "
                "needs none, and tools/lab.sh uses it";
            opened.status = 1;
            return opened;
        }
        openWindow();
        opened.display = std::string("X display ") + xDisplay();
        return opened;
    }
    const glext::EglDisplays displays = glext::listEglDisplays();
    if (!displays.missing.empty()) {
        opened.error = "--platform egl: " + displays.missing;
        opened.status = 1;
        return opened;
    }
    if (options.device >= 0 &&
        static_cast<std::size_t>(options.device) >= displays.devices.size()) {
        opened.error =
            "there is no EGL device " + std::to_string(options.device) + "\n" + eglDisplayList();
        opened.status = 2;
        return opened;
    }
    const glext::EglContextResult made =
        glext::makeEglContext(options.device >= 0 ? options.device : glext::ANY_EGL_DEVICE);
    if (!made.error.empty()) {
        opened.error = "--platform egl: " + made.error;
        opened.status = 1;
        return opened;
    }
    glext::setPlatform(glext::eglPlatform());
    opened.display = "EGL " + made.display;
    opened.windowed = false;
    windowed = false;
#endif
    return opened;
}

std::string eglDisplayList() {
#if defined(_WIN32)
    return "";
#else
    const glext::EglDisplays displays = glext::listEglDisplays();
    if (!displays.missing.empty()) {
        return "EGL: " + displays.missing + "\n";
    }
    std::string text = "EGL devices (EGL_EXT_platform_device), tried in this order:\n";
    for (std::size_t i = 0; i < displays.devices.size(); ++i) {
        text += "  " + std::to_string(i) + "  " + displays.devices[i] + "\n";
    }
    if (displays.devices.empty()) {
        text += "  (none)\n";
    }
    text += std::string("then EGL_MESA_platform_surfaceless: ") +
            (displays.surfaceless ? "offered" : "not offered") + "\n";
    return text;
#endif
}

void prepareWindowFramebuffer() {
    if (windowed || standIn != 0 || !glext::framebufferEntryPointsLoaded()) {
        return;
    }
    // The window's buffers: colour, and depth with stencil as the window is asked for.
    GLuint buffers[2] = {0, 0};
    glGenRenderbuffers(2, buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, WINDOW_WIDTH, WINDOW_HEIGHT);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, WINDOW_WIDTH, WINDOW_HEIGHT);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &standIn);
    glBindFramebuffer(GL_FRAMEBUFFER, standIn);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              buffers[1]);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

GLuint windowFramebuffer() {
    return standIn;
}

void showImageInWindow(GLuint imageFramebuffer, int size) {
    const int half = WINDOW_HEIGHT;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, imageFramebuffer);
    glBlitFramebuffer(0, 0, size, size, 0, 0, half, half, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Inverted in place: a white quad through the logic op, so no value can map to itself.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(0, 0, half, half);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    for (const GLenum capability : {GL_LIGHTING, GL_TEXTURE_2D, GL_DEPTH_TEST, GL_CULL_FACE,
                                    GL_BLEND, GL_FOG, GL_DITHER, GL_SCISSOR_TEST}) {
        glDisable(capability);
    }
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_INVERT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void presentFrame() {
    if (windowed) {
        glutSwapBuffers();
        return;
    }
    if (glFenceSync == nullptr || glClientWaitSync == nullptr || glDeleteSync == nullptr) {
        glFlush();
        return;
    }
    GLsync& oldest = inFlight[nextInFlight];
    if (oldest != nullptr) {
        constexpr GLuint64 SECOND = 1000000000;
        GLenum waited = GL_TIMEOUT_EXPIRED;
        while (waited == GL_TIMEOUT_EXPIRED) {
            waited = glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, SECOND);
        }
        glDeleteSync(oldest);
    }
    oldest = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    nextInFlight = (nextInFlight + 1) % FRAMES_IN_FLIGHT;
}

void pumpWindowEvents() {
    if (windowed) {
        glutMainLoopEvent();
    }
}
