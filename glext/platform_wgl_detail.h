// Internals of the WGL binding that its tests reach: how a raw wglGetProcAddress result is read.
#pragma once

#include "glext/gl_api.h"

namespace glext::detail {

// wglGetProcAddress's answer as an entry point, or null for a failure: null itself, and the
// values 1, 2, 3 and -1 that some drivers return instead of null.
ProcAddress acceptedWglAddress(ProcAddress raw);

}  // namespace glext::detail
