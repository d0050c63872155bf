#include "glext/platform.h"

#include <utility>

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

const char* windowSystemExtensionString() {
    const Platform& platform = currentPlatform();
    return platform.windowSystemExtensions != nullptr ? platform.windowSystemExtensions() : nullptr;
}

bool disableSwapWait() {
    const Platform& platform = currentPlatform();
    return platform.disableSwapWait != nullptr && platform.disableSwapWait();
}

void prepareForReadbackThreads() {
    const Platform& platform = windowSystemPlatform();
    if (platform.prepareThreads != nullptr) {
        platform.prepareThreads();
    }
}

std::string sharedContextMissing() {
    const Platform& platform = currentPlatform();
    if (platform.sharedContextMissing == nullptr || platform.createSharedContext == nullptr ||
        platform.makeCurrent == nullptr || platform.destroySharedContext == nullptr) {
        return std::string("a shared context (the ") +
               (platform.name != nullptr ? platform.name : "unnamed") + " back end makes none)";
    }
    return platform.sharedContextMissing();
}

std::unique_ptr<SharedContext> SharedContext::create() {
    if (!sharedContextMissing().empty()) {
        return nullptr;
    }
    const Platform& platform = currentPlatform();
    SharedContextHandle* made = platform.createSharedContext();
    if (made == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<SharedContext>(new SharedContext(platform, made));
}

SharedContext::SharedContext(const Platform& owner, SharedContextHandle* made)
    : platform(owner), handle(made) {}

SharedContext::~SharedContext() {
    platform.destroySharedContext(handle);
}

bool SharedContext::makeCurrent() {
    return platform.makeCurrent(handle);
}

void SharedContext::release() {
    platform.makeCurrent(nullptr);
}

}  // namespace glext
