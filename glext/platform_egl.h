// The EGL binding behind the platform seam, for running with no window system at all: a
// desktop OpenGL context (compatibility profile) made current with no surface, which renders
// only into framebuffer objects. libEGL is loaded when first asked for, so a build that never
// uses EGL still runs where it is not installed.
//     glext::EglContextResult made = glext::makeEglContext(glext::ANY_EGL_DEVICE);
//     if (made.error.empty()) { glext::setPlatform(glext::eglPlatform()); ... }
// Displays are tried in this order: every device of EGL_EXT_platform_device in the order EGL
// enumerates them (or only the one asked for), then Mesa's EGL_MESA_platform_surfaceless. The
// first display on which a context can be made current wins. Linux and other non-Windows
// systems only; not thread-safe.
#pragma once

#include <string>
#include <vector>

#include "glext/platform.h"

namespace glext {

// What EGL offers here, without making any context.
struct EglDisplays {
    // What is missing for EGL to be used at all, for a one-line message (libEGL itself, or
    // both platform extensions); empty when at least one display can be tried.
    std::string missing;
    // One line per device of EGL_EXT_platform_device, in enumeration order: its DRM node, or
    // "software" for Mesa's software device. Empty when the extension is not offered.
    std::vector<std::string> devices;
    bool surfaceless = false;  // EGL_MESA_platform_surfaceless offered
};

EglDisplays listEglDisplays();

inline constexpr int ANY_EGL_DEVICE = -1;

struct EglContextResult {
    std::string error;    // empty when a context is current
    std::string display;  // the display used: "device 0 (software)" or "surfaceless"
};

// Makes a context current on the first display of the order above that takes one, or on the
// EGL device of index device only. The context lasts until the process ends. On failure the
// error names what is missing or what the last display refused.
EglContextResult makeEglContext(int device);

// The seam's platform for that context: eglGetProcAddress for entry points and
// eglQueryString(EGL_EXTENSIONS) of the current display for the window-system extensions.
// Meaningful only after makeEglContext succeeded.
const Platform& eglPlatform();

// Whether the context current on this thread is the one makeEglContext made.
bool eglContextCurrent();

// A second context in that context's share group, for a thread of its own (same config and
// attributes); null when EGL refuses one or none was made. An EGLContext, untyped here so that
// callers need not see EGL's headers.
void* createSharedEglContext();

// Makes context current on the calling thread with no surface, or with null leaves nothing
// current there. False when EGL refuses.
bool makeSharedEglContextCurrent(void* context);

void destroySharedEglContext(void* context);

}  // namespace glext
