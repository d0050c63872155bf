// The EGL back end of the seam, for running with no window system at all: a desktop OpenGL
// context (compatibility profile) made current with no surface, which renders only into
// framebuffer objects. The only file of the program that includes EGL's headers or calls EGL.
// libEGL (the system's loader) is opened with dlopen when first asked for, so that its absence
// is a message and not a program that cannot start, and a build that never uses EGL still runs
// where it is not installed.
// Displays are tried in this order: every device of EGL_EXT_platform_device in the order EGL
// enumerates them (or only the one asked for), then Mesa's EGL_MESA_platform_surfaceless. The
// first display on which a context can be made current wins.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "glext/gl_api.h"
#include "glext/platform.h"
#include "glext/platform_detail.h"

namespace glext {

// A context in the share group of the one open made, current with no surface.
struct SharedContextHandle {
    EGLContext context = EGL_NO_CONTEXT;
};

namespace {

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

constexpr int ANY_EGL_DEVICE = -1;

struct EglContextResult {
    std::string error;    // empty when a context is current
    std::string display;  // the display used: "device 0 (software)" or "surfaceless"
};

// The versioned name is the one a runtime install provides. It also begins the messages about a
// library that cannot be loaded or that lacks a function.
constexpr const char* LIBRARY = "libEGL.so.1";

// The core EGL functions, found in libEGL by name; the extension ones through
// eglGetProcAddress.
struct Egl {
    // Set only once the library is open and every core function was found. Until then some
    // pointers may be null, so listEglDisplays tests this before it calls through them.
    bool loaded = false;
    std::string missing;
    PFNEGLGETPROCADDRESSPROC getProcAddress = nullptr;
    PFNEGLQUERYSTRINGPROC queryString = nullptr;
    PFNEGLGETERRORPROC getError = nullptr;
    PFNEGLINITIALIZEPROC initialize = nullptr;
    PFNEGLTERMINATEPROC terminate = nullptr;
    PFNEGLBINDAPIPROC bindApi = nullptr;
    PFNEGLCHOOSECONFIGPROC chooseConfig = nullptr;
    PFNEGLCREATECONTEXTPROC createContext = nullptr;
    PFNEGLDESTROYCONTEXTPROC destroyContext = nullptr;
    PFNEGLMAKECURRENTPROC makeCurrent = nullptr;
    PFNEGLGETCURRENTDISPLAYPROC getCurrentDisplay = nullptr;
    PFNEGLGETCURRENTCONTEXTPROC getCurrentContext = nullptr;
    // These three stay null when the client extension string does not list their extension. That
    // is not a failure: loaded still becomes true, and the functions below test the pointers they
    // need.
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay = nullptr;
    PFNEGLQUERYDEVICESEXTPROC queryDevices = nullptr;
    PFNEGLQUERYDEVICESTRINGEXTPROC queryDeviceString = nullptr;
};

template <typename Pointer>
bool find(void* library, Pointer& pointer, const char* name, std::string& missing) {
    pointer = reinterpret_cast<Pointer>(dlsym(library, name));
    // Only the first absent name is kept, giving a message such as "libEGL.so.1 has no
    // eglBindAPI".
    if (pointer == nullptr && missing.empty()) {
        missing = std::string(LIBRARY) + " has no " + name;
    }
    return pointer != nullptr;
}

template <typename Pointer>
void findExtension(const Egl& egl, Pointer& pointer, const char* name) {
    // eglGetProcAddress may return a non-null address even for a function the implementation does
    // not support, so callers look for the extension's name in the client string first.
    pointer = reinterpret_cast<Pointer>(egl.getProcAddress(name));
}

// Whether the space-separated list names exactly name.
bool lists(const char* list, std::string_view name) {
    if (list == nullptr) {
        return false;
    }
    const std::string_view all(list);
    std::size_t position = 0;
    while (position < all.size()) {
        // For the last name find gives npos, which min turns into the end of the list. Looking for
        // "BC" in "A BC" compares "A" (0 to 1), then "BC" (2 to 4). Comparing whole names keeps a
        // longer name that merely begins with the wanted one from matching.
        const std::size_t end = std::min(all.find(' ', position), all.size());
        if (all.substr(position, end - position) == name) {
            return true;
        }
        position = end + 1;
    }
    return false;
}

const Egl& egl() {
    // The lambda runs once, on the first call, and its result is kept for the life of the process.
    // A failure is kept too: later calls return the same missing text without trying to load
    // again.
    static const Egl loaded = [] {
        Egl e;
        // Never closed: the context lives as long as the process.
        void* library = dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            e.missing = std::string(LIBRARY) + " cannot be loaded (Debian package libegl1)";
            return e;
        }
        // The chain stops at the first function not found, which leaves the later pointers null.
        const bool core = find(library, e.getProcAddress, "eglGetProcAddress", e.missing) &&
                          find(library, e.queryString, "eglQueryString", e.missing) &&
                          find(library, e.getError, "eglGetError", e.missing) &&
                          find(library, e.initialize, "eglInitialize", e.missing) &&
                          find(library, e.terminate, "eglTerminate", e.missing) &&
                          find(library, e.bindApi, "eglBindAPI", e.missing) &&
                          find(library, e.chooseConfig, "eglChooseConfig", e.missing) &&
                          find(library, e.createContext, "eglCreateContext", e.missing) &&
                          find(library, e.destroyContext, "eglDestroyContext", e.missing) &&
                          find(library, e.makeCurrent, "eglMakeCurrent", e.missing) &&
                          find(library, e.getCurrentDisplay, "eglGetCurrentDisplay", e.missing) &&
                          find(library, e.getCurrentContext, "eglGetCurrentContext", e.missing);
        if (!core) {
            return e;
        }
        // The client extensions: EGL_NO_DISPLAY's string, null before EGL 1.5 without
        // EGL_EXT_client_extensions.
        const char* client = e.queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (lists(client, "EGL_EXT_platform_base")) {
            findExtension(e, e.getPlatformDisplay, "eglGetPlatformDisplayEXT");
        }
        // Either name will do: EGL_EXT_device_base is the older extension that covers both
        // enumerating devices and querying them.
        if (lists(client, "EGL_EXT_device_enumeration") || lists(client, "EGL_EXT_device_base")) {
            findExtension(e, e.queryDevices, "eglQueryDevicesEXT");
            findExtension(e, e.queryDeviceString, "eglQueryDeviceStringEXT");
        }
        e.loaded = true;
        return e;
    }();
    return loaded;
}

const char* clientExtensions() {
    // Calls through queryString without a test, so it may run only after libEGL was loaded.
    return egl().queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
}

bool deviceDisplaysOffered() {
    const Egl& e = egl();
    // The pointers are tested as well as the name, because makeEglContext calls getPlatformDisplay
    // on the strength of this answer.
    return e.getPlatformDisplay != nullptr && e.queryDevices != nullptr &&
           lists(clientExtensions(), "EGL_EXT_platform_device");
}

bool surfacelessOffered() {
    return egl().getPlatformDisplay != nullptr &&
           lists(clientExtensions(), "EGL_MESA_platform_surfaceless");
}

std::vector<EGLDeviceEXT> devices() {
    const Egl& e = egl();
    EGLint count = 0;
    // The first call passes no array and only asks for the count; the second fills an array of
    // that size. No extension, a failed query and no devices all give an empty vector.
    if (!deviceDisplaysOffered() || !e.queryDevices(0, nullptr, &count) || count <= 0) {
        return {};
    }
    std::vector<EGLDeviceEXT> found(static_cast<std::size_t>(count));
    if (!e.queryDevices(count, found.data(), &count)) {
        return {};
    }
    // The second call writes back how many handles it stored. Cutting the vector to that number
    // keeps unfilled entries from being taken for devices.
    found.resize(static_cast<std::size_t>(count));
    return found;
}

// What a user can tell the device by: its DRM node, or Mesa's software device.
std::string describe(EGLDeviceEXT device) {
    const Egl& e = egl();
    // A null string makes both lists calls false, so without queryDeviceString the answer is "no
    // name given" and the call for the DRM node is never reached.
    const char* extensions =
        e.queryDeviceString != nullptr ? e.queryDeviceString(device, EGL_EXTENSIONS) : nullptr;
    if (lists(extensions, "EGL_EXT_device_drm")) {
        const char* node = e.queryDeviceString(device, EGL_DRM_DEVICE_FILE_EXT);
        if (node != nullptr) {
            return node;
        }
    }
    if (lists(extensions, "EGL_MESA_device_software")) {
        return "software";
    }
    return "no name given";
}

// The longest result is 12 characters of text and 8 hexadecimal digits, which fits the buffer.
// eglGetError reports on the most recent EGL call of the thread, so callers must fetch the code
// before making another.
std::string errorText(EGLint code) {
    char text[32];
    std::snprintf(text, sizeof text, "EGL error 0x%04x", static_cast<unsigned>(code));
    return text;
}

// The context makeEglContext made, for contexts shared with it.
struct Made {
    EGLDisplay display = EGL_NO_DISPLAY;
    // Stays EGL_NO_CONFIG_KHR when the display can make contexts without a config;
    // createSharedEglContext passes on the same value.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    EGLContext context = EGL_NO_CONTEXT;
    // Kept with its closing EGL_NONE, so that data() can be handed to eglCreateContext as it is.
    std::vector<EGLint> attributes;
};
Made made;

// Initialises display and makes a desktop OpenGL context current on it with no surface. Empty
// on success, else why not (and the display is let go).
std::string makeCurrentOn(EGLDisplay display) {
    const Egl& e = egl();
    // The code read here is that of the getPlatformDisplay call which produced the argument, since
    // no other EGL call comes between them.
    if (display == EGL_NO_DISPLAY) {
        return "no display (" + errorText(e.getError()) + ")";
    }
    EGLint major = 0;
    EGLint minor = 0;
    // A failure here returns at once, without eglTerminate, because the display was not
    // initialised. Later refusals are collected in refusal and go through the shared cleanup.
    if (!e.initialize(display, &major, &minor)) {
        return "eglInitialize failed (" + errorText(e.getError()) + ")";
    }
    const char* extensions = e.queryString(display, EGL_EXTENSIONS);
    std::string refusal;
    // Without this extension a context cannot be made current with EGL_NO_SURFACE. The bound API
    // is state of the calling thread and starts as OpenGL ES, so eglBindAPI has to come before
    // eglCreateContext.
    if (!lists(extensions, "EGL_KHR_surfaceless_context")) {
        refusal = "no EGL_KHR_surfaceless_context";
    } else if (!e.bindApi(EGL_OPENGL_API)) {
        refusal = "no desktop OpenGL (eglBindAPI)";
    }
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // A config is chosen only where the display insists on one. eglChooseConfig can succeed and
    // match nothing, hence the separate test of count.
    if (refusal.empty() && !lists(extensions, "EGL_KHR_no_config_context")) {
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        if (!e.chooseConfig(display, wanted, &config, 1, &count) || count < 1) {
            refusal = "no config for desktop OpenGL";
        }
    }
    EGLContext context = EGL_NO_CONTEXT;
    if (refusal.empty()) {
        // Compatibility profile: the mesh pass uses the fixed-function pipeline. With no
        // version asked for, the driver gives its highest compatible one.
        const bool profiles =
            (major > 1 || minor >= 5) || lists(extensions, "EGL_KHR_create_context");
        // The profile attributes belong to EGL 1.5 and to EGL_KHR_create_context. An EGL 1.4
        // display without that extension would reject them.
        const EGLint profile[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        // With profiles all three values are copied; without, the copy starts at index 2 and holds
        // EGL_NONE alone. The list is stored before the attempt, so each attempt that gets this
        // far replaces it.
        made.attributes.assign(profiles ? profile : profile + 2, std::end(profile));
        context = e.createContext(display, config, EGL_NO_CONTEXT, made.attributes.data());
        if (context == EGL_NO_CONTEXT) {
            refusal = "eglCreateContext failed (" + errorText(e.getError()) + ")";
        } else if (!e.makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            // The error text is built before eglDestroyContext, which would replace the error
            // code.
            refusal = "eglMakeCurrent with no surface failed (" + errorText(e.getError()) + ")";
            e.destroyContext(display, context);
        }
    }
    if (!refusal.empty()) {
        e.terminate(display);
        return refusal;
    }
    // The display, config and context are recorded only after success, so a refused display never
    // appears here. The functions for shared contexts take a context other than EGL_NO_CONTEXT as
    // proof that the rest is filled in.
    made.display = display;
    made.config = config;
    made.context = context;
    return "";
}

EglDisplays listEglDisplays() {
    EglDisplays displays;
    const Egl& e = egl();
    if (!e.loaded) {
        displays.missing = e.missing;
        return displays;
    }
    // devices() is empty when the extension is not offered, so the loop needs no test of its own.
    // The order is kept, since a position in this list is the device number makeEglContext takes.
    for (EGLDeviceEXT device : devices()) {
        displays.devices.push_back(describe(device));
    }
    displays.surfaceless = surfacelessOffered();
    if (!deviceDisplaysOffered() && !displays.surfaceless) {
        displays.missing =
            "EGL offers neither EGL_EXT_platform_device nor EGL_MESA_platform_surfaceless";
    }
    return displays;
}

EglContextResult makeEglContext(int device) {
    EglContextResult result;
    const EglDisplays displays = listEglDisplays();
    if (!displays.missing.empty()) {
        result.error = displays.missing;
        return result;
    }
    const Egl& e = egl();
    // This is a second enumeration, after the one in listEglDisplays. The code below pairs
    // found[i] with displays.devices[i], so both must hold the same devices in the same order.
    const std::vector<EGLDeviceEXT> found = devices();
    std::string refusals;
    // Returns true and records the name when a context became current. Otherwise it adds to
    // refusals, which can grow to "device 0 (software): no EGL_KHR_surfaceless_context;
    // surfaceless: eglInitialize failed (EGL error 0x3001)".
    auto tryDisplay = [&](EGLDisplay display, const std::string& name) {
        const std::string refusal = makeCurrentOn(display);
        if (refusal.empty()) {
            result.display = name;
            return true;
        }
        refusals += (refusals.empty() ? "" : "; ") + name + ": " + refusal;
        return false;
    };
    if (device != ANY_EGL_DEVICE) {
        // ANY_EGL_DEVICE is -1 and was dealt with above, so any other negative number is refused
        // here along with those past the end.
        if (device < 0 || static_cast<std::size_t>(device) >= found.size()) {
            result.error = "there is no EGL device " + std::to_string(device);
            return result;
        }
        const std::string name = "device " + std::to_string(device) + " (" +
                                 displays.devices[static_cast<std::size_t>(device)] + ")";
        // A device asked for by number has no fallback: if it refuses, neither the other devices
        // nor the surfaceless display is tried.
        if (!tryDisplay(e.getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT,
                                             found[static_cast<std::size_t>(device)], nullptr),
                        name)) {
            result.error = refusals;
        }
        return result;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (tryDisplay(e.getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, found[i], nullptr),
                       "device " + std::to_string(i) + " (" + displays.devices[i] + ")")) {
            return result;
        }
    }
    // The && keeps getPlatformDisplay from being called unless surfacelessOffered found the
    // pointer non-null. This platform has no native display of its own, so EGL_DEFAULT_DISPLAY is
    // passed.
    if (displays.surfaceless && tryDisplay(e.getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA,
                                                                EGL_DEFAULT_DISPLAY, nullptr),
                                           "surfaceless")) {
        return result;
    }
    result.error = "no EGL display made a desktop OpenGL context current: " + refusals;
    return result;
}

// What the lab lists: the devices, numbered, and whether Mesa's surfaceless display is there.
std::string eglDisplayText(const EglDisplays& displays) {
    if (!displays.missing.empty()) {
        return "EGL: " + displays.missing + "\n";
    }
    std::string text = "EGL devices (EGL_EXT_platform_device), tried in this order:\n";
    for (std::size_t i = 0; i < displays.devices.size(); ++i) {
        text += "  " + std::to_string(i) + "  " + displays.devices[i] + "\n";
    }
    if (displays.devices.empty()) {
        text += "  (none)\n";
    }
    text += std::string("then EGL_MESA_platform_surfaceless: ") +
            (displays.surfaceless ? "offered" : "not offered") + "\n";
    return text;
}

Opened eglOpen(const OpenRequest& request) {
    Opened opened;
    opened.windowed = false;
    if (request.window) {
        opened.error = "EGL here makes no window, only a context with no surface";
        opened.status = 2;
        return opened;
    }
    const EglDisplays displays = listEglDisplays();
    if (!displays.missing.empty()) {
        opened.error = "--platform egl: " + displays.missing;
        opened.status = 1;
        return opened;
    }
    if (request.device >= 0 &&
        static_cast<std::size_t>(request.device) >= displays.devices.size()) {
        opened.error = "there is no EGL device " + std::to_string(request.device) + "\n" +
                       eglDisplayText(displays);
        opened.status = 2;
        return opened;
    }
    const EglContextResult result =
        makeEglContext(request.device >= 0 ? request.device : ANY_EGL_DEVICE);
    if (!result.error.empty()) {
        opened.error = "--platform egl: " + result.error;
        opened.status = 1;
        return opened;
    }
    opened.display = "EGL " + result.display;
    return opened;
}

// EGL's calls are thread-safe as they stand.
bool eglPrepareThreads() {
    return true;
}

void eglClose() {
    if (made.context == EGL_NO_CONTEXT) {
        return;
    }
    const Egl& e = egl();
    e.makeCurrent(made.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    e.destroyContext(made.display, made.context);
    e.terminate(made.display);
    made = Made{};
}

std::string eglDisplays() {
    return eglDisplayText(listEglDisplays());
}

const char* eglGlExtensionString() {
    // Needs a current context. The single extension string exists in the compatibility profile; a
    // core profile context answers null to this query.
    return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
}

void* eglCurrentDevice() {
    const Egl& e = egl();
    if (!e.loaded) {
        return nullptr;
    }
    const EGLDisplay display = e.getCurrentDisplay();
    return display != EGL_NO_DISPLAY ? display : nullptr;
}

std::uintptr_t eglNoDrawable() {
    return 0;
}

int eglNoScreen(void*) {
    return 0;
}

ProcAddress eglLookup(const char* name) {
    return egl().loaded ? egl().getProcAddress(name) : nullptr;
}

const char* eglDisplayExtensionString() {
    void* display = eglCurrentDevice();
    return display != nullptr ? egl().queryString(display, EGL_EXTENSIONS) : nullptr;
}

// No window: nothing waits for a retrace.
bool eglNoSwapWait() {
    return false;
}

std::string eglSharedContextMissing() {
    if (made.context == EGL_NO_CONTEXT || egl().getCurrentContext() != made.context) {
        return "a shared EGL context";
    }
    return "";
}

// Same config and attributes as the context open made.
SharedContextHandle* eglCreateSharedContext() {
    if (made.context == EGL_NO_CONTEXT) {
        return nullptr;
    }
    const EGLContext shared =
        egl().createContext(made.display, made.config, made.context, made.attributes.data());
    return shared != EGL_NO_CONTEXT ? new SharedContextHandle{shared} : nullptr;
}

bool eglMakeCurrent(SharedContextHandle* context) {
    return made.context != EGL_NO_CONTEXT &&
           egl().makeCurrent(made.display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                             context != nullptr ? context->context : EGL_NO_CONTEXT) == EGL_TRUE;
}

void eglDestroySharedContext(SharedContextHandle* context) {
    if (context != nullptr) {
        egl().destroyContext(made.display, context->context);
        delete context;
    }
}

constexpr Platform eglBinding{
    .name = "egl",
    .prepareThreads = eglPrepareThreads,
    .open = eglOpen,
    .close = eglClose,
    .describeDisplays = eglDisplays,
    .extensionString = eglGlExtensionString,
    .currentDevice = eglCurrentDevice,
    .currentDrawable = eglNoDrawable,
    .screenOf = eglNoScreen,
    .lookup = eglLookup,
    .windowSystemExtensions = eglDisplayExtensionString,
    .disableSwapWait = eglNoSwapWait,
    .sharedContextMissing = eglSharedContextMissing,
    .createSharedContext = eglCreateSharedContext,
    .makeCurrent = eglMakeCurrent,
    .destroySharedContext = eglDestroySharedContext,
};

}  // namespace

namespace detail {

const Platform& eglPlatform() {
    return eglBinding;
}

}  // namespace detail

// Listed here rather than beside GLX's table, so that a program that never asks for the back
// ends by name (readback-demo) does not link EGL's.
const std::vector<const Platform*>& builtPlatforms() {
    static const std::vector<const Platform*> built = {&detail::glxPlatform(), &eglBinding};
    return built;
}

}  // namespace glext
