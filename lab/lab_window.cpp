#include "lab/lab_window.h"

#include <cstdlib>

#include <GL/freeglut.h>

#include "app/state.h"
#include "glext/entry_points.h"
#include "glext/platform.h"

namespace {

bool windowed = true;
// 0 means not built. That is also GL's name for the default framebuffer, so windowFramebuffer()
// gives a usable answer with a window too.
GLuint standIn = 0;

// With no window nothing holds the CPU back as a swap chain does once the GPU falls behind, and
// on a queued driver (zink) the frames in flight would pile up without bound. So a windowless
// frame ends with a fence, and the fence of the frame FRAMES_IN_FLIGHT back is waited for
// first: a double-buffered swap chain's limit. Without GL_ARB_sync, only the flush.
constexpr int FRAMES_IN_FLIGHT = 2;
// A ring in which nextInFlight marks the oldest fence, the next to be waited for and replaced.
// Null marks a slot not used yet.
GLsync inFlight[FRAMES_IN_FLIGHT] = {};
int nextInFlight = 0;

bool displayNamed() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// The names of this build's back ends, for a refusal: "glx and egl", or "wgl".
std::string builtNames() {
    std::string names;
    const auto& built = glext::builtPlatforms();
    for (std::size_t i = 0; i < built.size(); ++i) {
        names += (i == 0                  ? ""
                  : i + 1 == built.size() ? " and "
                                          : ", ") +
                 std::string(built[i]->name);
    }
    return names;
}

}  // namespace

LabPlatform defaultPlatform() {
    // The build's window system, unless it is X's and there is no X display while EGL, which
    // needs none, is built in.
    const std::string_view own = glext::windowSystemPlatform().name;
    if (own == platformName(LabPlatform::glx) && !displayNamed() &&
        glext::findPlatform(std::string(platformName(LabPlatform::egl))) != nullptr) {
        return LabPlatform::egl;
    }
    return own == platformName(LabPlatform::wgl) ? LabPlatform::wgl : LabPlatform::glx;
}

OpenedContext openContext(const LabOptions& options) {
    OpenedContext opened;
    // A device is an EGL device: naming one asks for EGL.
    opened.platform = options.platformGiven ? options.platform
                      : options.device >= 0 ? LabPlatform::egl
                                            : defaultPlatform();
    // The device first: without --platform it alone chose EGL, which the user never named.
    const std::string egl(platformName(LabPlatform::egl));
    if (options.device >= 0 && glext::findPlatform(egl) == nullptr) {
        opened.error = "--device chooses an EGL device, which this build does not have (it has " +
                       builtNames() + ")";
        opened.status = 2;
        return opened;
    }
    const std::string name(platformName(opened.platform));
    const glext::Platform* platform = glext::findPlatform(name);
    if (platform == nullptr) {
        opened.error = "--platform " + name + " is not in this build; it has " + builtNames();
        opened.status = 2;
        return opened;
    }
    // EGL is the one back end with no window: the frame workload composes into a framebuffer
    // object standing in for one.
    const bool window = opened.platform != LabPlatform::egl;
    const glext::Opened made = platform->open({.title = "readback-lab",
                                               .width = WINDOW_WIDTH,
                                               .height = WINDOW_HEIGHT,
                                               .window = window,
                                               .device = options.device});
    if (!made.error.empty()) {
        opened.error = made.error;
        opened.status = made.status;
        return opened;
    }
    glext::setPlatform(*platform);
    opened.display = made.display;
    opened.windowed = made.windowed;
    windowed = made.windowed;
    return opened;
}

std::string eglDisplayList() {
    const glext::Platform* egl = glext::findPlatform(std::string(platformName(LabPlatform::egl)));
    return egl != nullptr ? egl->describeDisplays() : "";
}

// May be called repeatedly: it builds once and does nothing when there is a real window. If the
// framebuffer functions are not loaded yet it leaves standIn at 0, so a later call can still build
// it.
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
    // Depth and stencil share one packed buffer, which is why a single attachment call below
    // serves both.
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
    // A reference, so the new fence below lands in the slot just emptied. With two slots, frames 0
    // and 1 fill them without waiting, and frame 2 waits for the fence of frame 0 before taking
    // its place.
    GLsync& oldest = inFlight[nextInFlight];
    if (oldest != nullptr) {
        constexpr GLuint64 SECOND = 1000000000;
        GLenum waited = GL_TIMEOUT_EXPIRED;
        // Waits in steps of a second and repeats only on a timeout. Any other answer, a failed
        // wait included, ends the loop, so an error cannot spin here for ever.
        while (waited == GL_TIMEOUT_EXPIRED) {
            waited = glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, SECOND);
        }
        glDeleteSync(oldest);
    }
    oldest = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Sends the new fence on its way; otherwise it could sit in the command buffer while the CPU
    // goes on to the next frame.
    glFlush();
    nextInFlight = (nextInFlight + 1) % FRAMES_IN_FLIGHT;
}

void pumpWindowEvents() {
    // Without a window freeglut was not initialised, and its event call would abort the program.
    if (windowed) {
        glutMainLoopEvent();
    }
}
