#include "glext/platform.h"

#include "glext/gl_api.h"

namespace glext {

namespace {

// A copy, so that the caller's value need not outlive the call of setPlatform.
bool customInstalled = false;
Platform customPlatform{};

}  // namespace

const Platform& currentPlatform() {
    return customInstalled ? customPlatform : glxPlatform();
}

void setPlatform(const Platform& platform) {
    customPlatform = platform;
    customInstalled = true;
}

void restoreDefaultPlatform() {
    customInstalled = false;
}

bool disableSwapWait() {
    const Platform& platform = currentPlatform();
    XDisplay* display = platform.currentDevice();
    XDrawable drawable = platform.currentDrawable();
    if (glXSwapIntervalEXT == nullptr || display == nullptr || drawable == 0) {
        return false;
    }
    glXSwapIntervalEXT(display, drawable, 0);
    return true;
}

}  // namespace glext
