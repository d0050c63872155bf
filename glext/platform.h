// The seam between the extension registry and the window-system binding: every call the
// registry and the swap-interval helper make into OpenGL or the window system goes through one
// Platform value. The program uses windowSystemPlatform(); unit tests install a fake with chosen
// strings, null results and a record of every lookup, and need no display.
//     glext::setPlatform(fake); ExtensionRegistry registry; ... glext::restoreDefaultPlatform();
// One window-system binding per build, one file each: platform_glx.cpp (Linux and other X11
// systems) and platform_wgl.cpp (Windows); beside GLX, platform_egl.cpp offers a context with no
// window system at all (glext/platform_egl.h), installed with setPlatform. Not thread-safe: install
// a platform before anything builds a registry.
#pragma once

#include "glext/gl_api.h"

namespace glext {

#if defined(_WIN32)

struct Platform {
    // The current context's OpenGL extension string (glGetString(GL_EXTENSIONS)); null when no
    // context is current.
    const char* (*extensionString)();
    // The device context of the current context (wglGetCurrentDC); null when none is current.
    WglDeviceContext (*currentDevice)();
    // An entry point by exact name (wglGetProcAddress). Null means missing: the real one
    // answers null for OpenGL 1.1 functions and unknown names, and the few small failure values
    // some drivers return instead are turned into null here.
    ProcAddress (*lookup)(const char* name);
};

#else

struct Platform {
    // The current context's OpenGL extension string (glGetString(GL_EXTENSIONS)); null when no
    // context is current.
    const char* (*extensionString)();
    // The display of the current context (glXGetCurrentDisplay); stands where WGL's device
    // context stands. Null when no context is current.
    XDisplay* (*currentDevice)();
    // The drawable of the current context (glXGetCurrentDrawable); 0 when none.
    XDrawable (*currentDrawable)();
    // The default screen of a display, the screen whose GLX extensions are asked for.
    int (*defaultScreen)(XDisplay* device);
    // An entry point by exact name (glXGetProcAddressARB). Beware: the real one answers
    // non-null for every name, made-up ones included.
    ProcAddress (*lookup)(const char* name);
    // The window-system extensions of the current context when they are not GLX's (EGL:
    // eglQueryString of the current display); null for GLX, whose string
    // windowSystemExtensionString() asks for through lookup.
    const char* (*windowSystemExtensions)();
};

#endif

// The real binding of this build.
const Platform& windowSystemPlatform();

// The platform in use; windowSystemPlatform() until setPlatform is called.
const Platform& currentPlatform();

// Makes a copy of platform the one in use, for registries built afterwards.
void setPlatform(const Platform& platform);

// Goes back to windowSystemPlatform().
void restoreDefaultPlatform();

// The window-system half of gathering, through the platform in use: looks up the binding's
// extension-string function by name (glXQueryExtensionsString or wglGetExtensionsStringARB),
// stores it in its pointer (null included), and returns what it lists for the current device
// (GLX: the display's default screen). A platform with its own windowSystemExtensions answers
// with that instead, and the pointer is left alone. Null, calling nothing, when the pointer or the
// device is null; null too when the function answers null.
const char* windowSystemExtensionString();

// The extension that lists this binding's swap-interval control ("GLX_EXT_swap_control" or
// "WGL_EXT_swap_control"). The capability line keeps the WGL name on every platform.
extern const char* const SWAP_CONTROL_EXTENSION;

// Turns off the wait for the vertical retrace for the current context: glXSwapIntervalEXT
// (display, drawable, 0) through the seam's current display and drawable, or
// wglSwapIntervalEXT(0). Returns false, calling nothing, when the pointer is null or (GLX) no
// display or drawable is current; true once the call is made. Call it only when the
// registry lists SWAP_CONTROL_EXTENSION: the pointer alone proves nothing, and calling it on a
// display that does not offer the extension crashes.
bool disableSwapWait();

}  // namespace glext
