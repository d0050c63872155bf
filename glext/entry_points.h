// The entry-point group table: which functions are looked up for which extension name, in load
// order, with access to each function's pointer. ExtensionRegistry loads from it; tests and
// benchmarks walk it. Holds no state of its own: the pointers are the ones of gl_api.h.
//     for (const glext::EntryPointGroup& row : glext::groupTable()) { ... row.functions ... }
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "glext/gl_api.h"

namespace glext {

struct EntryPoint {
    std::string_view name;               // the exact name it is looked up under
    void (*store)(ProcAddress address);  // writes the pointer (null included)
    ProcAddress (*load)();               // reads the pointer back
    const void* pointer;                 // address of the pointer variable itself
};

struct EntryPointGroup {
    std::string_view extension;  // matched exactly, case included
    std::span<const EntryPoint> functions;
};

// The rows of entry_points.inc in its order; no function is in two rows.
std::span<const EntryPointGroup> groupTable();

// What the GLX binding needs beside the table: the "GLX_EXT_swap_control" row with
// glXSwapIntervalEXT. Loaded by the same rule as the table.
std::span<const EntryPointGroup> windowSystemGroupTable();

// True when every framebuffer-object pointer that the program calls is non-null:
// glGenFramebuffers, glDeleteFramebuffers, glBindFramebuffer, glCheckFramebufferStatus,
// glGetFramebufferAttachmentParameteriv, glGenerateMipmap, glFramebufferTexture2D,
// glFramebufferRenderbuffer, glBlitFramebuffer, glGenRenderbuffers, glDeleteRenderbuffers,
// glBindRenderbuffer, glRenderbufferStorage, glGetRenderbufferParameteriv, glIsRenderbuffer.
bool framebufferEntryPointsLoaded();

// True when every buffer-object pointer that the program calls is non-null: glGenBuffers,
// glBindBuffer, glBufferData, glDeleteBuffers, glMapBuffer, glUnmapBuffer.
bool bufferEntryPointsLoaded();

}  // namespace glext
