#include "lab/strategies.h"

#include <cstring>
#include <vector>

#include "frame/brighten.h"
#include "frame/stopwatch.h"
#include "glext/gl_api.h"

// The fault tests' build of the strategies has the faults of lab/fault_injection.h; the lab's
// has none, and INJECTED is a constant false there.
#ifdef READBACK_LAB_FAULT_INJECTION
#include "lab/fault_injection.h"
InjectedFault injectedFault = InjectedFault::none;
#define INJECTED(fault) (injectedFault == InjectedFault::fault)
#else
#define INJECTED(fault) false
#endif

void ReadTimer::begin() const {
    if (chosen != 0) {
        gl.beginQuery(GL_TIME_ELAPSED, chosen);
    }
}

void ReadTimer::end() const {
    if (chosen != 0) {
        gl.endQuery(GL_TIME_ELAPSED);
    }
}

namespace {

// Where a strategy reads from: the framebuffer's colour attachment or the texture behind it.
enum class Source { framebuffer, texture };

// The read call itself, into client memory or (destination null plus an offset) the bound pack
// buffer; format and type as given. Timed into times.readMs, bracketed by the GPU timer.
void readImage(const LabTarget& target, Source source, GLenum format, GLenum type,
               void* destination, ReadTimer* timer, Stopwatch& watch, StepTimes& times) {
    watch.start();
    if (timer != nullptr) {
        timer->begin();
    }
    if (source == Source::framebuffer) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.objects.framebuffer);
        const int firstRow = INJECTED(readOneRowOff) ? 1 : 0;
        glReadPixels(0, firstRow, target.size, target.size, format, type, destination);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    } else {
        glBindTexture(GL_TEXTURE_2D, target.objects.colorTexture);
        glGetTexImage(GL_TEXTURE_2D, 0, format, type, destination);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (timer != nullptr) {
        timer->end();
    }
    times.readMs = watch.elapsedMillis();
}

void brightenTimed(const std::uint8_t* source, const LabTarget& target, int shift,
                   std::uint8_t* output, Stopwatch& watch, StepTimes& times) {
    watch.start();
#ifdef READBACK_LAB_FAULT_INJECTION
    // The frame's shift follows the frame number, so it picks one frame in a hundred.
    if (INJECTED(filterSkipped) && shift % FILTER_SKIP_PERIOD == FILTER_SKIP_PHASE) {
        std::memmove(output, source, target.bytes);
        times.filterMs = watch.elapsedMillis();
        return;
    }
#endif
    brightenPixels(source, target.size, target.size, shift, output);
    times.filterMs = watch.elapsedMillis();
}

// Waits for a fence that is due: flushes once, then waits in whole seconds. False when the
// wait failed.
bool waitFor(GLsync fence) {
    GLenum state = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
    while (state == GL_TIMEOUT_EXPIRED) {
        state = glClientWaitSync(fence, 0, 1000000000);
    }
    return state != GL_WAIT_FAILED;
}

// readback-demo's direct path, and glGetTexImage into client memory: the read blocks until the
// pixels are in the output, which is then brightened in place.
class ClientRead final : public ReadbackStrategy {
  public:
    explicit ClientRead(Source from) : source(from) {}
    void setUp(const LabTarget& t) override { target = t; }
    Delivery readBack(int frame, int shift, std::uint8_t* output, StepTimes& times,
                      ReadTimer* timer) override {
        readImage(target, source, GL_RGBA, GL_UNSIGNED_BYTE, output, timer, watch, times);
        times.waitMs = 0.0;
        brightenTimed(output, target, shift, output, watch, times);
        return {frame, shift};
    }
    void tearDown() override {}

  private:
    Source source;
    LabTarget target;
    Stopwatch watch;
};

// The layout many drivers keep: the read needs no conversion there, and the filter's pass puts
// red and blue back in RGBA order while it brightens.
class BgraRead final : public ReadbackStrategy {
  public:
    void setUp(const LabTarget& t) override {
        target = t;
        staging.assign(t.bytes, 0);
    }
    Delivery readBack(int frame, int shift, std::uint8_t* output, StepTimes& times,
                      ReadTimer* timer) override {
        readImage(target, Source::framebuffer, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, staging.data(),
                  timer, watch, times);
        times.waitMs = 0.0;
        watch.start();
        swapRedAndBlue(staging.data(), output, target.bytes / 4);
        brightenPixels(output, target.size, target.size, shift, output);
        times.filterMs = watch.elapsedMillis();
        return {frame, shift};
    }
    void tearDown() override { std::vector<std::uint8_t>().swap(staging); }

  private:
    static void swapRedAndBlue(const std::uint8_t* source, std::uint8_t* destination,
                               std::size_t pixels) {
        for (std::size_t i = 0; i < pixels; ++i) {
            std::uint32_t p;
            std::memcpy(&p, source + i * 4, 4);
            p = (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
            std::memcpy(destination + i * 4, &p, 4);
        }
    }

    LabTarget target;
    std::vector<std::uint8_t> staging;
    Stopwatch watch;
};

// A ring of pack buffers: this frame's read is queued into one, and the oldest, read
// count - 1 frames earlier, is mapped and brightened. With one buffer the map waits for this
// very read; with two it is readback-demo's path.
class PackBufferRing final : public ReadbackStrategy {
  public:
    PackBufferRing(int buffers, Source from) : count(buffers), source(from) {}
    void setUp(const LabTarget& t) override {
        target = t;
        createPackBuffers(names, count, t.bytes);
        for (int& frame : issued) {
            frame = -1;
        }
    }
    Delivery readBack(int frame, int shift, std::uint8_t* output, StepTimes& times,
                      ReadTimer* timer) override {
        const int slot = frame % count;
        glBindBuffer(GL_PIXEL_PACK_BUFFER,
                     names[INJECTED(ringIndexOffByOne) ? (slot + 1) % count : slot]);
        readImage(target, source, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, timer, watch, times);
        issued[slot] = frame;

        const int oldest = (frame + 1) % count;
        watch.start();
        glBindBuffer(GL_PIXEL_PACK_BUFFER, names[INJECTED(mapJustRead) ? slot : oldest]);
        const auto* mapping =
            static_cast<const std::uint8_t*>(glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
        times.waitMs = watch.elapsedMillis();
        Delivery delivery;
        times.filterMs = 0.0;
        if (mapping != nullptr) {
            if (issued[oldest] >= 0) {
                brightenTimed(mapping, target, shift, output, watch, times);
                delivery = {issued[oldest] + (INJECTED(wrongAge) ? 1 : 0), shift};
            }
            watch.start();
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
            times.waitMs += watch.elapsedMillis();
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
    LabTarget target;
    std::uint32_t names[MAX_BUFFERS] = {};
    int issued[MAX_BUFFERS] = {};
    Stopwatch watch;
};

// A ring of three pack buffers with a fence after each read. Each frame maps the newest read
// whose fence has signalled (polled with timeout 0) and drops the older ones; when none has,
// the output keeps the last processed image, which grows a frame older. The CPU waits only when
// every slot is in flight, that is when the queue is three reads behind: dropping the oldest
// read then would let a queue that never catches up deliver nothing at all, so the frame waits
// for it (or takes a newer one that has signalled meanwhile), delivers it and reuses its slot.
class FencedRing final : public ReadbackStrategy {
  public:
    void setUp(const LabTarget& t) override {
        target = t;
        createPackBuffers(names, COUNT, t.bytes);
        for (int i = 0; i < COUNT; ++i) {
            fences[i] = nullptr;
            issued[i] = -1;
        }
        last = {};
    }
    Delivery readBack(int frame, int shift, std::uint8_t* output, StepTimes& times,
                      ReadTimer* timer) override {
        const int slot = frame % COUNT;
        times.waitMs = 0.0;
        times.filterMs = 0.0;
        bool delivered = false;
        if (fences[slot] != nullptr) {
            watch.start();
            int ready = newestSignalled(slot);
            if (ready < 0 && waitFor(fences[slot])) {
                ready = slot;
            }
            times.waitMs += watch.elapsedMillis();
            delivered = ready >= 0 && deliver(ready, shift, output, times);
            forget(slot);
        }

        glBindBuffer(GL_PIXEL_PACK_BUFFER, names[slot]);
        readImage(target, Source::framebuffer, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, timer, watch,
                  times);
        watch.start();
        fences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        issued[slot] = frame;
        times.readMs += watch.elapsedMillis();

        if (!delivered) {
            watch.start();
            const int ready = newestSignalled(slot);
            times.waitMs += watch.elapsedMillis();
            if (ready >= 0) {
                deliver(ready, shift, output, times);
            }
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        return last;
    }
    void tearDown() override {
        for (int i = 0; i < COUNT; ++i) {
            forget(i);
        }
        glDeleteBuffers(COUNT, names);
    }

  private:
    // The slot of the newest read in flight whose fence has signalled, looking back from
    // `newest`; -1 when none has.
    int newestSignalled(int newest) const {
        for (int back = 0; back < COUNT; ++back) {
            const int candidate = (newest - back + COUNT) % COUNT;
            if (fences[candidate] != nullptr &&
                glClientWaitSync(fences[candidate], GL_SYNC_FLUSH_COMMANDS_BIT, 0) !=
                    GL_TIMEOUT_EXPIRED) {
                return candidate;
            }
        }
        return -1;
    }

    // Maps and brightens the read of that signalled slot, then forgets it and every older
    // read, which are never worth mapping. False when the map failed.
    bool deliver(int ready, int shift, std::uint8_t* output, StepTimes& times) {
        watch.start();
        glBindBuffer(GL_PIXEL_PACK_BUFFER, names[ready]);
        const auto* mapping =
            static_cast<const std::uint8_t*>(glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
        times.waitMs += watch.elapsedMillis();
        const bool mapped = mapping != nullptr;
        if (mapped) {
            brightenTimed(mapping, target, shift, output, watch, times);
            last = {issued[ready], shift};
            watch.start();
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
            times.waitMs += watch.elapsedMillis();
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        const int delivered = issued[ready];
        for (int i = 0; i < COUNT; ++i) {
            if (fences[i] != nullptr && issued[i] <= delivered) {
                forget(i);
            }
        }
        return mapped;
    }

    void forget(int slot) {
        if (fences[slot] != nullptr) {
            glDeleteSync(fences[slot]);
            fences[slot] = nullptr;
        }
    }

    static constexpr int COUNT = 3;
    LabTarget target;
    std::uint32_t names[COUNT] = {};
    GLsync fences[COUNT] = {};
    int issued[COUNT] = {};
    Delivery last;
    Stopwatch watch;
};

// One buffer made with immutable storage and mapped once, persistently and coherently, for the
// whole run: three regions used as a ring, each read followed by a fence. A frame waits for the
// fence of the oldest region (read two frames earlier) and brightens straight from the mapping.
// Coherent, so no barrier is needed between the GPU's write and the CPU's read.
class PersistentRing final : public ReadbackStrategy {
  public:
    explicit PersistentRing(const LabEntryPoints& entryPoints) : gl(entryPoints) {}
    void setUp(const LabTarget& t) override {
        target = t;
        constexpr GLbitfield FLAGS = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        glGenBuffers(1, &name);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, name);
        gl.bufferStorage(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(t.bytes * COUNT), nullptr,
                         FLAGS);
        mapping = static_cast<const std::uint8_t*>(gl.mapBufferRange(
            GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(t.bytes * COUNT), FLAGS));
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        for (int i = 0; i < COUNT; ++i) {
            fences[i] = nullptr;
            issued[i] = -1;
        }
    }
    Delivery readBack(int frame, int shift, std::uint8_t* output, StepTimes& times,
                      ReadTimer* timer) override {
        const int slot = frame % COUNT;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, name);
        readImage(target, Source::framebuffer, GL_RGBA, GL_UNSIGNED_BYTE,
                  reinterpret_cast<void*>(target.bytes * static_cast<std::size_t>(slot)), timer,
                  watch, times);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        watch.start();
        fences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        issued[slot] = frame;
        times.readMs += watch.elapsedMillis();

        const int oldest = INJECTED(persistentBeforeFence) ? slot : (frame + 1) % COUNT;
        times.waitMs = 0.0;
        times.filterMs = 0.0;
        if (fences[oldest] == nullptr || mapping == nullptr) {
            return {};
        }
        watch.start();
        // A region read two frames ago is due.
        const bool signalled = INJECTED(skippedFenceWait) || INJECTED(persistentBeforeFence) ||
                               waitFor(fences[oldest]);
        glDeleteSync(fences[oldest]);
        fences[oldest] = nullptr;
        times.waitMs = watch.elapsedMillis();
        if (!signalled) {
            return {};
        }
        brightenTimed(mapping + target.bytes * static_cast<std::size_t>(oldest), target, shift,
                      output, watch, times);
        return {issued[oldest], shift};
    }
    void tearDown() override {
        for (GLsync& fence : fences) {
            if (fence != nullptr) {
                glDeleteSync(fence);
                fence = nullptr;
            }
        }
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
    const LabEntryPoints& gl;
    LabTarget target;
    std::uint32_t name = 0;
    const std::uint8_t* mapping = nullptr;
    GLsync fences[COUNT] = {};
    int issued[COUNT] = {};
    Stopwatch watch;
};

}  // namespace

std::unique_ptr<ReadbackStrategy> makeStrategy(std::string_view name,
                                               const LabEntryPoints& entryPoints) {
    if (name == "direct") {
        return std::make_unique<ClientRead>(Source::framebuffer);
    }
    if (name == "direct-bgra") {
        return std::make_unique<BgraRead>();
    }
    if (name.size() == 5 && name.starts_with("pbo-") && name[4] >= '1' && name[4] <= '4') {
        return std::make_unique<PackBufferRing>(name[4] - '0', Source::framebuffer);
    }
    if (name == "pbo-fence") {
        return std::make_unique<FencedRing>();
    }
    if (name == "persistent") {
        return std::make_unique<PersistentRing>(entryPoints);
    }
    if (name == "texture") {
        return std::make_unique<ClientRead>(Source::texture);
    }
    if (name == "texture-pbo") {
        return std::make_unique<PackBufferRing>(2, Source::texture);
    }
    return nullptr;
}
