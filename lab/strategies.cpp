#include "lab/strategies.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <type_traits>
#include <vector>

#include "frame/brighten.h"
#include "frame/stopwatch.h"
#include "glext/gl_api.h"
#include "glext/platform.h"
#include "lab/runner.h"

// The fault tests' build of the strategies has the faults of lab/fault_injection.h; the lab's
// has none, and INJECTED is a constant false there.
#ifdef READBACK_LAB_FAULT_INJECTION
#include "lab/fault_injection.h"
InjectedFault injectedFault = InjectedFault::none;
VulkanStandIns vulkanStandIns;
#define INJECTED(fault) (injectedFault == InjectedFault::fault)
#else
#define INJECTED(fault) false
#endif

void ReadTimer::begin() const {
    if (first != 0) {
        gl.queryCounter(first, GL_TIMESTAMP);
    }
}

void ReadTimer::end() const {
    if (second != 0) {
        gl.queryCounter(second, GL_TIMESTAMP);
    }
}

void brightenRows(const std::uint8_t* source, std::size_t pitch, int size, int shift,
                  std::uint8_t* output) {
    const auto row = static_cast<std::size_t>(size) * 4;
    if (pitch == row) {
        brightenPixels(source, size, size, shift, output);
        return;
    }
    for (int y = 0; y < size; ++y) {
        const auto at = static_cast<std::size_t>(y);
        brightenPixels(source + at * pitch, size, 1, shift, output + at * row);
    }
}

namespace {

// Where a strategy reads from: the framebuffer's colour (or depth) attachment, the same through
// the bounded glReadnPixels, or the texture behind it through glGetTexImage or the direct-state
// glGetTextureSubImage.
enum class Source { framebuffer, framebufferBounded, texture, textureDsa };

// How the bytes a read leaves lie in memory, and so what turns them into the delivered image:
// RGBA is brightened as it is, BGRA has red and blue swapped first, depth (32-bit floats) is
// delivered as read, unfiltered, and checked against the direct depth read.
enum class Layout { rgba, bgra, depth, unknown };

// The formats the lab reads in. Little-endian machines only: there the reversed packed types
// lay their bytes out like the byte types (the build refuses others below).
enum class Format { rgba, rgbaReversed, bgraReversed, preferred, depth };

static_assert(std::endian::native == std::endian::little,
              "the reversed packed formats are converted for little-endian memory");

struct PixelFormat {
    GLenum format = GL_RGBA;
    GLenum type = GL_UNSIGNED_BYTE;
    Layout layout = Layout::rgba;
};

Layout layoutOf(GLenum format, GLenum type) {
    const bool bytes = type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_INT_8_8_8_8_REV;
    if (format == GL_RGBA && bytes) {
        return Layout::rgba;
    }
    if (format == GL_BGRA && bytes) {
        return Layout::bgra;
    }
    if (format == GL_DEPTH_COMPONENT && type == GL_FLOAT) {
        return Layout::depth;
    }
    return Layout::unknown;
}

PixelFormat pixelFormat(Format format, const LabEntryPoints& gl) {
    switch (format) {
        case Format::rgba:
            return {GL_RGBA, GL_UNSIGNED_BYTE, Layout::rgba};
        case Format::rgbaReversed:
            return {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, Layout::rgba};
        case Format::bgraReversed:
            return {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, Layout::bgra};
        case Format::preferred:
            return {gl.preferredFormat, gl.preferredType,
                    layoutOf(gl.preferredFormat, gl.preferredType)};
        case Format::depth:
            return {GL_DEPTH_COMPONENT, GL_FLOAT, Layout::depth};
    }
    return {};
}

// What a strategy class says about itself: the functions beyond the group table it calls (its
// row's function needs are these, so the two cannot disagree) and the frames from a read to the
// delivery of its image at most, on a driver that keeps up (a run shorter than that is too
// short for it).
struct Traits {
    std::span<const std::string_view> functions;
    int firstImage = 1;
};

// A function a strategy declared in its Traits, looked up once in its constructor. A name it did
// not declare is a fault of the lab's own code, ended at once rather than called through null.
template <typename Pointer>
Pointer declared(const LabEntryPoints& gl, std::span<const std::string_view> functions,
                 std::string_view name) {
    if (std::find(functions.begin(), functions.end(), name) == functions.end()) {
        std::fprintf(stderr, "readback-lab: %.*s is not among its strategy's functions\n",
                     static_cast<int>(name.size()), name.data());
        std::abort();
    }
    return gl.function<Pointer>(name);
}

constexpr std::string_view GET_TEXTURE_SUB_IMAGE = "glGetTextureSubImage";
constexpr std::string_view READN_PIXELS = "glReadnPixels";
constexpr std::string_view COPY_BUFFER_SUB_DATA = "glCopyBufferSubData";
constexpr std::string_view BUFFER_STORAGE = "glBufferStorage";
constexpr std::string_view MAP_BUFFER_RANGE = "glMapBufferRange";

constexpr std::array<std::string_view, 0> NO_FUNCTIONS{};
constexpr std::array TEXTURE_DSA_FUNCTIONS{GET_TEXTURE_SUB_IMAGE};
constexpr std::array BOUNDED_FUNCTIONS{READN_PIXELS};
constexpr std::array COPY_FUNCTIONS{COPY_BUFFER_SUB_DATA};
constexpr std::array RANGED_FUNCTIONS{MAP_BUFFER_RANGE};
constexpr std::array PERSISTENT_FUNCTIONS{BUFFER_STORAGE, MAP_BUFFER_RANGE};

// The functions a read from that source calls beyond the group table.
constexpr std::span<const std::string_view> readFunctions(Source source) {
    switch (source) {
        case Source::textureDsa:
            return TEXTURE_DSA_FUNCTIONS;
        case Source::framebufferBounded:
            return BOUNDED_FUNCTIONS;
        case Source::framebuffer:
        case Source::texture:
            break;
    }
    return NO_FUNCTIONS;
}

// The direct-state and bounded reads, for a source that calls them.
struct ReadCalls {
    ReadCalls() = default;
    ReadCalls(const LabEntryPoints& gl, Source source) {
        const std::span<const std::string_view> functions = readFunctions(source);
        if (source == Source::textureDsa) {
            getTextureSubImage =
                declared<PFNGLGETTEXTURESUBIMAGEPROC>(gl, functions, GET_TEXTURE_SUB_IMAGE);
        } else if (source == Source::framebufferBounded) {
            readnPixels = declared<PFNGLREADNPIXELSPROC>(gl, functions, READN_PIXELS);
        }
    }
    PFNGLGETTEXTURESUBIMAGEPROC getTextureSubImage = nullptr;
    PFNGLREADNPIXELSPROC readnPixels = nullptr;
};

// The framebuffer a read of the image binds: the image's own (the window's under readWindow).
GLuint imageFramebuffer(const LabTarget& target) {
#ifdef READBACK_LAB_FAULT_INJECTION
    static int reads = 0;
    if (INJECTED(readWindow) && ++reads > WINDOW_READ_AFTER) {
        return 0;
    }
#endif
    return target.objects.framebuffer;
}

// The read call itself, into client memory or (destination null plus an offset) the bound pack
// buffer, of target.bytes at most: the read stage, bracketed by the GPU timer.
void readImage(const LabTarget& target, Source source, const ReadCalls& calls,
               const PixelFormat& pixels, void* destination, ReadTimer* timer, StageTimes& times) {
    const StageScope stage(times, Stage::read);
    if (timer != nullptr) {
        timer->begin();
    }
    const auto limit = static_cast<GLsizei>(target.bytes);
    switch (source) {
        case Source::framebuffer:
        case Source::framebufferBounded:
            glBindFramebuffer(GL_READ_FRAMEBUFFER, imageFramebuffer(target));
            if (source == Source::framebuffer) {
                const int firstRow = INJECTED(readOneRowOff) ? 1 : 0;
                glReadPixels(0, firstRow, target.size, target.size, pixels.format, pixels.type,
                             destination);
            } else {
                calls.readnPixels(0, 0, target.size, target.size, pixels.format, pixels.type, limit,
                                  destination);
            }
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            break;
        case Source::texture:
            glBindTexture(GL_TEXTURE_2D, target.objects.colorTexture);
            glGetTexImage(GL_TEXTURE_2D, 0, pixels.format, pixels.type, destination);
            glBindTexture(GL_TEXTURE_2D, 0);
            break;
        case Source::textureDsa:
            calls.getTextureSubImage(target.objects.colorTexture, 0, 0, 0, 0, target.size,
                                     target.size, 1, pixels.format, pixels.type, limit,
                                     destination);
            break;
    }
    if (timer != nullptr) {
        timer->end();
    }
}

void swapRedAndBlue(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint32_t p;
        std::memcpy(&p, source + i * 4, 4);
        p = (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
        std::memcpy(destination + i * 4, &p, 4);
    }
}

// Turns the bytes a read left at source into the delivered image in output (source may be
// output itself): the filter stage.
void deliver(Layout layout, const std::uint8_t* source, const LabTarget& target, int shift,
             std::uint8_t* output, StageTimes& times) {
    const StageScope stage(times, Stage::filter);
#ifdef READBACK_LAB_FAULT_INJECTION
    // The frame's shift follows the frame number, so it picks one frame in a hundred.
    if (INJECTED(filterSkipped) && shift % FILTER_SKIP_PERIOD == FILTER_SKIP_PHASE) {
        std::memmove(output, source, target.bytes);
        return;
    }
#endif
    switch (layout) {
        case Layout::bgra:
            swapRedAndBlue(source, output, target.bytes / 4);
            brightenPixels(output, target.size, target.size, shift, output);
            break;
        case Layout::depth:
            if (source != output) {
                std::memcpy(output, source, target.bytes);
            }
            break;
        case Layout::rgba:
        case Layout::unknown:
            brightenPixels(source, target.size, target.size, shift, output);
            break;
    }
}

// Maps the whole of the buffer bound to bufferTarget, delivers what it holds when it holds an
// image (issuedFrame >= 0), and unmaps it. `mapStage` is the stage the map call counts in:
// wait where the map itself waits for a read still in flight, map where a fence was waited
// for first. The unmap is the map stage. The delivery, or none when nothing was mapped.
Delivery mapAndDeliver(GLenum bufferTarget, int issuedFrame, Layout layout, const LabTarget& target,
                       int shift, std::uint8_t* output, Stage mapStage, StageTimes& times) {
    const std::uint8_t* mapping = nullptr;
    {
        const StageScope stage(times, mapStage);
        mapping = static_cast<const std::uint8_t*>(glMapBuffer(bufferTarget, GL_READ_ONLY));
    }
    if (mapping == nullptr) {
        return {};
    }
    const bool late = INJECTED(deliverAfterUnmap);
    if (issuedFrame >= 0 && !late) {
        deliver(layout, mapping, target, shift, output, times);
    }
    {
        const StageScope stage(times, Stage::map);
        glUnmapBuffer(bufferTarget);
    }
    if (issuedFrame < 0) {
        return {};
    }
    if (late) {
        deliver(layout, mapping, target, shift, output, times);
    }
    return {issuedFrame, shift};
}

// Waits for a fence: flushes once, then waits in whole seconds. GL_WAIT_FAILED or the final
// state otherwise; the fence is deleted either way.
GLenum waitAndDelete(GLsync& fence) {
    GLenum state = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
    while (state == GL_TIMEOUT_EXPIRED) {
        state = glClientWaitSync(fence, 0, 1000000000);
    }
    glDeleteSync(fence);
    fence = nullptr;
    return state;
}

// The faults that skip a wait (lab/fault_injection.h): the fence is dropped as if it had
// signalled. Unused in the lab's own build.
[[maybe_unused]] GLenum forgetUnwaited(GLsync& fence) {
    glDeleteSync(fence);
    fence = nullptr;
    return GL_ALREADY_SIGNALED;
}

// A ring of COUNT slots, each a read in flight behind a fence: the fence and the frame that
// issued the read, per slot.
template <int COUNT>
struct FencedSlots {
    static constexpr int count = COUNT;
    GLsync fences[COUNT] = {};
    int issued[COUNT] = {};

    void reset() {
        for (int i = 0; i < COUNT; ++i) {
            forget(i);
            issued[i] = -1;
        }
    }
    // Fences the read just issued into that slot.
    void fence(int slot, int frame) {
        fences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        issued[slot] = frame;
    }
    void forget(int slot) {
        if (fences[slot] != nullptr) {
            glDeleteSync(fences[slot]);
            fences[slot] = nullptr;
        }
    }
    // Waits for the slot's fence (the wait stage); false when there is none or the wait failed.
    bool waitFor(int slot, StageTimes& times, bool skipWait = false) {
        if (fences[slot] == nullptr) {
            return false;
        }
        const StageScope stage(times, Stage::wait);
        return (skipWait ? forgetUnwaited(fences[slot]) : waitAndDelete(fences[slot])) !=
               GL_WAIT_FAILED;
    }
};

// A blocking read into client memory: glReadPixels (readback-demo's direct path), glReadnPixels,
// glGetTexImage or glGetTextureSubImage, in any of the formats. RGBA and depth are read straight
// into the output; BGRA into a staging copy the filter's pass turns back into RGBA.
class ClientRead final : public ReadbackStrategy {
  public:
    static constexpr Traits traits(Source source, Format) { return {readFunctions(source), 1}; }
    ClientRead(const LabEntryPoints& gl, Source from, Format format)
        : source(from), calls(gl, from), pixels(pixelFormat(format, gl)) {}
    void setUp(const LabTarget& t) override {
        target = t;
        if (pixels.layout == Layout::bgra) {
            staging.assign(t.bytes, 0);
        }
    }
    Delivery readBack(int frame, int shift, std::uint8_t* output, StageTimes& times,
                      ReadTimer* timer) override {
        std::uint8_t* into = staging.empty() ? output : staging.data();
        readImage(target, source, calls, pixels, into, timer, times);
        deliver(pixels.layout, into, target, shift, output, times);
        return {frame, shift};
    }
    void tearDown() override { std::vector<std::uint8_t>().swap(staging); }

  private:
    Source source;
    ReadCalls calls;
    PixelFormat pixels;
    LabTarget target;
    std::vector<std::uint8_t> staging;
};

// A ring of pack buffers: this frame's read is queued into one, and the oldest, read
// count - 1 frames earlier, is mapped and delivered. With one buffer the map waits for this
// very read; with two it is readback-demo's path.
class PackBufferRing final : public ReadbackStrategy {
  public:
    static constexpr Traits traits(int buffers, Source source, Format) {
        return {readFunctions(source), buffers};
    }
    PackBufferRing(const LabEntryPoints& gl, int buffers, Source from, Format format)
        : count(buffers), source(from), calls(gl, from), pixels(pixelFormat(format, gl)) {}
    void setUp(const LabTarget& t) override {
        target = t;
        createPackBuffers(names, count, t.bytes);
        for (int& frame : issued) {
            frame = -1;
        }
    }
    Delivery readBack(int frame, int shift, std::uint8_t* output, StageTimes& times,
                      ReadTimer* timer) override {
        const int slot = frame % count;
        glBindBuffer(GL_PIXEL_PACK_BUFFER,
                     names[INJECTED(ringIndexOffByOne) ? (slot + 1) % count : slot]);
        readImage(target, source, calls, pixels, nullptr, timer, times);
        issued[slot] = frame;

        const int oldest = (frame + 1) % count;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, names[INJECTED(mapJustRead) ? slot : oldest]);
        Delivery delivery = mapAndDeliver(GL_PIXEL_PACK_BUFFER, issued[oldest], pixels.layout,
                                          target, shift, output, Stage::wait, times);
        if (INJECTED(wrongAge) && delivery.issueFrame >= 0) {
            ++delivery.issueFrame;
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        return delivery;
    }
    void tearDown() override {
        glDeleteBuffers(count, names);
        for (std::uint32_t& name : names) {
            name = 0;
        }
    }

  private:
    static constexpr int MAX_BUFFERS = 4;
    int count;
    Source source;
    ReadCalls calls;
    PixelFormat pixels;
    LabTarget target;
    std::uint32_t names[MAX_BUFFERS] = {};
    int issued[MAX_BUFFERS] = {};
};

// The read goes into one pack buffer, which is copied on the GPU (glCopyBufferSubData) into one
// of two staging buffers made for reading back; the staging buffer filled in the previous frame
// is mapped. Where pack buffers live in video memory, this keeps the read fast and the map
// cheap; the copy's cost is what it adds.
class StagingCopy final : public ReadbackStrategy {
  public:
    static constexpr Traits traits() { return {COPY_FUNCTIONS, STAGING}; }
    explicit StagingCopy(const LabEntryPoints& gl)
        : copyBufferSubData(
              declared<PFNGLCOPYBUFFERSUBDATAPROC>(gl, traits().functions, COPY_BUFFER_SUB_DATA)) {}
    void setUp(const LabTarget& t) override {
        target = t;
        createPackBuffers(&pack, 1, t.bytes);
        glGenBuffers(STAGING, staging);
        for (int i = 0; i < STAGING; ++i) {
            glBindBuffer(GL_COPY_WRITE_BUFFER, staging[i]);
            glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(t.bytes), nullptr,
                         GL_STREAM_READ);
            issued[i] = -1;
        }
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    Delivery readBack(int frame, int shift, std::uint8_t* output, StageTimes& times,
                      ReadTimer* timer) override {
        const int slot = frame % STAGING;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, pack);
        readImage(target, Source::framebuffer, ReadCalls{}, PixelFormat{}, nullptr, timer, times);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        {
            const StageScope stage(times, Stage::read);
            glBindBuffer(GL_COPY_READ_BUFFER, pack);
            glBindBuffer(GL_COPY_WRITE_BUFFER, staging[slot]);
            copyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0,
                              static_cast<GLsizeiptr>(target.bytes));
            glBindBuffer(GL_COPY_READ_BUFFER, 0);
            glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        }
        issued[slot] = frame;

        const int previous = (frame + 1) % STAGING;
        glBindBuffer(GL_COPY_WRITE_BUFFER, staging[previous]);
        const Delivery delivery =
            mapAndDeliver(GL_COPY_WRITE_BUFFER, issued[previous], Layout::rgba, target, shift,
                          output, Stage::wait, times);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        return delivery;
    }
    void tearDown() override {
        glDeleteBuffers(1, &pack);
        glDeleteBuffers(STAGING, staging);
        pack = 0;
    }

  private:
    static constexpr int STAGING = 2;
    PFNGLCOPYBUFFERSUBDATAPROC copyBufferSubData;
    LabTarget target;
    std::uint32_t pack = 0;
    std::uint32_t staging[STAGING] = {};
    int issued[STAGING] = {};
};

// One pack buffer in three regions used as a ring, each read followed by a fence. A frame waits
// for the fence of the oldest region (read two frames earlier) and then maps just that region
// with glMapBufferRange, while the GPU may still write the others. The synchronisation is the
// fence's alone: GL refuses GL_MAP_UNSYNCHRONIZED_BIT on a read mapping, so the map is a plain
// ranged read map whose region is already complete, and a driver that syncs the whole buffer
// on a map shows here as map time.
class RangedRing final : public ReadbackStrategy {
  public:
    static constexpr Traits traits() { return {RANGED_FUNCTIONS, COUNT}; }
    explicit RangedRing(const LabEntryPoints& gl)
        : mapBufferRange(
              declared<PFNGLMAPBUFFERRANGEPROC>(gl, traits().functions, MAP_BUFFER_RANGE)) {}
    void setUp(const LabTarget& t) override {
        target = t;
        createPackBuffers(&name, 1, t.bytes * COUNT);
        slots.reset();
    }
    Delivery readBack(int frame, int shift, std::uint8_t* output, StageTimes& times,
                      ReadTimer* timer) override {
        const int slot = frame % COUNT;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, name);
        readImage(target, Source::framebuffer, ReadCalls{}, PixelFormat{}, regionOffset(slot),
                  timer, times);
        {
            const StageScope stage(times, Stage::read);
            slots.fence(slot, frame);
        }

        const int oldest = (frame + 1) % COUNT;
        Delivery delivery;
        if (slots.waitFor(oldest, times)) {
            const std::uint8_t* mapping = nullptr;
            {
                const StageScope stage(times, Stage::map);
                mapping = static_cast<const std::uint8_t*>(mapBufferRange(
                    GL_PIXEL_PACK_BUFFER,
                    static_cast<GLintptr>(target.bytes * static_cast<std::size_t>(oldest)),
                    static_cast<GLsizeiptr>(target.bytes), GL_MAP_READ_BIT));
            }
            if (mapping != nullptr) {
                const bool late = INJECTED(deliverAfterUnmap);
                if (!late) {
                    deliver(Layout::rgba, mapping, target, shift, output, times);
                }
                delivery = {slots.issued[oldest], shift};
                {
                    const StageScope stage(times, Stage::map);
                    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
                }
                if (late) {
                    deliver(Layout::rgba, mapping, target, shift, output, times);
                }
            }
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        return delivery;
    }
    void tearDown() override {
        slots.reset();
        glDeleteBuffers(1, &name);
        name = 0;
    }

  private:
    static constexpr int COUNT = 3;
    void* regionOffset(int slot) const {
        return reinterpret_cast<void*>(target.bytes * static_cast<std::size_t>(slot));
    }
    PFNGLMAPBUFFERRANGEPROC mapBufferRange;
    LabTarget target;
    std::uint32_t name = 0;
    FencedSlots<COUNT> slots;
};

// A ring of three pack buffers with a fence after each read. Each frame maps the newest read
// whose fence has signalled (polled with timeout 0) and drops the older ones; when none has,
// the output keeps the last processed image, which grows a frame older. The CPU waits only when
// every slot is in flight, that is when the queue is three reads behind: dropping the oldest
// read then would let a queue that never catches up deliver nothing at all, so the frame waits
// for it (or takes a newer one that has signalled meanwhile), delivers it and reuses its slot.
class FencedRing final : public ReadbackStrategy {
  public:
    static constexpr Traits traits() { return {NO_FUNCTIONS, COUNT}; }
    void setUp(const LabTarget& t) override {
        target = t;
        createPackBuffers(names, COUNT, t.bytes);
        slots.reset();
        last = {};
    }
    Delivery readBack(int frame, int shift, std::uint8_t* output, StageTimes& times,
                      ReadTimer* timer) override {
        const int slot = frame % COUNT;
        bool delivered = false;
        if (slots.fences[slot] != nullptr) {
            int ready = newestSignalled(slot, times);
            if (ready < 0 && slots.waitFor(slot, times)) {
                ready = slot;
            }
            delivered = ready >= 0 && take(ready, shift, output, times);
            slots.forget(slot);
        }

        glBindBuffer(GL_PIXEL_PACK_BUFFER, names[slot]);
        readImage(target, Source::framebuffer, ReadCalls{}, PixelFormat{}, nullptr, timer, times);
        {
            const StageScope stage(times, Stage::read);
            slots.fence(slot, frame);
        }

        if (!delivered) {
            if (const int ready = newestSignalled(slot, times); ready >= 0) {
                take(ready, shift, output, times);
            }
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        return last;
    }
    void tearDown() override {
        slots.reset();
        glDeleteBuffers(COUNT, names);
    }

  private:
    // The slot of the newest read in flight whose fence has signalled, looking back from
    // `newest`; -1 when none has. The polls are the wait stage.
    int newestSignalled(int newest, StageTimes& times) const {
        const StageScope stage(times, Stage::wait);
        for (int back = 0; back < COUNT; ++back) {
            const int candidate = (newest - back + COUNT) % COUNT;
            if (slots.fences[candidate] != nullptr &&
                glClientWaitSync(slots.fences[candidate], GL_SYNC_FLUSH_COMMANDS_BIT, 0) !=
                    GL_TIMEOUT_EXPIRED) {
                return candidate;
            }
        }
        return -1;
    }

    // Maps and delivers the finished read of that slot, then forgets it and every older read,
    // which are never worth mapping. False when the map failed.
    bool take(int ready, int shift, std::uint8_t* output, StageTimes& times) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, names[ready]);
        const Delivery delivery =
            mapAndDeliver(GL_PIXEL_PACK_BUFFER, slots.issued[ready], Layout::rgba, target, shift,
                          output, Stage::map, times);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        const bool mapped = delivery.issueFrame >= 0;
        if (mapped) {
            last = delivery;
        }
        const int taken = slots.issued[ready];
        for (int i = 0; i < COUNT; ++i) {
            if (slots.fences[i] != nullptr && slots.issued[i] <= taken) {
                slots.forget(i);
            }
        }
        return mapped;
    }

    static constexpr int COUNT = 3;
    LabTarget target;
    std::uint32_t names[COUNT] = {};
    FencedSlots<COUNT> slots;
    Delivery last;
};

// One buffer made with immutable storage and mapped once, persistently and coherently, for the
// whole run: three regions used as a ring, each read followed by a fence. A frame waits for the
// fence of the oldest region (read two frames earlier) and brightens straight from the mapping.
// Coherent, so no barrier is needed between the GPU's write and the CPU's read.
class PersistentRing final : public ReadbackStrategy {
  public:
    static constexpr Traits traits() { return {PERSISTENT_FUNCTIONS, COUNT}; }
    explicit PersistentRing(const LabEntryPoints& gl)
        : bufferStorage(declared<PFNGLBUFFERSTORAGEPROC>(gl, traits().functions, BUFFER_STORAGE)),
          mapBufferRange(
              declared<PFNGLMAPBUFFERRANGEPROC>(gl, traits().functions, MAP_BUFFER_RANGE)) {}
    void setUp(const LabTarget& t) override {
        target = t;
        const GLbitfield FLAGS = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT |
                                 (INJECTED(persistentNotCoherent) ? 0 : GL_MAP_COHERENT_BIT);
        glGenBuffers(1, &name);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, name);
        bufferStorage(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(t.bytes * COUNT), nullptr,
                      FLAGS);
        mapping = static_cast<const std::uint8_t*>(mapBufferRange(
            GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(t.bytes * COUNT), FLAGS));
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        slots.reset();
    }
    Delivery readBack(int frame, int shift, std::uint8_t* output, StageTimes& times,
                      ReadTimer* timer) override {
        const int slot = frame % COUNT;
        const bool fenceFirst = INJECTED(fenceBeforeRead);
        if (fenceFirst) {
            slots.fence(slot, frame);
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, name);
        readImage(target, Source::framebuffer, ReadCalls{}, PixelFormat{},
                  reinterpret_cast<void*>(target.bytes * static_cast<std::size_t>(slot)), timer,
                  times);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        if (!fenceFirst) {
            const StageScope stage(times, Stage::read);
            slots.fence(slot, frame);
        }

        const int oldest = INJECTED(persistentBeforeFence) ? slot : (frame + 1) % COUNT;
        if (mapping == nullptr ||
            // A region read two frames ago is due.
            !slots.waitFor(oldest, times,
                           INJECTED(skippedFenceWait) || INJECTED(persistentBeforeFence))) {
            return {};
        }
        deliver(Layout::rgba, mapping + target.bytes * static_cast<std::size_t>(oldest), target,
                shift, output, times);
        return {slots.issued[oldest], shift};
    }
    void tearDown() override {
        slots.reset();
        glBindBuffer(GL_PIXEL_PACK_BUFFER, name);
        if (mapping != nullptr) {
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
            mapping = nullptr;
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glDeleteBuffers(1, &name);
        name = 0;
    }

  private:
    static constexpr int COUNT = 3;
    PFNGLBUFFERSTORAGEPROC bufferStorage;
    PFNGLMAPBUFFERRANGEPROC mapBufferRange;
    LabTarget target;
    std::uint32_t name = 0;
    const std::uint8_t* mapping = nullptr;
    FencedSlots<COUNT> slots;
};

// A readback thread with a context in the main context's share group. Each frame the main
// thread fences the rendered image and hands the frame to the worker, which waits for that fence
// on the GPU, reads into its own pack buffer (framebuffers are not shared, so it has one of its
// own around the shared texture) and fences the read; the main thread makes its own context
// wait (on the GPU, glWaitSync) for that read before it renders over the image, and goes on.
// The worker then maps its buffer and brightens the image into a spare result; the main thread
// copies the newest finished result into the output. The main thread's cost is the hand-over
// (read time) and the copy (filter time).
class ThreadRead final : public ReadbackStrategy {
  public:
    // The worker's result reaches the output a frame or two after its read; more under load.
    static constexpr Traits traits() { return {{}, 3}; }
    void setUp(const LabTarget& t) override {
        target = t;
        for (Result& result : results) {
            result.pixels.assign(t.bytes, 0);
            result.delivery = {};
        }
        front = 0;
        ready = 1;
        back = 2;
        fresh = false;
        finishedCount = 0;
        stopping = false;
        request = {};
        issuedFence = nullptr;
        failed = false;
        shared = glext::SharedContext::create();
        if (shared == nullptr) {
            failed = true;
            return;
        }
        // The worker's first wait is for objects the main context made: they must exist for it.
        glFinish();
        worker = std::thread([this] { work(); });
    }
    Delivery readBack(int frame, int shift, std::uint8_t* output, StageTimes& times,
                      ReadTimer* timer) override {
        if (failed) {
            return {};
        }
        // No GPU time: the read runs in the worker's context, outside any query of this one.
        (void)timer;
        std::optional<StageScope> handOver(std::in_place, times, Stage::read);
        GLsync rendered = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        GLsync readDone = nullptr;
        {
            std::unique_lock lock(mutex);
            request = {frame, shift, rendered};
            wake.notify_all();
            issued.wait(lock, [this] { return issuedFence != nullptr || failed; });
            readDone = issuedFence;
            issuedFence = nullptr;
        }
        if (readDone != nullptr) {
            if (!INJECTED(mainSkipsReadWait) && !INJECTED(bothSkipWaits)) {
                glWaitSync(readDone, 0, GL_TIMEOUT_IGNORED);
            }
            glDeleteSync(readDone);
        }
        handOver.reset();
        const StageScope copy(times, Stage::filter);
        {
            std::lock_guard lock(mutex);
            if (fresh) {
                std::swap(front, ready);
                fresh = false;
            }
        }
        const Result& shown = results[static_cast<std::size_t>(front)];
        if (shown.delivery.issueFrame >= 0) {
            std::memcpy(output, shown.pixels.data(), target.bytes);
        }
        return shown.delivery;
    }
    std::size_t takeWorkerStages(std::span<StageSpan> into) override {
        std::lock_guard lock(mutex);
        const std::size_t taken = std::min(into.size(), finishedCount);
        std::copy_n(finished.begin(), taken, into.begin());
        // What did not fit is dropped: the trace is a picture, not the figures.
        finishedCount = 0;
        return taken;
    }
    void tearDown() override {
        if (worker.joinable()) {
            {
                std::lock_guard lock(mutex);
                stopping = true;
                wake.notify_all();
            }
            worker.join();
        }
        shared.reset();
        for (Result& result : results) {
            std::vector<std::uint8_t>().swap(result.pixels);
        }
    }

  private:
    struct Request {
        int frame = 0;
        int shift = 0;
        GLsync rendered = nullptr;
    };
    struct Result {
        std::vector<std::uint8_t> pixels;
        Delivery delivery;
    };

    void work() {
        if (!shared->makeCurrent()) {
            std::lock_guard lock(mutex);
            failed = true;
            issued.notify_all();
            return;
        }
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               target.objects.colorTexture, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        GLuint pack = 0;
        createPackBuffers(&pack, 1, target.bytes);
        LabTarget ownTarget = target;
        ownTarget.objects.framebuffer = framebuffer;
        // The worker's own stages, handed to the trace's track of this thread.
        StageTimes own;
        while (true) {
            Request next;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || request.rendered != nullptr; });
                if (stopping && request.rendered == nullptr) {
                    break;
                }
                next = request;
                request = {};
            }
            own.clear();
            {
                const StageScope stage(own, Stage::wait);
                if (!INJECTED(readerSkipsRenderWait) && !INJECTED(bothSkipWaits)) {
                    glWaitSync(next.rendered, 0, GL_TIMEOUT_IGNORED);
                }
                glDeleteSync(next.rendered);
            }
            // GL promises another context's changes to a shared object only to a context that
            // binds it again after them: the texture is attached afresh for every read.
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   target.objects.colorTexture, 0);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, pack);
            readImage(ownTarget, Source::framebuffer, ReadCalls{}, PixelFormat{}, nullptr, nullptr,
                      own);
            GLsync readDone = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            glFlush();
            {
                std::lock_guard lock(mutex);
                issuedFence = readDone;
                issued.notify_all();
            }
            const std::uint8_t* mapping = nullptr;
            {
                const StageScope stage(own, Stage::wait);
                mapping = static_cast<const std::uint8_t*>(
                    glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
            }
            if (mapping != nullptr) {
                // Brightened in place like the direct read, so alpha is the read's too.
                int into = back;
                if (INJECTED(readerWritesShown)) {
                    std::lock_guard lock(mutex);
                    into = front;
                }
                Result& result = results[static_cast<std::size_t>(into)];
                {
                    const StageScope stage(own, Stage::filter);
                    std::memcpy(result.pixels.data(), mapping, target.bytes);
                }
                deliver(Layout::rgba, result.pixels.data(), target, next.shift,
                        result.pixels.data(), own);
                result.delivery = {next.frame, next.shift};
                {
                    const StageScope stage(own, Stage::map);
                    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
                }
            }
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            std::lock_guard lock(mutex);
            if (mapping != nullptr) {
                std::swap(back, ready);
                fresh = true;
            }
            for (const StageSpan& span : own.spans()) {
                if (finishedCount < finished.size()) {
                    finished[finishedCount++] = span;
                }
            }
        }
        glDeleteBuffers(1, &pack);
        glDeleteFramebuffers(1, &framebuffer);
        glFinish();
        shared->release();
    }

    LabTarget target;
    std::unique_ptr<glext::SharedContext> shared;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable issued;
    Request request;
    GLsync issuedFence = nullptr;
    bool stopping = false;
    std::atomic<bool> failed = false;  // read unlocked at the top of readBack
    // Three results: the worker fills back, the newest finished one waits in ready, and the
    // main thread copies from front; swapped under the mutex, copied outside it.
    Result results[3];
    // The worker's timed stages since the main thread last took them.
    std::array<StageSpan, 64> finished{};
    std::size_t finishedCount = 0;
    int front = 0;
    int ready = 1;
    int back = 2;
    bool fresh = false;
};

std::string sharedContextCondition(const LabEntryPoints&) {
    return glext::sharedContextMissing();
}

std::string preferredCondition(const LabEntryPoints& gl) {
    if (layoutOf(gl.preferredFormat, gl.preferredType) == Layout::unknown) {
        return "a conversion from " + glEnumName(gl.preferredFormat) + "/" +
               glEnumName(gl.preferredType);
    }
    return "";
}

// Vulkan beside OpenGL: the back end's own image (lab/vulkan/vulkan_lab.h), drawn every frame,
// copied with vkCmdCopyImageToBuffer into one of a ring of host-visible buffers, each copy
// signalling the timeline semaphore; the oldest copy, count - 1 frames earlier, is waited for and
// brightened from its mapping. With one buffer every frame waits for its own copy. In the read
// workload the draw stamps the image before the copy reads it; in the frame workload the copy
// reads the image the previous frame drew, and the draw then draws all of it, as the frame's
// own drawing. Its GPU-timed frames time the copy with the device's timestamps.
class VulkanRing final : public ReadbackStrategy {
  public:
    static constexpr Traits traits(int buffers, VulkanMemory) { return {NO_FUNCTIONS, buffers}; }
    VulkanRing(const LabEntryPoints& gl, int buffers, VulkanMemory kind)
        : vulkan(gl.vulkan), count(buffers), memory(kind) {}
    bool drawsOwnImage() const override { return true; }
    void setUp(const LabTarget& t) override {
        size = t.size;
        frameWorkload = t.frameWorkload;
        std::string error;
        if (vulkan != nullptr) {
            // A refusal is among the back end's messages, which fail the row.
            session = vulkan->session(t.size, count, STAMP_BITS, memory, error);
        }
        for (Slot& slot : slots) {
            slot = {};
        }
    }
    int timeReadsOnDevice(int frames) override {
        if (!session || !session->timeCopies(frames)) {
            return 0;
        }
        // The two clocks side by side: the device's timestamp between two readings of the
        // CPU's counter, taken as their midpoint, from the tightest of a few brackets (a
        // submission and a wait, which the scheduler may stretch).
        std::int64_t tightest = -1;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::int64_t before = readCounter();
            const double device = session->deviceClockNs();
            const std::int64_t after = readCounter();
            if (std::isfinite(device) && (tightest < 0 || after - before < tightest)) {
                tightest = after - before;
                deviceClock = device;
                cpuClock = before + (after - before) / 2;
            }
        }
        return frames;
    }
    std::vector<DeviceRead> deviceReads() override {
        std::vector<DeviceRead> reads;
        if (!session) {
            return reads;
        }
        const double ticksPerNano = static_cast<double>(counterFrequency()) / 1e9;
        const auto onCpuClock = [&](double ns) {
            return cpuClock + static_cast<std::int64_t>((ns - deviceClock) * ticksPerNano);
        };
        for (const auto& [start, finish] : session->copyTimesNs()) {
            if (std::isfinite(start) && std::isfinite(finish)) {
                reads.push_back({(finish - start) / 1e6, onCpuClock(start), onCpuClock(finish)});
            }
        }
        return reads;
    }
    Delivery readBack(int frame, int shift, std::uint8_t* output, StageTimes& times,
                      ReadTimer* timer) override {
        if (!session) {
            return {};
        }
        if (!frameWorkload) {
            const StageScope stage(times, Stage::draw);
            session->draw(frame, false);
        }
        const int slot = frame % count;
        const int oldestSlot = (frame + 1) % count;
        // The fault's filter runs from the mapping before the copy meant for it is submitted.
        const bool readEarly = INJECTED(vulkanReadBeforeCopy) && slots[oldestSlot].frame >= 0;
        if (readEarly) {
            brightenPixels(session->contents(oldestSlot), size, size, shift, output);
        }
        {
            const StageScope stage(times, Stage::read);
            const int into = INJECTED(vulkanSlotOffByOne) ? (slot + 1) % count : slot;
            const int timed = timer != nullptr ? timer->timedFrame() : -1;
            slots[slot] = {frame,
                           timed >= 0 ? session->timedCopy(into, timed) : session->copy(into)};
        }
        if (frameWorkload) {
            const StageScope stage(times, Stage::draw);
            session->draw(frame, true);
        }
        const Slot& oldest = slots[oldestSlot];
        if (oldest.frame < 1) {
            return {};
        }
        if (!INJECTED(vulkanSkippedWait)) {
            const StageScope stage(times, Stage::wait);
            session->wait(oldest.value);
        }
        if (readEarly) {
            return {oldest.frame, shift};
        }
        const std::uint8_t* bytes = nullptr;
        {
            const StageScope stage(times, Stage::map);
            bytes = session->contents(oldestSlot);
        }
        const StageScope stage(times, Stage::filter);
        brightenRows(bytes, session->rowPitch(), size, shift, output);
        return {oldest.frame, shift};
    }
    void tearDown() override { session.reset(); }

  private:
    static constexpr int MAX_BUFFERS = 4;
    struct Slot {
        int frame = -1;           // whose copy it holds
        std::uint64_t value = 0;  // the timeline's value once it is there
    };
    VulkanBackEnd* vulkan;
    int count;
    VulkanMemory memory;
    int size = 0;
    bool frameWorkload = false;
    Slot slots[MAX_BUFFERS];
    std::unique_ptr<VulkanImageSession> session;
    double deviceClock = 0.0;  // ns on the device's clock, read at cpuClock on the counter
    std::int64_t cpuClock = 0;
};

template <VulkanMemory memory>
std::string vulkanCondition(const LabEntryPoints& gl) {
    return gl.vulkan != nullptr ? gl.vulkan->memoryMissing(memory) : gl.vulkanMissing;
}

// A row's factory: S made from the entry points (when it takes them) and the row's arguments.
template <typename S, auto... arguments>
std::unique_ptr<ReadbackStrategy> make(const LabEntryPoints& gl) {
    if constexpr (std::is_constructible_v<S, const LabEntryPoints&, decltype(arguments)...>) {
        return std::make_unique<S>(gl, arguments...);
    } else {
        return std::make_unique<S>(arguments...);
    }
}

// What a row says of itself; the rest comes from its class (S::traits) and its arguments.
struct RowText {
    std::string_view name;
    std::string_view summary;
    GlVersion version;
    std::span<const std::string_view> extensions;
    std::string_view reference;
    bool gpuTimed = false;
    std::string (*condition)(const LabEntryPoints&) = nullptr;
};

// A catalogue row: the strategy class S made with these arguments, its functions and its
// first image from S::traits of the same arguments.
template <typename S, auto... arguments>
constexpr StrategyInfo row(const RowText& text) {
    const Traits traits = S::traits(arguments...);
    return {text.name,
            text.summary,
            {text.version, text.extensions, traits.functions, text.condition},
            text.reference,
            make<S, arguments...>,
            text.gpuTimed,
            traits.firstImage};
}

constexpr std::string_view PBO = "GL_ARB_pixel_buffer_object";
constexpr std::string_view SYNC = "GL_ARB_sync";
constexpr std::string_view DIRECT = "direct";
constexpr std::string_view DEPTH = DEPTH_READ;

// A Vulkan row: a ring of that many buffers in that memory, its check against the back end's
// own reference.
struct VulkanRowText {
    std::string_view name;
    std::string_view summary;
};
template <int buffers, VulkanMemory memory = VulkanMemory::cached>
constexpr StrategyInfo vulkanRow(const VulkanRowText& text) {
    return {text.name,
            text.summary,
            {{}, {}, {}, vulkanCondition<memory>},
            DIRECT,
            make<VulkanRing, buffers, memory>,
            true,
            VulkanRing::traits(buffers, memory).firstImage,
            VULKAN_API};
}

constexpr std::array<std::string_view, 0> NONE{};
constexpr std::array PACK_BUFFERS{PBO};
constexpr std::array FENCES{PBO, SYNC};
constexpr std::array PERSISTENT{PBO, SYNC, std::string_view("GL_ARB_buffer_storage"),
                                std::string_view("GL_ARB_map_buffer_range")};
constexpr std::array RANGED{PBO, SYNC, std::string_view("GL_ARB_map_buffer_range")};

constexpr bool GPU_TIMED = true;

// BGRA and the reversed packed types are core since OpenGL 1.2, far below framebuffer objects.
constexpr StrategyInfo CATALOGUE[] = {
    row<ClientRead, Source::framebuffer, Format::rgba>(
        {"direct",
         "glReadPixels RGBA/UNSIGNED_BYTE into client memory, filtered in place",
         {},
         NONE,
         DIRECT}),
    row<ClientRead, Source::framebuffer, Format::bgraReversed>(
        {"direct-bgra",
         "glReadPixels BGRA/UNSIGNED_INT_8_8_8_8_REV, filtered into RGBA",
         {},
         NONE,
         DIRECT}),
    row<PackBufferRing, 1, Source::framebuffer, Format::rgba>(
        {"pbo-1",
         "one pack buffer: read into it, then map it at once",
         {},
         PACK_BUFFERS,
         DIRECT,
         GPU_TIMED}),
    row<PackBufferRing, 2, Source::framebuffer, Format::rgba>(
        {"pbo-2",
         "two pack buffers: read into one, map the other (readback-demo's path)",
         {},
         PACK_BUFFERS,
         DIRECT,
         GPU_TIMED}),
    row<PackBufferRing, 3, Source::framebuffer, Format::rgba>(
        {"pbo-3",
         "ring of three pack buffers, the oldest mapped",
         {},
         PACK_BUFFERS,
         DIRECT,
         GPU_TIMED}),
    row<PackBufferRing, 4, Source::framebuffer, Format::rgba>(
        {"pbo-4",
         "ring of four pack buffers, the oldest mapped",
         {},
         PACK_BUFFERS,
         DIRECT,
         GPU_TIMED}),
    row<FencedRing>({"pbo-fence",
                     "ring of three with a fence each; maps the newest signalled, waits when all "
                     "are in flight",
                     {},
                     FENCES,
                     DIRECT,
                     GPU_TIMED}),
    row<PersistentRing>({"persistent",
                         "one coherent persistently mapped buffer in three fenced regions",
                         {},
                         PERSISTENT,
                         DIRECT,
                         GPU_TIMED}),
    row<ClientRead, Source::texture, Format::rgba>(
        {"texture", "glGetTexImage of the colour texture into client memory", {}, NONE, DIRECT}),
    row<PackBufferRing, 2, Source::texture, Format::rgba>(
        {"texture-pbo",
         "glGetTexImage into two pack buffers used alternately",
         {},
         PACK_BUFFERS,
         DIRECT,
         GPU_TIMED}),
    row<ClientRead, Source::textureDsa, Format::rgba>(
        {"texture-dsa",
         "glGetTextureSubImage (direct state access) into client memory",
         {4, 5},
         NONE,
         DIRECT}),
    row<ClientRead, Source::framebufferBounded, Format::rgba>(
        {"readn",
         "glReadnPixels, bounded by the buffer's size, into client memory",
         {4, 5},
         NONE,
         DIRECT}),
    row<StagingCopy>({"pbo-copy",
                      "pack buffer copied (glCopyBufferSubData) into two staging buffers",
                      {3, 1},
                      PACK_BUFFERS,
                      DIRECT,
                      GPU_TIMED}),
    row<RangedRing>({"ranged-fence",
                     "three fenced regions of one buffer, only the waited one's range mapped",
                     {},
                     RANGED,
                     DIRECT,
                     GPU_TIMED}),
    row<ThreadRead>({"thread",
                     "readback thread with a shared context; main thread copies its result",
                     {},
                     FENCES,
                     DIRECT,
                     false,
                     sharedContextCondition}),
    row<ClientRead, Source::framebuffer, Format::rgbaReversed>(
        {"rgba-rev",
         "glReadPixels RGBA/UNSIGNED_INT_8_8_8_8_REV into client memory",
         {},
         NONE,
         DIRECT}),
    row<ClientRead, Source::framebuffer, Format::preferred>(
        {"preferred",
         "glReadPixels in the driver's preferred format and type, into RGBA",
         {},
         NONE,
         DIRECT,
         false,
         preferredCondition}),
    row<ClientRead, Source::framebuffer, Format::depth>(
        {"depth-float",
         "glReadPixels DEPTH_COMPONENT/FLOAT into client memory, unfiltered",
         {},
         NONE,
         DEPTH}),
    row<PackBufferRing, 2, Source::framebuffer, Format::depth>(
        {"depth-pbo",
         "DEPTH_COMPONENT/FLOAT into two pack buffers, unfiltered",
         {},
         PACK_BUFFERS,
         DEPTH,
         GPU_TIMED}),
    vulkanRow<1>({"vk-copy",
                  "Vulkan: vkCmdCopyImageToBuffer into a host-visible buffer, waited every frame"}),
    vulkanRow<2>({"vk-ring-2",
                  "Vulkan: two host-visible buffers on a timeline semaphore, the oldest mapped"}),
    vulkanRow<3>({"vk-ring-3",
                  "Vulkan: ring of three host-visible buffers, the oldest waited for and mapped"}),
    vulkanRow<2, VulkanMemory::uncached>(
        {"vk-uncached", "Vulkan: vk-ring-2 in host-coherent memory that is not cached"}),
    vulkanRow<2, VulkanMemory::imported>(
        {"vk-import",
         "Vulkan: vk-ring-2 copying into the lab's own memory (VK_EXT_external_memory_host)"}),
    vulkanRow<2, VulkanMemory::linear>(
        {"vk-linear", "Vulkan: vk-ring-2 copying into linear-tiled images, mapped directly"}),
    vulkanRow<2, VulkanMemory::transferQueue>(
        {"vk-transfer",
         "Vulkan: vk-ring-2 with its copies on a second queue, after the draw's semaphore"}),
};

}  // namespace

std::span<const StrategyInfo> strategyCatalogue() {
    return CATALOGUE;
}

std::unique_ptr<ReadbackStrategy> makeStrategy(std::string_view name,
                                               const LabEntryPoints& entryPoints) {
    const StrategyInfo* info = findStrategy(name);
    return info != nullptr ? info->make(entryPoints) : nullptr;
}
