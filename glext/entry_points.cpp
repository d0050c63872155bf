/*
 * Expands the same function lists several times, redefining the row and function macros before
 * each pass: first into compile-time checks, then into one EntryPoint array per row, last into the
 * tables that groupTable and windowSystemGroupTable hand out. The table entries set and read the
 * global pointers, and the two loaded checks at the end test those pointers directly.
 */
#include "glext/entry_points.h"

#include <string_view>
#include <type_traits>

#include "glext/gl_api.h"

// Every listed function must reach its own pointer through its plain name: the #define exists,
// expands to the pointer of the same name, and the pointer has the listed type.
#define READBACK_GLEXT_STRINGIFY(x) #x
// The extra level expands the name before it is quoted: glMapBuffer becomes
// "::glext::glMapBuffer", while a name without its #define stays "glMapBuffer" and fails the
// check.
#define READBACK_GLEXT_EXPANDED(x) READBACK_GLEXT_STRINGIFY(x)
#define READBACK_GLEXT_ROW(id, extension)
#define READBACK_GLEXT_FUNCTION(name, type)                                                    \
    static_assert(std::string_view(READBACK_GLEXT_EXPANDED(name)) == "::glext::" #name,        \
                  #name " needs its line '#define " #name " ::glext::" #name "' in gl_api.h"); \
    static_assert(std::is_same_v<decltype(name), type>, #name " has the wrong type");
#define READBACK_GLEXT_ROW_END()
#include "glext/entry_points.inc"
#include "glext/glx_entry_points.inc"
READBACK_GLEXT_FUNCTION(wglGetExtensionsStringARB, glext::PFNWGLGETEXTENSIONSSTRINGARBPROC)
#undef READBACK_GLEXT_FUNCTION
#undef READBACK_GLEXT_ROW
#undef READBACK_GLEXT_ROW_END

namespace glext {

namespace {

// One array of functions per row.
#define READBACK_GLEXT_ROW(id, extension) constexpr EntryPoint id##Functions[] = {
// #name keeps the plain spelling, whereas name elsewhere in the entry expands to the global
// pointer itself, so the lambdas need no capture.
#define READBACK_GLEXT_FUNCTION(name, type)                                      \
    {#name, [](ProcAddress address) { name = reinterpret_cast<type>(address); }, \
     [] { return reinterpret_cast<ProcAddress>(name); }, &name},
#define READBACK_GLEXT_ROW_END() \
    }                            \
    ;
#include "glext/entry_points.inc"
#include "glext/glx_entry_points.inc"
#undef READBACK_GLEXT_ROW
#undef READBACK_GLEXT_FUNCTION
#undef READBACK_GLEXT_ROW_END

// Only the row macro yields text in this pass, and it names the arrays built above, which must
// therefore come first.
#define READBACK_GLEXT_ROW(id, extension) {extension, id##Functions},
#define READBACK_GLEXT_FUNCTION(name, type)
#define READBACK_GLEXT_ROW_END()
constexpr EntryPointGroup tableRows[] = {
#include "glext/entry_points.inc"
};
constexpr EntryPointGroup windowSystemRows[] = {
#include "glext/glx_entry_points.inc"
};
#undef READBACK_GLEXT_ROW
#undef READBACK_GLEXT_FUNCTION
#undef READBACK_GLEXT_ROW_END

}  // namespace

std::span<const EntryPointGroup> groupTable() {
    return tableRows;
}

std::span<const EntryPointGroup> windowSystemGroupTable() {
    return windowSystemRows;
}

// One null pointer is enough for false, glBlitFramebuffer included, so the answer counts only
// after loading.
bool framebufferEntryPointsLoaded() {
    return glGenFramebuffers != nullptr && glDeleteFramebuffers != nullptr &&
           glBindFramebuffer != nullptr && glCheckFramebufferStatus != nullptr &&
           glGetFramebufferAttachmentParameteriv != nullptr && glGenerateMipmap != nullptr &&
           glFramebufferTexture2D != nullptr && glFramebufferRenderbuffer != nullptr &&
           glBlitFramebuffer != nullptr && glGenRenderbuffers != nullptr &&
           glDeleteRenderbuffers != nullptr && glBindRenderbuffer != nullptr &&
           glRenderbufferStorage != nullptr && glGetRenderbufferParameteriv != nullptr &&
           glIsRenderbuffer != nullptr;
}

// Covers the buffer calls of createPackBuffers and readThroughPackBuffers, plus deletion.
bool bufferEntryPointsLoaded() {
    return glGenBuffers != nullptr && glBindBuffer != nullptr && glBufferData != nullptr &&
           glDeleteBuffers != nullptr && glMapBuffer != nullptr && glUnmapBuffer != nullptr;
}

}  // namespace glext
