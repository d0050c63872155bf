// What the lab knows about the current context beyond the program's group table: its OpenGL
// version, the functions the catalogue's rows need (looked up by name through the window-system
// seam, glext/platform.h, and only for rows whose version and extensions the context has,
// because the real lookup answers non-null for any name), the timer queries, and the colour
// read format and type the implementation prefers. Also the support check that follows from a
// catalogue row.
//     const LabEntryPoints gl = loadLabEntryPoints(ExtensionRegistry::instance());
//     auto read = gl.function<PFNGLREADNPIXELSPROC>("glReadnPixels");
//     std::string missing = missingFor(*findStrategy("persistent"), registry, gl);
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "lab/catalogue.h"

struct LabEntryPoints {
    GlVersion version;  // of the current context, from GL_VERSION
    // Every function some row needs, with what the lookup found (null: not found, or not
    // looked up because the row's version or extensions are missing).
    std::vector<std::pair<std::string_view, glext::ProcAddress>> functions;
    // GL_ARB_timer_query (glGenQueries and its kin are OpenGL 1.5, looked up with it)
    PFNGLGENQUERIESPROC genQueries = nullptr;
    PFNGLDELETEQUERIESPROC deleteQueries = nullptr;
    PFNGLQUERYCOUNTERPROC queryCounter = nullptr;
    PFNGLGETINTEGER64VPROC getInteger64v = nullptr;
    PFNGLGETQUERYOBJECTUI64VPROC getQueryObjectui64v = nullptr;
    // GL_IMPLEMENTATION_COLOR_READ_FORMAT and _TYPE of an RGBA8 framebuffer; 0 when unknown.
    GLenum preferredFormat = 0;
    GLenum preferredType = 0;

    // The function of that name as the type the caller calls it by; null when not found.
    template <typename Pointer>
    Pointer function(std::string_view name) const {
        for (const auto& [known, address] : functions) {
            if (known == name) {
                return reinterpret_cast<Pointer>(address);
            }
        }
        return nullptr;
    }
    // llvmpipe and softpipe copy every read on the CPU inside the call, even into a buffer
    // object, so a GPU timer around a read times their rasteriser threads, not the read.
    bool readsCopiedOnCpu = false;

    bool timerQueriesLoaded() const {
        return genQueries != nullptr && deleteQueries != nullptr && queryCounter != nullptr &&
               getInteger64v != nullptr && getQueryObjectui64v != nullptr;
    }
    // Whether the GPU time of a queued read is taken: timer queries, on a driver whose queued
    // reads run on its queue.
    bool readsGpuTimed() const { return timerQueriesLoaded() && !readsCopiedOnCpu; }
};

// Needs a current context and the registry built.
LabEntryPoints loadLabEntryPoints(const ExtensionRegistry& registry);

// What the driver lacks for the strategy, space-separated ("OpenGL 4.5", an extension name,
// "GL_ARB_sync (functions)" for a listed extension whose functions the program did not find,
// or a function's name); empty when it has everything.
std::string missingFor(const StrategyInfo& strategy, const ExtensionRegistry& registry,
                       const LabEntryPoints& entryPoints);

// "4.5 (Compatibility Profile) Mesa 22.3.6" -> {4, 5}; {0, 0} when it does not start so.
GlVersion parseGlVersion(std::string_view text);

// "GL_BGRA", "GL_UNSIGNED_INT_8_8_8_8_REV", ... for the formats and types the lab reads; the
// number in hex for others.
std::string glEnumName(GLenum value);

// "GL_BGRA/GL_UNSIGNED_BYTE": the preferred pair of entryPoints; "unknown" when not asked.
std::string preferredReadName(const LabEntryPoints& entryPoints);
