// Where the lab's context comes from, as --platform chooses: a back end of the window-system
// seam (glext/platform.h), the build's window system (GLX, or WGL on Windows) opening a freeglut
// window of readback-demo's size, or EGL with no window system at all. The frame workload ends each
// frame here: the window's swap, or under EGL, which has no window, a flush after composing the
// frame into a 1024x512 framebuffer object that stands in for the window, with at most two frames
// in flight.
//     const OpenedContext opened = openContext(options);
//     if (!opened.error.empty()) { std::cerr << opened.error << "\n"; return opened.status; }
//     ... build the registry ...
//     prepareWindowFramebuffer();
// One context per process; everything here runs on the main thread.
#pragma once

#include <string>

#include "glext/gl_api.h"
#include "lab/options.h"

struct OpenedContext {
    std::string error;  // empty when the context is current
    int status = 0;     // with an error: 1 the platform cannot run here, 2 a bad choice
    LabPlatform platform = LabPlatform::glx;
    std::string display;  // "X display :1", "EGL device 0 (software)", "EGL surfaceless", ...
    bool windowed = true;
};

// The platform of a run without --platform: the build's window system where a display exists,
// else EGL (Windows: always WGL).
LabPlatform defaultPlatform();

// Chooses the platform, opens the window or the EGL context, makes it current and installs its
// back end as the seam's platform in use, so build the registry only afterwards.
OpenedContext openContext(const LabOptions& options);

// What EGL offers here, for --list and the refusal of a device that does not exist: one line
// per device, numbered, and whether Mesa's surfaceless display is there. Empty in a build
// without EGL (Windows).
std::string eglDisplayList();

// Under EGL, makes the framebuffer object the frame workload composes into; nothing with a
// window. Needs the registry built (the framebuffer entry points).
void prepareWindowFramebuffer();

// The framebuffer standing for the window: 0 with a window.
GLuint windowFramebuffer();

// Shows the image of `imageFramebuffer` (size x size) in the window's left half, scaled to it,
// as its negative: every channel c drawn as 255 - c. So the window never holds the image itself,
// and a read of the window in place of the image fails the check at every size and workload.
// Draws into the framebuffer bound to GL_DRAW_FRAMEBUFFER; GL state is kept.
void showImageInWindow(GLuint imageFramebuffer, int size);

// Ends a frame of the frame workload: the window's swap, or with no window a flush, at most two
// frames left unfinished (a fence each, the older one waited for, as a swap chain would).
void presentFrame();

// Lets the window system deliver its events between runs; nothing with no window.
void pumpWindowEvents();
