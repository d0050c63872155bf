// The WGL binding behind the platform seam. The only file of the program that includes
// windows.h for OpenGL's sake.
#include <windows.h>

#include <cstdint>

#include "glext/gl_api.h"
#include "glext/platform.h"
#include "glext/platform_wgl_detail.h"

// gl_api.h spells the WGL signatures without WINAPI, which only a 64-bit target may do: there
// every calling convention is the same one.
static_assert(sizeof(void*) == 8, "the WGL signatures of gl_api.h need WINAPI on 32-bit Windows");

namespace glext {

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

const char* wglExtensionString() {
    return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
}

WglDeviceContext wglCurrentDevice() {
    return reinterpret_cast<WglDeviceContext>(wglGetCurrentDC());
}

// Unlike glXGetProcAddressARB, wglGetProcAddress answers null for names it does not know, and
// for the OpenGL 1.1 functions, which opengl32.dll exports instead; so null really is missing.
ProcAddress wglLookup(const char* name) {
    return detail::acceptedWglAddress(reinterpret_cast<ProcAddress>(wglGetProcAddress(name)));
}

constexpr Platform wgl{wglExtensionString, wglCurrentDevice, wglLookup};

}  // namespace

const Platform& windowSystemPlatform() {
    return wgl;
}

const char* const SWAP_CONTROL_EXTENSION = "WGL_EXT_swap_control";

const char* windowSystemExtensionString() {
    const Platform& platform = currentPlatform();
    WglDeviceContext device = platform.currentDevice();
    wglGetExtensionsStringARB = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(
        platform.lookup("wglGetExtensionsStringARB"));
    if (wglGetExtensionsStringARB == nullptr || device == nullptr) {
        return nullptr;
    }
    return wglGetExtensionsStringARB(device);
}

bool disableSwapWait() {
    if (wglSwapIntervalEXT == nullptr) {
        return false;
    }
    wglSwapIntervalEXT(0);
    return true;
}

}  // namespace glext
