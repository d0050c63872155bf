// The few entry points only the lab calls, beyond the program's group table: buffer storage,
// ranged mapping and timer queries. Looked up by name through the window-system seam
// (glext/platform.h) once the registry has been built, and only for extensions the registry
// lists, because the real lookup answers non-null for any name.
//     const LabEntryPoints& gl = loadLabEntryPoints(ExtensionRegistry::instance());
//     if (gl.bufferStorage != nullptr) { ... }
#pragma once

#include "glext/extension_registry.h"
#include "glext/gl_api.h"

struct LabEntryPoints {
    // GL_ARB_buffer_storage
    PFNGLBUFFERSTORAGEPROC bufferStorage = nullptr;
    // GL_ARB_map_buffer_range
    PFNGLMAPBUFFERRANGEPROC mapBufferRange = nullptr;
    // GL_ARB_timer_query (glGenQueries and its kin are OpenGL 1.5, looked up with it)
    PFNGLGENQUERIESPROC genQueries = nullptr;
    PFNGLDELETEQUERIESPROC deleteQueries = nullptr;
    PFNGLBEGINQUERYPROC beginQuery = nullptr;
    PFNGLENDQUERYPROC endQuery = nullptr;
    PFNGLGETQUERYOBJECTUI64VPROC getQueryObjectui64v = nullptr;

    bool persistentMappingLoaded() const {
        return bufferStorage != nullptr && mapBufferRange != nullptr;
    }
    bool timerQueriesLoaded() const {
        return genQueries != nullptr && deleteQueries != nullptr && beginQuery != nullptr &&
               endQuery != nullptr && getQueryObjectui64v != nullptr;
    }
};

// Looks the pointers up for the extensions registry lists; the rest stay null.
LabEntryPoints loadLabEntryPoints(const ExtensionRegistry& registry);
