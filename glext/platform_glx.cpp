// The GLX binding behind the platform seam. The only file of the program that includes glx.h.
#include <type_traits>

#include <GL/glx.h>

#include "glext/gl_api.h"
#include "glext/platform.h"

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

namespace {

const char* glxExtensionString() {
    return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
}

XDisplay* glxCurrentDevice() {
    return glXGetCurrentDisplay();
}

XDrawable glxCurrentDrawable() {
    return glXGetCurrentDrawable();
}

int glxDefaultScreen(XDisplay* device) {
    return XDefaultScreen(device);
}

ProcAddress glxLookup(const char* name) {
    // May return a non-null address for a name the driver does not support, so a found address
    // does not prove that the extension is there.
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
}

// The closing null means there is no extension query of its own, which sends
// windowSystemExtensionString on to glXQueryExtensionsString.
constexpr Platform glx{glxExtensionString, glxCurrentDevice, glxCurrentDrawable,
                       glxDefaultScreen,   glxLookup,        nullptr};

}  // namespace

const Platform& windowSystemPlatform() {
    return glx;
}

const char* const SWAP_CONTROL_EXTENSION = "GLX_EXT_swap_control";

const char* windowSystemExtensionString() {
    const Platform& platform = currentPlatform();
    if (platform.windowSystemExtensions != nullptr) {
        return platform.windowSystemExtensions();
    }
    XDisplay* device = platform.currentDevice();
    // Looked up again on each call, through whichever platform is current at the time.
    glext::glXQueryExtensionsString = reinterpret_cast<PFNGLXQUERYEXTENSIONSSTRINGPROC>(
        platform.lookup("glXQueryExtensionsString"));
    // Null device means no GLX context is current. It must be ruled out before defaultScreen,
    // because XDefaultScreen reads through the pointer.
    if (glext::glXQueryExtensionsString == nullptr || device == nullptr) {
        return nullptr;
    }
    return glext::glXQueryExtensionsString(device, platform.defaultScreen(device));
}

bool disableSwapWait() {
    const Platform& platform = currentPlatform();
    XDisplay* display = platform.currentDevice();
    XDrawable drawable = platform.currentDrawable();
    // The function pointer has to be filled in before this call. An interval of 0 lets buffer
    // swaps go ahead without waiting for the vertical retrace.
    if (glXSwapIntervalEXT == nullptr || display == nullptr || drawable == 0) {
        return false;
    }
    glXSwapIntervalEXT(display, drawable, 0);
    return true;
}

}  // namespace glext
