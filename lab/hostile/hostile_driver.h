// The late driver: a layer over the program's entry points that keeps every result of a read
// back as late as OpenGL allows and makes misuse of a mapping or a fence show, whatever the
// driver underneath. A strategy that is right by the rules passes through it on any driver; one
// that only works because its driver happened to finish early fails its check.
//
// The layer swaps wrappers into the process-wide pointers (glext/gl_api.h) and keeps the
// originals, so it needs no preloading and works on every platform of the build (GLX, EGL, WGL,
// Wine). Its rules:
//   - every mapping is a copy the layer owns, taken from the driver's mapping (a synchronising
//     map sees every earlier read, as GL promises); at unmap the copy is filled with POISON and
//     stays allocated, so bytes used after the unmap are the pattern, never an image;
//   - a persistent mapping sees what the GPU wrote only once a fence created after the write has
//     been waited on by the CPU (glClientWaitSync, or glGetSynciv saying signalled); without
//     GL_MAP_COHERENT_BIT only what glMemoryBarrier(GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT) covered
//     before that fence; otherwise it keeps the stale bytes;
//   - a poll (glClientWaitSync with timeout 0, glGetSynciv of GL_SYNC_STATUS) says "not yet"
//     POLLS_BEFORE_SIGNALLED times per fence before it tells the truth;
//   - contexts are told apart by thread. A thread that deletes another thread's fence without
//     having waited on it has skipped a synchronisation: when the fence followed a read into a
//     pack buffer, that buffer's next mapping is poisoned (the reader's copy was overwritten
//     before it was done); otherwise the deleting thread's own next mapping is (it read what
//     the other context had not finished rendering).
// What it cannot see: OpenGL 1.1 functions (glReadPixels, glGetTexImage, glFinish), which are
// called straight into the driver. A read is therefore never delayed itself; its lateness shows
// where the application looks at the result, and a persistent mapping made visible by glFinish
// alone stays stale under the layer. One share group per process.
//     hostile::installOverTable();  // after the registry is built
//     address = hostile::wrap("glMapBufferRange", address);  // for pointers found by name
//     ... run ...
//     hostile::uninstall();
// Thread-safe: the wrappers may be called from several contexts' threads at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "glext/gl_api.h"
#include "glext/platform.h"

namespace hostile {

// The byte pattern of a mapping after its unmap, repeated: no channel pair of it is equal, so it
// never passes for a grey stamp, and as a float it is far outside any depth.
inline constexpr std::uint8_t POISON[4] = {0xde, 0xad, 0xbe, 0xef};

// How many times a poll of one fence answers "not yet" before it answers what the driver says.
inline constexpr int POLLS_BEFORE_SIGNALLED = 3;

// Swaps the layer's wrappers into the entry-point table (glext::groupTable()) wherever the table
// holds a non-null pointer the layer wraps, keeping the originals. Harmless when installed.
void installOverTable();

// The wrapper for a function found by name outside the table, keeping `real`; `real` itself
// for a function the layer does not wrap, or when real is null.
glext::ProcAddress wrap(std::string_view name, glext::ProcAddress real);

// A platform whose lookups answer the layer's wrappers (over `under`'s functions), for a
// process that installs the layer before its registry is built. Keeps a copy of `under`.
glext::Platform platformOver(const glext::Platform& under);

// Puts the originals back into the table and forgets every mapping, fence and thread the layer
// knew. Pointers handed out by wrap() must not be called afterwards.
void uninstall();

// Whether the layer answers for calls of that function: it wraps it, or the function cannot
// leave a result the layer would have to delay (a read into client memory, a copy or a storage
// allocation, whose results are seen only through mappings). A strategy that calls another
// function is not covered.
bool covers(std::string_view function);

}  // namespace hostile
