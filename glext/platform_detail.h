// Internals of the seam that its back ends share and its tests reach: each back end's table by
// name, the toolkit window the windowed ones open, and how a raw wglGetProcAddress result is
// read.
#pragma once

#include "glext/gl_api.h"
#include "glext/platform.h"

namespace glext::detail {

// The back ends' tables; only those of this build are defined (glx and egl, or wgl).
const Platform& glxPlatform();
const Platform& eglPlatform();
const Platform& wglPlatform();

// The toolkit's window of the request's size and title, its context current, once the window
// system has shown it (so that a first swap goes to a visible window). The windowed back ends'
// open; the window lives until the process ends.
void openToolkitWindow(const OpenRequest& request);

// wglGetProcAddress's answer as an entry point, or null for a failure: null itself, and the
// values 1, 2, 3 and -1 that some drivers return instead of null.
ProcAddress acceptedWglAddress(ProcAddress raw);

}  // namespace glext::detail
