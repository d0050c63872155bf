// Probes for the include-order test: each is built in its own translation unit, which includes
// the system's glx.h or freeglut.h before or after gl_api.h, and reports where the plain
// function names lead there.
#pragma once

#include <vector>

namespace readback::test {

struct IncludeOrderProbe {
    const char* order;
    const void* bindFramebuffer;  // &glBindFramebuffer as that unit sees it
    const void* activeTexture;    // &glActiveTexture (gl.h also declares the library function)
    const void* swapInterval;     // &glXSwapIntervalEXT
};

IncludeOrderProbe probeGlxFirst();
IncludeOrderProbe probeGlxAfter();
IncludeOrderProbe probeFreeglutFirst();
IncludeOrderProbe probeFreeglutAfter();

inline std::vector<IncludeOrderProbe> includeOrderProbes() {
    return {probeGlxFirst(), probeGlxAfter(), probeFreeglutFirst(), probeFreeglutAfter()};
}

}  // namespace readback::test
