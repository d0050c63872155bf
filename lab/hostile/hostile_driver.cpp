#include "lab/hostile/hostile_driver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "glext/entry_points.h"

namespace hostile {

namespace {

// The driver's own functions, as they were before the layer went in.
struct Originals {
    PFNGLBINDBUFFERPROC bindBuffer = nullptr;
    PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;
    PFNGLMAPBUFFERPROC mapBuffer = nullptr;
    PFNGLMAPBUFFERRANGEPROC mapBufferRange = nullptr;
    PFNGLUNMAPBUFFERPROC unmapBuffer = nullptr;
    PFNGLFENCESYNCPROC fenceSync = nullptr;
    PFNGLCLIENTWAITSYNCPROC clientWaitSync = nullptr;
    PFNGLWAITSYNCPROC waitSync = nullptr;
    PFNGLGETSYNCIVPROC getSynciv = nullptr;
    PFNGLDELETESYNCPROC deleteSync = nullptr;
    PFNGLMEMORYBARRIERPROC memoryBarrier = nullptr;
};

// What the application sees of one buffer's mapping. `shown` is the layer's copy, handed out in
// place of the driver's mapping; it outlives the unmap (poisoned) until the buffer is deleted or
// needs a larger copy, whose old block is then kept poisoned too.
struct Mapping {
    std::vector<std::uint8_t> shown;
    void* driver = nullptr;  // the driver's mapping while mapped
    std::size_t length = 0;
    bool writable = false;
    bool persistent = false;
    bool coherent = false;
    std::thread::id mappedBy;
    // A persistent mapping without the coherent bit: the driver's bytes as of the last
    // client-mapped barrier, the most a fence after it can make visible.
    std::vector<std::uint8_t> atBarrier;
    std::uint64_t shownFence = 0;  // the newest fence whose bytes `shown` holds
    bool poisonNextMap = false;
};

struct Fence {
    std::uint64_t sequence = 0;
    std::thread::id creator;
    int pollsLeft = POLLS_BEFORE_SIGNALLED;
    std::vector<std::thread::id> waitedBy;
    // The pack buffer the creating thread bound for a read since its previous fence; 0 if none.
    GLuint readInto = 0;
    // What each persistent mapping of the creating context will show once this fence is waited.
    std::vector<std::pair<GLuint, std::vector<std::uint8_t>>> persistentBytes;
};

struct ThreadState {
    GLuint readInto = 0;
    bool poisonNextMap = false;
};

struct State {
    std::mutex mutex;
    Originals real;
    std::map<GLuint, Mapping> buffers;
    std::map<GLsync, Fence> fences;
    std::map<std::thread::id, ThreadState> threads;
    std::list<std::vector<std::uint8_t>> outgrown;  // blocks a mapping has grown out of
    std::uint64_t nextSequence = 1;
    // Table entries the layer replaced, with their originals.
    std::vector<std::pair<const glext::EntryPoint*, glext::ProcAddress>> replaced;
    glext::Platform under{};
};

State& state() {
    static State s;
    return s;
}

void poison(std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = POISON[i % 4];
    }
}

GLenum bindingOf(GLenum target) {
    switch (target) {
        case GL_PIXEL_PACK_BUFFER:
            return GL_PIXEL_PACK_BUFFER_BINDING;
        case GL_PIXEL_UNPACK_BUFFER:
            return GL_PIXEL_UNPACK_BUFFER_BINDING;
        case GL_ARRAY_BUFFER:
            return GL_ARRAY_BUFFER_BINDING;
        case GL_ELEMENT_ARRAY_BUFFER:
            return GL_ELEMENT_ARRAY_BUFFER_BINDING;
        case GL_COPY_READ_BUFFER:
            return GL_COPY_READ_BUFFER_BINDING;
        case GL_COPY_WRITE_BUFFER:
            return GL_COPY_WRITE_BUFFER_BINDING;
        default:
            return 0;
    }
}

GLuint boundTo(GLenum target) {
    const GLenum binding = bindingOf(target);
    GLint name = 0;
    if (binding != 0) {
        glGetIntegerv(binding, &name);
    }
    return static_cast<GLuint>(name);
}

// Hands out the layer's copy of a fresh driver mapping of `length` bytes.
void* showMapping(State& s, GLuint name, void* driver, std::size_t length, bool readable,
                  bool writable, bool persistent, bool coherent) {
    if (length == 0) {
        return driver;
    }
    Mapping& m = s.buffers[name];
    if (m.shown.size() < length) {
        if (!m.shown.empty()) {
            poison(m.shown);
            s.outgrown.push_back(std::move(m.shown));
        }
        m.shown.assign(length, 0);
    }
    m.driver = driver;
    m.length = length;
    m.writable = writable;
    m.persistent = persistent;
    m.coherent = coherent;
    m.mappedBy = std::this_thread::get_id();
    m.shownFence = 0;
    ThreadState& thread = s.threads[m.mappedBy];
    if (m.poisonNextMap || thread.poisonNextMap) {
        m.poisonNextMap = false;
        thread.poisonNextMap = false;
        poison(m.shown);
    } else if (readable || persistent) {
        std::memcpy(m.shown.data(), driver, length);
    }
    if (persistent && !coherent) {
        m.atBarrier.assign(m.shown.begin(), m.shown.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return m.shown.data();
}

// The driver's bytes of every persistent mapping this thread made, as the GPU has them now.
void capturePersistent(State& s, Fence& fence) {
    bool finished = false;
    for (auto& [name, m] : s.buffers) {
        if (!m.persistent || m.driver == nullptr || m.mappedBy != fence.creator) {
            continue;
        }
        if (!finished) {
            glFinish();
            finished = true;
        }
        const auto* driver = static_cast<const std::uint8_t*>(m.driver);
        fence.persistentBytes.emplace_back(
            name, m.coherent ? std::vector<std::uint8_t>(driver, driver + m.length) : m.atBarrier);
    }
}

// The CPU has seen `fence` signalled: what it covers becomes visible, never older than shown.
void fenceSeen(State& s, Fence& fence) {
    const std::thread::id me = std::this_thread::get_id();
    if (std::find(fence.waitedBy.begin(), fence.waitedBy.end(), me) == fence.waitedBy.end()) {
        fence.waitedBy.push_back(me);
    }
    for (const auto& [name, bytes] : fence.persistentBytes) {
        const auto found = s.buffers.find(name);
        if (found == s.buffers.end() || !found->second.persistent ||
            found->second.shownFence >= fence.sequence) {
            continue;
        }
        Mapping& m = found->second;
        std::memcpy(m.shown.data(), bytes.data(), std::min(bytes.size(), m.length));
        m.shownFence = fence.sequence;
    }
}

void APIENTRY bindBuffer(GLenum target, GLuint buffer) {
    State& s = state();
    s.real.bindBuffer(target, buffer);
    if (target == GL_PIXEL_PACK_BUFFER && buffer != 0) {
        const std::lock_guard lock(s.mutex);
        s.threads[std::this_thread::get_id()].readInto = buffer;
    }
}

void APIENTRY deleteBuffers(GLsizei count, const GLuint* names) {
    State& s = state();
    {
        const std::lock_guard lock(s.mutex);
        for (GLsizei i = 0; i < count && names != nullptr; ++i) {
            s.buffers.erase(names[i]);
            for (auto& [id, thread] : s.threads) {
                if (thread.readInto == names[i]) {
                    thread.readInto = 0;
                }
            }
        }
    }
    s.real.deleteBuffers(count, names);
}

void* APIENTRY mapBuffer(GLenum target, GLenum access) {
    State& s = state();
    void* driver = s.real.mapBuffer(target, access);
    const GLuint name = boundTo(target);
    if (driver == nullptr || name == 0) {
        return driver;
    }
    GLint size = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    const std::lock_guard lock(s.mutex);
    return showMapping(s, name, driver, static_cast<std::size_t>(size), access != GL_WRITE_ONLY,
                       access != GL_READ_ONLY, false, false);
}

void* APIENTRY mapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length,
                              GLbitfield access) {
    State& s = state();
    void* driver = s.real.mapBufferRange(target, offset, length, access);
    const GLuint name = boundTo(target);
    const bool persistent = (access & GL_MAP_PERSISTENT_BIT) != 0;
    const bool writable = (access & GL_MAP_WRITE_BIT) != 0;
    // A persistent mapping the CPU writes is the GPU's input, not a readback: passed through.
    if (driver == nullptr || name == 0 || (persistent && writable)) {
        return driver;
    }
    const std::lock_guard lock(s.mutex);
    return showMapping(s, name, driver, static_cast<std::size_t>(length),
                       (access & GL_MAP_READ_BIT) != 0, writable, persistent,
                       (access & GL_MAP_COHERENT_BIT) != 0);
}

GLboolean APIENTRY unmapBuffer(GLenum target) {
    State& s = state();
    const GLuint name = boundTo(target);
    {
        const std::lock_guard lock(s.mutex);
        const auto found = s.buffers.find(name);
        if (found != s.buffers.end() && found->second.driver != nullptr) {
            Mapping& m = found->second;
            if (m.writable) {
                std::memcpy(m.driver, m.shown.data(), m.length);
            }
            poison(m.shown);
            m.driver = nullptr;
            m.persistent = false;
        }
    }
    return s.real.unmapBuffer(target);
}

GLsync APIENTRY fenceSync(GLenum condition, GLbitfield flags) {
    State& s = state();
    GLsync sync = s.real.fenceSync(condition, flags);
    if (sync == nullptr) {
        return sync;
    }
    const std::lock_guard lock(s.mutex);
    Fence fence;
    fence.sequence = s.nextSequence++;
    fence.creator = std::this_thread::get_id();
    ThreadState& thread = s.threads[fence.creator];
    fence.readInto = thread.readInto;
    thread.readInto = 0;
    capturePersistent(s, fence);
    s.fences[sync] = std::move(fence);
    return sync;
}

GLenum APIENTRY clientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
    State& s = state();
    {
        const std::lock_guard lock(s.mutex);
        const auto found = s.fences.find(sync);
        if (timeout == 0 && found != s.fences.end() && found->second.pollsLeft > 0) {
            --found->second.pollsLeft;
            if ((flags & GL_SYNC_FLUSH_COMMANDS_BIT) != 0) {
                glFlush();
            }
            return GL_TIMEOUT_EXPIRED;
        }
    }
    const GLenum result = s.real.clientWaitSync(sync, flags, timeout);
    if (result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED) {
        const std::lock_guard lock(s.mutex);
        const auto found = s.fences.find(sync);
        if (found != s.fences.end()) {
            fenceSeen(s, found->second);
        }
    }
    return result;
}

void APIENTRY waitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
    State& s = state();
    s.real.waitSync(sync, flags, timeout);
    // A wait on the GPU orders this context's later commands; it shows the CPU nothing.
    const std::lock_guard lock(s.mutex);
    const auto found = s.fences.find(sync);
    const std::thread::id me = std::this_thread::get_id();
    if (found != s.fences.end() &&
        std::find(found->second.waitedBy.begin(), found->second.waitedBy.end(), me) ==
            found->second.waitedBy.end()) {
        found->second.waitedBy.push_back(me);
    }
}

void APIENTRY getSynciv(GLsync sync, GLenum name, GLsizei count, GLsizei* length, GLint* values) {
    State& s = state();
    s.real.getSynciv(sync, name, count, length, values);
    if (name != GL_SYNC_STATUS || values == nullptr || count < 1) {
        return;
    }
    const std::lock_guard lock(s.mutex);
    const auto found = s.fences.find(sync);
    if (found == s.fences.end()) {
        return;
    }
    if (found->second.pollsLeft > 0) {
        --found->second.pollsLeft;
        values[0] = GL_UNSIGNALED;
    } else if (values[0] == GL_SIGNALED) {
        fenceSeen(s, found->second);
    }
}

void APIENTRY deleteSync(GLsync sync) {
    State& s = state();
    {
        const std::lock_guard lock(s.mutex);
        const auto found = s.fences.find(sync);
        if (found != s.fences.end()) {
            const Fence& fence = found->second;
            const std::thread::id me = std::this_thread::get_id();
            const bool waited =
                std::find(fence.waitedBy.begin(), fence.waitedBy.end(), me) != fence.waitedBy.end();
            if (fence.creator != me && !waited) {
                if (fence.readInto != 0) {
                    s.buffers[fence.readInto].poisonNextMap = true;
                } else {
                    s.threads[me].poisonNextMap = true;
                }
            }
            s.fences.erase(found);
        }
    }
    s.real.deleteSync(sync);
}

void APIENTRY memoryBarrier(GLbitfield barriers) {
    State& s = state();
    s.real.memoryBarrier(barriers);
    if ((barriers & GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT) == 0) {
        return;
    }
    const std::lock_guard lock(s.mutex);
    const std::thread::id me = std::this_thread::get_id();
    bool finished = false;
    for (auto& [name, m] : s.buffers) {
        if (m.persistent && !m.coherent && m.driver != nullptr && m.mappedBy == me) {
            if (!finished) {
                glFinish();
                finished = true;
            }
            const auto* driver = static_cast<const std::uint8_t*>(m.driver);
            m.atBarrier.assign(driver, driver + m.length);
        }
    }
}

// One wrapped function: its name, where its original is kept, and the wrapper.
struct Wrapped {
    std::string_view name;
    void (*keep)(Originals& real, glext::ProcAddress address);
    glext::ProcAddress wrapper;
};

template <auto member, auto function>
Wrapped wrapped(std::string_view name) {
    return {name,
            [](Originals& real, glext::ProcAddress address) {
                real.*member =
                    reinterpret_cast<std::remove_reference_t<decltype(real.*member)>>(address);
            },
            reinterpret_cast<glext::ProcAddress>(function)};
}

const std::array<Wrapped, 11>& wrappers() {
    static const std::array<Wrapped, 11> all{
        wrapped<&Originals::bindBuffer, &bindBuffer>("glBindBuffer"),
        wrapped<&Originals::deleteBuffers, &deleteBuffers>("glDeleteBuffers"),
        wrapped<&Originals::mapBuffer, &mapBuffer>("glMapBuffer"),
        wrapped<&Originals::mapBufferRange, &mapBufferRange>("glMapBufferRange"),
        wrapped<&Originals::unmapBuffer, &unmapBuffer>("glUnmapBuffer"),
        wrapped<&Originals::fenceSync, &fenceSync>("glFenceSync"),
        wrapped<&Originals::clientWaitSync, &clientWaitSync>("glClientWaitSync"),
        wrapped<&Originals::waitSync, &waitSync>("glWaitSync"),
        wrapped<&Originals::getSynciv, &getSynciv>("glGetSynciv"),
        wrapped<&Originals::deleteSync, &deleteSync>("glDeleteSync"),
        wrapped<&Originals::memoryBarrier, &memoryBarrier>("glMemoryBarrier"),
    };
    return all;
}

// Functions whose results the application sees only through what the layer wraps: reads into
// client memory, which are complete when they return, and buffer storage and copies, whose
// bytes are seen through mappings.
constexpr std::array<std::string_view, 5> NEUTRAL{"glGetTextureSubImage", "glReadnPixels",
                                                  "glCopyBufferSubData", "glBufferStorage",
                                                  "glGetBufferSubData"};

glext::ProcAddress lookThrough(const char* name) {
    return wrap(name, state().under.lookup(name));
}

}  // namespace

void installOverTable() {
    State& s = state();
    for (const glext::EntryPointGroup& row : glext::groupTable()) {
        for (const glext::EntryPoint& function : row.functions) {
            const glext::ProcAddress current = function.load();
            const glext::ProcAddress replacement = wrap(function.name, current);
            if (replacement != current) {
                s.replaced.emplace_back(&function, current);
                function.store(replacement);
            }
        }
    }
}

glext::ProcAddress wrap(std::string_view name, glext::ProcAddress real) {
    if (real == nullptr) {
        return real;
    }
    for (const Wrapped& w : wrappers()) {
        if (w.name == name) {
            // Already the wrapper (installed twice): keep the original the layer has.
            if (real != w.wrapper) {
                const std::lock_guard lock(state().mutex);
                w.keep(state().real, real);
            }
            return w.wrapper;
        }
    }
    return real;
}

glext::Platform platformOver(const glext::Platform& under) {
    state().under = under;
    glext::Platform over = under;
    over.lookup = lookThrough;
    return over;
}

void uninstall() {
    State& s = state();
    for (const auto& [function, original] : s.replaced) {
        function->store(original);
    }
    s.replaced.clear();
    const std::lock_guard lock(s.mutex);
    s.buffers.clear();
    s.fences.clear();
    s.threads.clear();
    s.outgrown.clear();
}

bool covers(std::string_view function) {
    return std::any_of(wrappers().begin(), wrappers().end(),
                       [function](const Wrapped& w) { return w.name == function; }) ||
           std::find(NEUTRAL.begin(), NEUTRAL.end(), function) != NEUTRAL.end();
}

}  // namespace hostile
