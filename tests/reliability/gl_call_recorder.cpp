// Preloaded into readback-demo (LD_PRELOAD) by the exit tests: records every call of the four
// deletion functions that the exit handler may make, each with the names it was given and
// whether a GL context was current at that moment, and every run of an exit handler that the
// program itself registered with atexit.
//
// glDeleteTextures is an OpenGL 1.1 export and is interposed directly; the other three are
// fetched by name at start-up, so the lookup itself is interposed and hands out wrappers.
// atexit lives in the executable and registers through the C library's __cxa_atexit, which is
// interposed: a handler that the executable registers without an argument (atexit's way; the
// destructors of static objects pass the object) is replaced by a trampoline that records the
// run, then calls it.
//
// READBACK_GL_RECORD_OUT=<file> names the output; one line is appended per event, written at
// once (a crash later loses nothing):
//     <function> current=<0|1> names=<n1>,<n2>,...
//     atexit-handler current=<0|1>
// Without the variable the recorder only forwards.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <GL/gl.h>
#include <GL/glx.h>

namespace {

using DeleteNames = void (*)(GLsizei, const GLuint*);
using Lookup = __GLXextFuncPtr (*)(const GLubyte*);
using CurrentContext = GLXContext (*)();

template <typename T>
T realFunction(const char* name) {
    return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

bool contextCurrent() {
    static const auto current = realFunction<CurrentContext>("glXGetCurrentContext");
    return current != nullptr && current() != nullptr;
}

const char* outputPath() {
    const char* path = std::getenv("READBACK_GL_RECORD_OUT");
    return path != nullptr && *path != '\0' ? path : nullptr;
}

void append(const char* path, const char* line, int length) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const ssize_t written = write(fd, line, static_cast<std::size_t>(length));
        (void)written;
        close(fd);
    }
}

void record(const char* function, GLsizei count, const GLuint* names) {
    const char* path = outputPath();
    if (path == nullptr) {
        return;
    }
    char line[512];
    int length = std::snprintf(line, sizeof line, "%s current=%d names=", function,
                               contextCurrent() ? 1 : 0);
    for (GLsizei i = 0; names != nullptr && i < count && length < 480; ++i) {
        length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                                i == 0 ? "%u" : ",%u", names[i]);
    }
    line[length++] = '\n';
    append(path, line, length);
}

// True when `address` lies in the executable rather than in a shared library.
bool inExecutable(const void* address) {
    Dl_info info{};
    link_map* module = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
        module == nullptr) {
        return false;
    }
    // The executable is the first entry of the loader's list, the one without a name.
    return module->l_prev == nullptr && (module->l_name == nullptr || *module->l_name == '\0');
}

using ExitHandler = void (*)(void*);
using RegisterExitHandler = int (*)(ExitHandler, void*, void*);

// The program registers a handful of handlers; more than this are passed on unrecorded.
struct Registered {
    ExitHandler handler;
};
Registered registered[64];
std::atomic<int> registeredCount{0};

void recordedExitHandler(void* slot) {
    if (const char* path = outputPath(); path != nullptr) {
        char line[64];
        const int length = std::snprintf(line, sizeof line, "atexit-handler current=%d\n",
                                         contextCurrent() ? 1 : 0);
        append(path, line, length);
    }
    static_cast<Registered*>(slot)->handler(nullptr);
}

// The real entry points behind the wrappers, filled when the program looks them up.
DeleteNames realDeleteFramebuffers = nullptr;
DeleteNames realDeleteRenderbuffers = nullptr;
DeleteNames realDeleteBuffers = nullptr;

void APIENTRY deleteFramebuffers(GLsizei count, const GLuint* names) {
    record("glDeleteFramebuffers", count, names);
    realDeleteFramebuffers(count, names);
}

void APIENTRY deleteRenderbuffers(GLsizei count, const GLuint* names) {
    record("glDeleteRenderbuffers", count, names);
    realDeleteRenderbuffers(count, names);
}

void APIENTRY deleteBuffers(GLsizei count, const GLuint* names) {
    record("glDeleteBuffers", count, names);
    realDeleteBuffers(count, names);
}

struct Wrapped {
    const char* name;
    DeleteNames* real;
    DeleteNames wrapper;
};

const Wrapped WRAPPED[] = {
    {"glDeleteFramebuffers", &realDeleteFramebuffers, deleteFramebuffers},
    {"glDeleteRenderbuffers", &realDeleteRenderbuffers, deleteRenderbuffers},
    {"glDeleteBuffers", &realDeleteBuffers, deleteBuffers},
};

__GLXextFuncPtr wrapLookup(const char* lookupName, const GLubyte* name) {
    const auto real = realFunction<Lookup>(lookupName);
    const __GLXextFuncPtr found = real != nullptr ? real(name) : nullptr;
    for (const Wrapped& w : WRAPPED) {
        if (found != nullptr && std::strcmp(reinterpret_cast<const char*>(name), w.name) == 0) {
            *w.real = reinterpret_cast<DeleteNames>(found);
            return reinterpret_cast<__GLXextFuncPtr>(w.wrapper);
        }
    }
    return found;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int __cxa_atexit(ExitHandler handler, void* argument,
                                                        void* module) {
    static const auto real = realFunction<RegisterExitHandler>("__cxa_atexit");
    if (argument == nullptr && inExecutable(reinterpret_cast<const void*>(handler))) {
        const int index = registeredCount.fetch_add(1);
        if (index < static_cast<int>(sizeof registered / sizeof registered[0])) {
            registered[index].handler = handler;
            return real(recordedExitHandler, &registered[index], module);
        }
    }
    return real(handler, argument, module);
}

__attribute__((visibility("default"))) void glDeleteTextures(GLsizei count, const GLuint* names) {
    static const auto real = realFunction<DeleteNames>("glDeleteTextures");
    record("glDeleteTextures", count, names);
    real(count, names);
}

__attribute__((visibility("default"))) __GLXextFuncPtr glXGetProcAddressARB(const GLubyte* name) {
    return wrapLookup("glXGetProcAddressARB", name);
}

__attribute__((visibility("default"))) __GLXextFuncPtr glXGetProcAddress(const GLubyte* name) {
    return wrapLookup("glXGetProcAddress", name);
}

}  // extern "C"
