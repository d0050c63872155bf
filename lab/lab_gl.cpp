#include "lab/lab_gl.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "frame/offscreen.h"
#include "glext/entry_points.h"
#include "glext/platform.h"

namespace {

template <typename Pointer>
void lookUp(Pointer& pointer, const char* name) {
    pointer = reinterpret_cast<Pointer>(glext::currentPlatform().lookup(name));
}

bool versionAndExtensionsHold(const StrategyNeeds& needs, const ExtensionRegistry& registry,
                              GlVersion version) {
    // A row that names no extensions passes the second test, as all_of is true for an empty list.
    return version >= needs.version &&
           std::all_of(needs.extensions.begin(), needs.extensions.end(),
                       [&](std::string_view e) { return registry.isSupported(e); });
}

// Whether the program's own group table found the functions strategies call for an extension
// it loads; the lab's lookups answer for the rest.
bool groupLoaded(std::string_view extension) {
    if (extension == "GL_ARB_pixel_buffer_object") {
        return glext::bufferEntryPointsLoaded();
    }
    if (extension == "GL_ARB_sync") {
        return glFenceSync != nullptr && glClientWaitSync != nullptr && glDeleteSync != nullptr;
    }
    return true;
}

// The implementation's preferred pair is a property of the read framebuffer: ask an RGBA8 one
// like the lab reads.
void queryPreferredRead(LabEntryPoints& gl, const ExtensionRegistry& registry) {
    if (!registry.isSupported(FRAMEBUFFER_EXTENSION) || !glext::framebufferEntryPointsLoaded()) {
        return;
    }
    OffscreenObjects objects = createOffscreenObjects(16, 16);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, objects.framebuffer);
    GLint format = 0;
    GLint type = 0;
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    destroyOffscreenObjects(objects);
    while (glGetError() != GL_NO_ERROR) {
    }
    gl.preferredFormat = static_cast<GLenum>(format);
    gl.preferredType = static_cast<GLenum>(type);
}

}  // namespace

GlVersion parseGlVersion(std::string_view text) {
    // OpenGL ES contexts say "OpenGL ES 3.2 ..."; the lab asks desktop versions only.
    GlVersion version;
    const char* end = text.data() + text.size();
    const auto [dot, majorCode] = std::from_chars(text.data(), end, version.major);
    if (majorCode != std::errc() || dot == end || *dot != '.') {
        // Gives up the whole version rather than returning a half-read one: for "4.x" the major
        // number has already been stored by the time the minor fails.
        return {};
    }
    // Parsing stops at the first character that is no digit, so whatever follows the minor number
    // is ignored.
    const auto [stop, minorCode] = std::from_chars(dot + 1, end, version.minor);
    if (minorCode != std::errc()) {
        return {};
    }
    return version;
}

std::string glEnumName(GLenum value) {
    static constexpr std::pair<GLenum, const char*> NAMES[] = {
        {GL_RGBA, "GL_RGBA"},
        {GL_BGRA, "GL_BGRA"},
        {GL_RGB, "GL_RGB"},
        {GL_BGR, "GL_BGR"},
        {GL_UNSIGNED_BYTE, "GL_UNSIGNED_BYTE"},
        {GL_UNSIGNED_INT_8_8_8_8, "GL_UNSIGNED_INT_8_8_8_8"},
        {GL_UNSIGNED_INT_8_8_8_8_REV, "GL_UNSIGNED_INT_8_8_8_8_REV"},
        {GL_UNSIGNED_SHORT_5_6_5, "GL_UNSIGNED_SHORT_5_6_5"},
        {GL_FLOAT, "GL_FLOAT"},
        {GL_DEPTH_COMPONENT, "GL_DEPTH_COMPONENT"},
    };
    for (const auto& [known, name] : NAMES) {
        if (known == value) {
            return name;
        }
    }
    // Room for 0x, the eight digits a 32-bit value can need, and the terminator.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", value);
    return hex;
}

LabEntryPoints loadLabEntryPoints(const ExtensionRegistry& registry) {
    LabEntryPoints gl;
    const auto* versionText = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    gl.version = parseGlVersion(versionText != nullptr ? versionText : "");
    for (const StrategyInfo& info : strategyCatalogue()) {
        const bool lookable = versionAndExtensionsHold(info.needs, registry, gl.version);
        for (const std::string_view name : info.needs.functions) {
            if (gl.function<glext::ProcAddress>(name) != nullptr) {
                continue;
            }
            std::erase_if(gl.functions, [&](const auto& entry) { return entry.first == name; });
            const std::string terminated(name);
            gl.functions.emplace_back(
                name, lookable ? glext::currentPlatform().lookup(terminated.c_str()) : nullptr);
        }
    }
    if (registry.isSupported(TIMER_EXTENSION)) {
        lookUp(gl.genQueries, "glGenQueries");
        lookUp(gl.deleteQueries, "glDeleteQueries");
        lookUp(gl.queryCounter, "glQueryCounter");
        lookUp(gl.getInteger64v, "glGetInteger64v");
        lookUp(gl.getQueryObjectui64v, "glGetQueryObjectui64v");
    }
    queryPreferredRead(gl, registry);
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string_view name = renderer != nullptr ? renderer : "";
    gl.readsCopiedOnCpu = name.starts_with("llvmpipe") || name.starts_with("softpipe");
    return gl;
}

std::string missingFor(const StrategyInfo& strategy, const ExtensionRegistry& registry,
                       const LabEntryPoints& entryPoints) {
    std::string missing;
    auto lacks = [&](std::string_view what) {
        if (!missing.empty()) {
            missing += ' ';
        }
        missing += what;
    };
    // Asked of every strategy, whatever its row says.
    if (!registry.isSupported(FRAMEBUFFER_EXTENSION) || !glext::framebufferEntryPointsLoaded()) {
        lacks(FRAMEBUFFER_EXTENSION);
    }
    const StrategyNeeds& needs = strategy.needs;
    if (entryPoints.version < needs.version) {
        lacks("OpenGL " + std::to_string(needs.version.major) + "." +
              std::to_string(needs.version.minor));
    }
    for (const std::string_view need : needs.extensions) {
        if (!registry.isSupported(need)) {
            lacks(need);
        } else if (!groupLoaded(need)) {
            // Listed, but a function the strategy calls was not found.
            lacks(std::string(need) + " (functions)");
        }
    }
    // Functions are examined only when version and extensions are in order. Otherwise their nulls
    // may just mean they were not looked up, and would bury the real cause.
    if (missing.empty()) {
        for (const std::string_view function : needs.functions) {
            if (entryPoints.function<glext::ProcAddress>(function) == nullptr) {
                lacks(function);
            }
        }
    }
    // Runs last, so a row's own condition can count on everything above being present. Its text
    // becomes the whole answer, and empty text means supported.
    if (missing.empty() && needs.condition != nullptr) {
        missing = needs.condition(entryPoints);
    }
    return missing;
}

std::string preferredReadName(const LabEntryPoints& entryPoints) {
    if (entryPoints.preferredFormat == 0) {
        return "unknown";
    }
    return glEnumName(entryPoints.preferredFormat) + "/" + glEnumName(entryPoints.preferredType);
}
