// The readback thread's context on Windows: a WGL context on the window's device context,
// sharing the window context's objects through wglShareLists.
#include <windows.h>

#include "lab/shared_context.h"

struct SharedContext::Handles {
    HDC device = nullptr;
    HGLRC context = nullptr;
};

void prepareForReadbackThreads() {
    // WGL needs nothing before the window opens.
}

std::string sharedContextMissing() {
    if (wglGetCurrentContext() == nullptr || wglGetCurrentDC() == nullptr) {
        return "a shared WGL context";
    }
    return "";
}

std::unique_ptr<SharedContext> SharedContext::create() {
    if (!sharedContextMissing().empty()) {
        return nullptr;
    }
    auto made = std::make_unique<Handles>();
    made->device = wglGetCurrentDC();
    made->context = wglCreateContext(made->device);
    if (made->context == nullptr) {
        return nullptr;
    }
    if (!wglShareLists(wglGetCurrentContext(), made->context)) {
        wglDeleteContext(made->context);
        return nullptr;
    }
    return std::unique_ptr<SharedContext>(new SharedContext(std::move(made)));
}

SharedContext::SharedContext(std::unique_ptr<Handles> made) : handles(std::move(made)) {}

SharedContext::~SharedContext() {
    wglDeleteContext(handles->context);
}

bool SharedContext::makeCurrent() {
    return wglMakeCurrent(handles->device, handles->context) != FALSE;
}

void SharedContext::release() {
    wglMakeCurrent(nullptr, nullptr);
}
