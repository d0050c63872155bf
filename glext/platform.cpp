#include "glext/platform.h"

namespace glext {

namespace {

// A copy, so that the caller's value need not outlive the call of setPlatform.
bool customInstalled = false;
Platform customPlatform{};

}  // namespace

const Platform& currentPlatform() {
    return customInstalled ? customPlatform : windowSystemPlatform();
}

void setPlatform(const Platform& platform) {
    customPlatform = platform;
    customInstalled = true;
}

void restoreDefaultPlatform() {
    customInstalled = false;
}

}  // namespace glext
