// The window-system seam: every call into GLX, EGL or WGL that the program, the lab and the
// registry make goes through one Platform table, and every back end fills the whole table the
// same way, one file each: platform_glx.cpp (X11 systems), platform_egl.cpp (no window system
// at all, beside GLX) and platform_wgl.cpp (Windows). The registry, the swap-interval helper and
// the shared contexts read currentPlatform(); a back end is found by name, opened, and then made
// the one in use:
//     const glext::Platform* egl = glext::findPlatform("egl");
//     glext::Opened opened = egl->open({.title = "readback-lab", .window = false});
//     if (opened.error.empty()) { glext::setPlatform(*egl); ... }
// Unit tests install a fake with chosen strings, null results and a record of every lookup, and
// need no display. Not thread-safe: install a platform before anything builds a registry; the
// shared-context calls are the only ones made on another thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "glext/gl_api.h"

namespace glext {

// A back end's second context in the share group of the one it opened, for a thread of its own.
// Each back end defines it; callers hold it through SharedContext below.
struct SharedContextHandle;

// What open() is asked for: a toolkit window of this size with its context current, or with no
// window (only EGL has that), and, for a back end with several displays, which one.
struct OpenRequest {
    const char* title = "";
    int width = 0;
    int height = 0;
    bool window = true;
    int device = -1;  // an EGL device's index; -1: the first that takes a context
};

struct Opened {
    std::string error;    // empty once a context is current
    int status = 0;       // with an error: 1 this back end cannot run here, 2 a bad request
    std::string display;  // "X display :1", "EGL device 0 (software)", "EGL surfaceless", ...
    bool windowed = true;
};

struct Platform {
    // The back end's name as --platform gives it: "glx", "egl", "wgl" (a test's own otherwise).
    const char* name;

    // Makes the window system's connections safe for a second thread's context, before any is
    // opened (GLX: XInitThreads, which must come before Xlib's first call); open does it
    // itself. False when it cannot be done.
    bool (*prepareThreads)();
    // Makes the context: the window or the surfaceless display, made current on this thread.
    // Once per process.
    Opened (*open)(const OpenRequest& request);
    // Lets go of what open made (the window's toolkit keeps its own). Safe when nothing is open.
    void (*close)();
    // What the back end can open, for a listing: one line each, or empty.
    std::string (*describeDisplays)();

    // The current context's OpenGL extension string (glGetString(GL_EXTENSIONS)); null when no
    // context is current.
    const char* (*extensionString)();
    // The connection of the current context: GLX's Display, EGL's EGLDisplay, WGL's device
    // context. Null when no context is current.
    void* (*currentDevice)();
    // The drawable of the current context (GLX); 0 when none, and always 0 elsewhere.
    std::uintptr_t (*currentDrawable)();
    // The screen of a connection whose extensions are asked for (GLX's default screen); 0
    // elsewhere.
    int (*screenOf)(void* device);
    // An entry point by exact name. Null means missing. Beware: GLX's answers non-null for every
    // name, made-up ones included; WGL's small failure values are turned into null.
    ProcAddress (*lookup)(const char* name);
    // The window system's extensions for the current context (glXQueryExtensionsString of the
    // default screen, eglQueryString of the current display, wglGetExtensionsStringARB); null
    // when there is no context or the function is missing.
    const char* (*windowSystemExtensions)();
    // Turns off the wait for the vertical retrace; false, calling nothing, when it cannot.
    bool (*disableSwapWait)();

    // Empty when a context sharing the current one's objects can be made; otherwise what is
    // missing, in a few words ("a thread-safe display connection", "GLX 1.3").
    std::string (*sharedContextMissing)();
    // On the thread whose context is current; null when refused.
    SharedContextHandle* (*createSharedContext)();
    // On the worker: makes context current there, or with null leaves nothing current; false
    // when refused.
    bool (*makeCurrent)(SharedContextHandle* context);
    // On the thread that made it.
    void (*destroySharedContext)(SharedContextHandle* context);
};

// The back ends of this build, the build's window system first: glx and egl, or wgl.
const std::vector<const Platform*>& builtPlatforms();

// The back end of that name in this build; null when it is not in it.
const Platform* findPlatform(const std::string& name);

// The build's window system: what the program's own window runs on.
const Platform& windowSystemPlatform();

// The platform in use; windowSystemPlatform() until setPlatform is called.
const Platform& currentPlatform();

// Makes a copy of platform the one in use, for registries built afterwards.
void setPlatform(const Platform& platform);

// Goes back to windowSystemPlatform().
void restoreDefaultPlatform();

// The window system's extensions through the platform in use; null when it has none to give.
const char* windowSystemExtensionString();

// The extension that lists this binding's swap-interval control ("GLX_EXT_swap_control" or
// "WGL_EXT_swap_control"). The capability line keeps the WGL name on every platform.
extern const char* const SWAP_CONTROL_EXTENSION;

// Turns off the wait for the vertical retrace through the platform in use: glXSwapIntervalEXT
// (display, drawable, 0) or wglSwapIntervalEXT(0). Returns false, calling nothing, when the
// pointer is null or (GLX) no display or drawable is current; true once the call is made. Call
// it only when the registry lists SWAP_CONTROL_EXTENSION: the pointer alone proves nothing, and
// calling it on a display that does not offer the extension crashes.
bool disableSwapWait();

// For a context that something else opens on the build's window system (a test's), before it
// does: lets the readback thread's shared context use its connection.
void prepareForReadbackThreads();

// Empty when the platform in use can make a shared context for the current one; otherwise what
// is missing. A back end that makes none says so here, and nothing is called.
std::string sharedContextMissing();

// A second OpenGL context in the current context's share group, for a readback thread: made on
// the thread whose context is current, made current on the worker, destroyed on the first thread
// again. Textures, buffers and fences are shared between the two; framebuffers are not.
//     std::unique_ptr<glext::SharedContext> shared = glext::SharedContext::create();
//     worker: shared->makeCurrent(); ... shared->release();
class SharedContext {
  public:
    // Null when sharedContextMissing() names something or the driver refuses one.
    static std::unique_ptr<SharedContext> create();
    ~SharedContext();
    SharedContext(const SharedContext&) = delete;
    SharedContext& operator=(const SharedContext&) = delete;

    // On the worker thread: true once the shared context is current there.
    bool makeCurrent();
    // On the worker thread: nothing current there any more.
    void release();

  private:
    SharedContext(const Platform& owner, SharedContextHandle* made);
    Platform platform;  // the back end that made it, as it was then
    SharedContextHandle* handle;
};

}  // namespace glext
