#include "lab/lab_gl.h"

#include "glext/platform.h"

namespace {

template <typename Pointer>
void lookUp(Pointer& pointer, const char* name) {
    pointer = reinterpret_cast<Pointer>(glext::currentPlatform().lookup(name));
}

}  // namespace

LabEntryPoints loadLabEntryPoints(const ExtensionRegistry& registry) {
    LabEntryPoints gl;
    if (registry.isSupported("GL_ARB_buffer_storage")) {
        lookUp(gl.bufferStorage, "glBufferStorage");
    }
    if (registry.isSupported("GL_ARB_map_buffer_range")) {
        lookUp(gl.mapBufferRange, "glMapBufferRange");
    }
    if (registry.isSupported("GL_ARB_timer_query")) {
        lookUp(gl.genQueries, "glGenQueries");
        lookUp(gl.deleteQueries, "glDeleteQueries");
        lookUp(gl.beginQuery, "glBeginQuery");
        lookUp(gl.endQuery, "glEndQuery");
        lookUp(gl.getQueryObjectui64v, "glGetQueryObjectui64v");
    }
    return gl;
}
