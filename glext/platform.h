// The seam between the extension registry and the window-system binding: every call the
// registry and the swap-interval helper make into OpenGL or GLX goes through one Platform
// value. The program uses glxPlatform(); unit tests install a fake with chosen strings, null
// results and a record of every lookup, and need no display.
//     glext::setPlatform(fake); ExtensionRegistry registry; ... glext::restoreDefaultPlatform();
// Not thread-safe: install a platform before anything builds a registry.
#pragma once

#include "glext/gl_api.h"

namespace glext {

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
};

// The real GLX binding.
const Platform& glxPlatform();

// The platform in use; glxPlatform() until setPlatform is called.
const Platform& currentPlatform();

// Makes a copy of platform the one in use, for registries built afterwards.
void setPlatform(const Platform& platform);

// Goes back to glxPlatform().
void restoreDefaultPlatform();

// Turns off the wait for the vertical retrace on the current drawable: calls
// glXSwapIntervalEXT(display, drawable, 0) through the seam's current display and drawable.
// Returns false, calling nothing, when the pointer is null or no display or drawable is
// current. Call it only when the registry lists "GLX_EXT_swap_control": the pointer alone
// proves nothing, and calling it on a display that does not offer the extension crashes.
bool disableSwapWait();

}  // namespace glext
