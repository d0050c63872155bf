// The WGL back end of the seam: the only file of the program that includes windows.h for
// OpenGL's sake, and the only one that calls WGL.
#include <windows.h>

#include <cstdint>

#include "glext/gl_api.h"
#include "glext/platform.h"
#include "glext/platform_detail.h"

// gl_api.h spells the WGL signatures without WINAPI, which only a 64-bit target may do: there
// every calling convention is the same one.
static_assert(sizeof(void*) == 8, "the WGL signatures of gl_api.h need WINAPI on 32-bit Windows");

namespace glext {

// A context on the window's device context, sharing the window context's objects through
// wglShareLists.
struct SharedContextHandle {
    HDC device = nullptr;
    HGLRC context = nullptr;
};

namespace detail {

ProcAddress acceptedWglAddress(ProcAddress raw) {
    const auto value = reinterpret_cast<std::intptr_t>(raw);
    if (value == 0 || value == 1 || value == 2 || value == 3 || value == -1) {
        return nullptr;
    }
    return raw;
}

}  // namespace detail

namespace {

// WGL needs nothing before the window opens.
bool wglPrepareThreads() {
    return true;
}

Opened wglOpen(const OpenRequest& request) {
    Opened opened;
    if (!request.window) {
        opened.error = "WGL has no context without a window";
        opened.status = 2;
        return opened;
    }
    if (request.device >= 0) {
        opened.error = "--device chooses an EGL device, which the Windows build does not have";
        opened.status = 2;
        return opened;
    }
    detail::openToolkitWindow(request);
    opened.display = "WGL window";
    return opened;
}

void wglClose() {
    // The toolkit owns the window and destroys it at exit.
}

std::string wglDisplays() {
    return "";
}

const char* wglExtensionString() {
    return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
}

void* wglCurrentDevice() {
    return wglGetCurrentDC();
}

std::uintptr_t wglNoDrawable() {
    return 0;
}

int wglNoScreen(void*) {
    return 0;
}

// Unlike glXGetProcAddressARB, wglGetProcAddress answers null for names it does not know, and
// for the OpenGL 1.1 functions, which opengl32.dll exports instead; so null really is missing.
ProcAddress wglLookup(const char* name) {
    return detail::acceptedWglAddress(reinterpret_cast<ProcAddress>(wglGetProcAddress(name)));
}

// Through the primitives of the platform in use, so that a test double standing under this
// function sees the lookup: the string function is looked up by name and kept in its pointer
// (null included), then asked for the current device context.
const char* wglWindowSystemExtensions() {
    const Platform& platform = currentPlatform();
    auto device = static_cast<WglDeviceContext>(platform.currentDevice());
    wglGetExtensionsStringARB = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(
        platform.lookup("wglGetExtensionsStringARB"));
    if (wglGetExtensionsStringARB == nullptr || device == nullptr) {
        return nullptr;
    }
    return wglGetExtensionsStringARB(device);
}

bool wglDisableSwapWait() {
    if (wglSwapIntervalEXT == nullptr) {
        return false;
    }
    wglSwapIntervalEXT(0);
    return true;
}

std::string wglSharedContextMissing() {
    if (wglGetCurrentContext() == nullptr || wglGetCurrentDC() == nullptr) {
        return "a shared WGL context";
    }
    return "";
}

SharedContextHandle* wglCreateSharedContext() {
    SharedContextHandle made;
    made.device = wglGetCurrentDC();
    HGLRC current = wglGetCurrentContext();
    if (made.device == nullptr || current == nullptr) {
        return nullptr;
    }
    made.context = wglCreateContext(made.device);
    if (made.context == nullptr) {
        return nullptr;
    }
    if (!wglShareLists(current, made.context)) {
        wglDeleteContext(made.context);
        return nullptr;
    }
    return new SharedContextHandle(made);
}

bool wglMakeCurrentShared(SharedContextHandle* context) {
    if (context == nullptr) {
        return wglMakeCurrent(nullptr, nullptr) != FALSE;
    }
    return wglMakeCurrent(context->device, context->context) != FALSE;
}

void wglDestroySharedContext(SharedContextHandle* context) {
    if (context != nullptr) {
        wglDeleteContext(context->context);
        delete context;
    }
}

constexpr Platform wgl{
    .name = "wgl",
    .prepareThreads = wglPrepareThreads,
    .open = wglOpen,
    .close = wglClose,
    .describeDisplays = wglDisplays,
    .extensionString = wglExtensionString,
    .currentDevice = wglCurrentDevice,
    .currentDrawable = wglNoDrawable,
    .screenOf = wglNoScreen,
    .lookup = wglLookup,
    .windowSystemExtensions = wglWindowSystemExtensions,
    .disableSwapWait = wglDisableSwapWait,
    .sharedContextMissing = wglSharedContextMissing,
    .createSharedContext = wglCreateSharedContext,
    .makeCurrent = wglMakeCurrentShared,
    .destroySharedContext = wglDestroySharedContext,
};

}  // namespace

namespace detail {

const Platform& wglPlatform() {
    return wgl;
}

}  // namespace detail

const std::vector<const Platform*>& builtPlatforms() {
    static const std::vector<const Platform*> built = {&wgl};
    return built;
}

const Platform& windowSystemPlatform() {
    return wgl;
}

const char* const SWAP_CONTROL_EXTENSION = "WGL_EXT_swap_control";

}  // namespace glext
