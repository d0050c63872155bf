/*
 * Makes a second context that shares objects with the current one, through EGL when an EGL context
 * is current and through GLX otherwise. Creation first runs the check that reports what is
 * missing, then keeps what it made in Handles, whose EGL pointer steers the later calls. On the
 * GLX path prepareForReadbackThreads must have succeeded beforehand, or creation returns null.
 */
#include "lab/shared_context.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include "glext/platform_egl.h"

// With no X server the lab's context is EGL's, and so is the worker's (glext/platform_egl.h).
struct SharedContext::Handles {
    // Non-null marks the EGL path; the GLX fields below then keep their defaults and are not used.
    void* eglContext = nullptr;
    Display* display = nullptr;
    GLXDrawable drawable = 0;
    GLXContext context = nullptr;
};

namespace {

bool threadsPrepared = false;

}  // namespace

void prepareForReadbackThreads() {
    threadsPrepared = XInitThreads() != 0;
}

std::string sharedContextMissing() {
    if (glext::eglContextCurrent()) {
        return "";
    }
    if (!threadsPrepared) {
        return "a thread-safe display connection";
    }
    if (glXGetCurrentContext() == nullptr || glXGetCurrentDisplay() == nullptr) {
        return "a shared GLX context";
    }
    int major = 0;
    int minor = 0;
    // glXChooseFBConfig and glXCreateNewContext, which create() calls, came with GLX 1.3: 1.2 is
    // turned away, 1.4 passes.
    if (glXQueryVersion(glXGetCurrentDisplay(), &major, &minor) == False ||
        (major == 1 && minor < 3)) {
        return "GLX 1.3";
    }
    return "";
}

std::unique_ptr<SharedContext> SharedContext::create() {
    if (!sharedContextMissing().empty()) {
        return nullptr;
    }
    auto made = std::make_unique<Handles>();
    if (glext::eglContextCurrent()) {
        made->eglContext = glext::createSharedEglContext();
        if (made->eglContext == nullptr) {
            return nullptr;
        }
        return std::unique_ptr<SharedContext>(new SharedContext(std::move(made)));
    }
    made->display = glXGetCurrentDisplay();
    made->drawable = glXGetCurrentDrawable();
    GLXContext current = glXGetCurrentContext();
    int configId = 0;
    int screen = 0;
    glXQueryContext(made->display, current, GLX_FBCONFIG_ID, &configId);
    glXQueryContext(made->display, current, GLX_SCREEN, &screen);
    // Choosing by the current context's own config ID, on its screen, keeps the new context
    // compatible with the drawable it will be made current on.
    const int attributes[] = {GLX_FBCONFIG_ID, configId, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(made->display, screen, attributes, &count);
    if (configs == nullptr || count < 1) {
        if (configs != nullptr) {
            XFree(configs);
        }
        return nullptr;
    }
    made->context = glXCreateNewContext(made->display, configs[0], GLX_RGBA_TYPE, current, True);
    XFree(configs);
    if (made->context == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<SharedContext>(new SharedContext(std::move(made)));
}

SharedContext::SharedContext(std::unique_ptr<Handles> made) : handles(std::move(made)) {}

SharedContext::~SharedContext() {
    if (handles->eglContext != nullptr) {
        glext::destroySharedEglContext(handles->eglContext);
        return;
    }
    // Only the context is destroyed: display and drawable were borrowed from the current context
    // in create().
    glXDestroyContext(handles->display, handles->context);
}

bool SharedContext::makeCurrent() {
    if (handles->eglContext != nullptr) {
        return glext::makeSharedEglContextCurrent(handles->eglContext);
    }
    return glXMakeCurrent(handles->display, handles->drawable, handles->context) == True;
}

void SharedContext::release() {
    if (handles->eglContext != nullptr) {
        glext::makeSharedEglContextCurrent(nullptr);
        return;
    }
    // GLX takes a null context only together with the drawable None.
    glXMakeCurrent(handles->display, None, nullptr);
}
