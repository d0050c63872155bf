// The GLX back end of the seam: the program's file that includes glx.h, and the only one that
// calls GLX or Xlib.
#include <cstdlib>
#include <type_traits>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include "glext/gl_api.h"
#include "glext/platform.h"
#include "glext/platform_detail.h"

// The types gl_api.h spells without Xlib must be the ones glx.h uses.
static_assert(std::is_same_v<glext::XDisplay, Display>);
static_assert(std::is_same_v<glext::XDrawable, GLXDrawable>);
// Function addresses are cast to these pointer types, and a cast would hide a differing signature;
// the comparison makes it a build error instead.
static_assert(std::is_same_v<glext::PFNGLXSWAPINTERVALEXTPROC, ::PFNGLXSWAPINTERVALEXTPROC>);
static_assert(
    std::is_same_v<glext::PFNGLXQUERYEXTENSIONSSTRINGPROC, decltype(&::glXQueryExtensionsString)>);
static_assert(std::is_same_v<glext::ProcAddress, __GLXextFuncPtr>);

namespace glext {

// The worker's context is current on the window's drawable, never drawn to.
struct SharedContextHandle {
    Display* display = nullptr;
    GLXDrawable drawable = 0;
    GLXContext context = nullptr;
};

namespace {

// Set once open made Xlib thread-safe, before its first call: the readback thread's GLX calls
// share the window's display connection.
bool threadsPrepared = false;

const char* xDisplayName() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0' ? display : nullptr;
}

bool glxPrepareThreads() {
    if (!threadsPrepared) {
        threadsPrepared = XInitThreads() != 0;
    }
    return threadsPrepared;
}

Opened glxOpen(const OpenRequest& request) {
    Opened opened;
    if (!request.window) {
        opened.error = "GLX has no context without a window; --platform egl has";
        opened.status = 2;
        return opened;
    }
    if (request.device >= 0) {
        opened.error = "--device chooses an EGL device; it goes with --platform egl";
        opened.status = 2;
        return opened;
    }
    if (xDisplayName() == nullptr) {
        opened.error =
            "no display for --platform glx ($DISPLAY is not set); --platform egl needs none, "
            "and tools/lab.sh uses it";
        opened.status = 1;
        return opened;
    }
    glxPrepareThreads();
    detail::openToolkitWindow(request);
    opened.display = std::string("X display ") + xDisplayName();
    return opened;
}

void glxClose() {
    // The toolkit owns the window and destroys it at exit.
}

std::string glxDisplays() {
    return "";
}

const char* glxExtensionString() {
    return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
}

void* glxCurrentDevice() {
    return glXGetCurrentDisplay();
}

std::uintptr_t glxCurrentDrawable() {
    return glXGetCurrentDrawable();
}

int glxScreenOf(void* device) {
    return XDefaultScreen(static_cast<Display*>(device));
}

ProcAddress glxLookup(const char* name) {
    // May return a non-null address for a name the driver does not support, so a found address
    // does not prove that the extension is there.
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
}

// Through the primitives of the platform in use, so that a test double standing under this
// function sees every lookup: the string function is looked up by name and kept in its pointer
// (null included), then asked for the display's default screen.
const char* glxWindowSystemExtensions() {
    const Platform& platform = currentPlatform();
    void* device = platform.currentDevice();
    glext::glXQueryExtensionsString = reinterpret_cast<PFNGLXQUERYEXTENSIONSSTRINGPROC>(
        platform.lookup("glXQueryExtensionsString"));
    if (glext::glXQueryExtensionsString == nullptr || device == nullptr) {
        return nullptr;
    }
    return glext::glXQueryExtensionsString(static_cast<XDisplay*>(device),
                                           platform.screenOf(device));
}

bool glxDisableSwapWait() {
    const Platform& platform = currentPlatform();
    auto* display = static_cast<XDisplay*>(platform.currentDevice());
    const auto drawable = static_cast<XDrawable>(platform.currentDrawable());
    if (glXSwapIntervalEXT == nullptr || display == nullptr || drawable == 0) {
        return false;
    }
    glXSwapIntervalEXT(display, drawable, 0);
    return true;
}

std::string glxSharedContextMissing() {
    if (!threadsPrepared) {
        return "a thread-safe display connection";
    }
    if (glXGetCurrentContext() == nullptr || glXGetCurrentDisplay() == nullptr) {
        return "a shared GLX context";
    }
    int major = 0;
    int minor = 0;
    if (glXQueryVersion(glXGetCurrentDisplay(), &major, &minor) == False ||
        (major == 1 && minor < 3)) {
        return "GLX 1.3";
    }
    return "";
}

// With the current context's own frame-buffer configuration, so that the two may share.
SharedContextHandle* glxCreateSharedContext() {
    SharedContextHandle made;
    made.display = glXGetCurrentDisplay();
    made.drawable = glXGetCurrentDrawable();
    GLXContext current = glXGetCurrentContext();
    if (made.display == nullptr || current == nullptr) {
        return nullptr;
    }
    int configId = 0;
    int screen = 0;
    glXQueryContext(made.display, current, GLX_FBCONFIG_ID, &configId);
    glXQueryContext(made.display, current, GLX_SCREEN, &screen);
    const int attributes[] = {GLX_FBCONFIG_ID, configId, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(made.display, screen, attributes, &count);
    if (configs == nullptr || count < 1) {
        if (configs != nullptr) {
            XFree(configs);
        }
        return nullptr;
    }
    made.context = glXCreateNewContext(made.display, configs[0], GLX_RGBA_TYPE, current, True);
    XFree(configs);
    if (made.context == nullptr) {
        return nullptr;
    }
    return new SharedContextHandle(made);
}

bool glxMakeCurrent(SharedContextHandle* context) {
    if (context == nullptr) {
        Display* display = glXGetCurrentDisplay();
        return display == nullptr || glXMakeCurrent(display, None, nullptr) == True;
    }
    return glXMakeCurrent(context->display, context->drawable, context->context) == True;
}

void glxDestroySharedContext(SharedContextHandle* context) {
    if (context != nullptr) {
        glXDestroyContext(context->display, context->context);
        delete context;
    }
}

constexpr Platform glx{
    .name = "glx",
    .prepareThreads = glxPrepareThreads,
    .open = glxOpen,
    .close = glxClose,
    .describeDisplays = glxDisplays,
    .extensionString = glxExtensionString,
    .currentDevice = glxCurrentDevice,
    .currentDrawable = glxCurrentDrawable,
    .screenOf = glxScreenOf,
    .lookup = glxLookup,
    .windowSystemExtensions = glxWindowSystemExtensions,
    .disableSwapWait = glxDisableSwapWait,
    .sharedContextMissing = glxSharedContextMissing,
    .createSharedContext = glxCreateSharedContext,
    .makeCurrent = glxMakeCurrent,
    .destroySharedContext = glxDestroySharedContext,
};

}  // namespace

namespace detail {

const Platform& glxPlatform() {
    return glx;
}

}  // namespace detail

const Platform& windowSystemPlatform() {
    return glx;
}

const char* const SWAP_CONTROL_EXTENSION = "GLX_EXT_swap_control";

}  // namespace glext
