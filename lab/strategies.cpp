#include "lab/strategies.h"

#include <array>
#include <cstring>
#include <type_traits>
#include <vector>

#include "frame/brighten.h"
#include "frame/stopwatch.h"
#include "glext/gl_api.h"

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
        glReadPixels(0, 0, target.size, target.size, format, type, destination);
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
    brightenPixels(source, target.size, target.size, shift, output);
    times.filterMs = watch.elapsedMillis();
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
        glBindBuffer(GL_PIXEL_PACK_BUFFER, names[slot]);
        readImage(target, source, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, timer, watch, times);
        issued[slot] = frame;

        const int oldest = (frame + 1) % count;
        watch.start();
        glBindBuffer(GL_PIXEL_PACK_BUFFER, names[oldest]);
        const auto* mapping =
            static_cast<const std::uint8_t*>(glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
        times.waitMs = watch.elapsedMillis();
        Delivery delivery;
        times.filterMs = 0.0;
        if (mapping != nullptr) {
            if (issued[oldest] >= 0) {
                brightenTimed(mapping, target, shift, output, watch, times);
                delivery = {issued[oldest], shift};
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
// the output keeps the last processed image, which grows a frame older. The CPU never waits.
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
        forget(slot);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, names[slot]);
        readImage(target, Source::framebuffer, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, timer, watch,
                  times);
        watch.start();
        fences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        issued[slot] = frame;
        times.readMs += watch.elapsedMillis();

        watch.start();
        int ready = -1;
        for (int back = 0; back < COUNT && ready < 0; ++back) {
            const int candidate = (slot - back + COUNT) % COUNT;
            if (fences[candidate] != nullptr &&
                glClientWaitSync(fences[candidate], GL_SYNC_FLUSH_COMMANDS_BIT, 0) !=
                    GL_TIMEOUT_EXPIRED) {
                ready = candidate;
            }
        }
        times.waitMs = watch.elapsedMillis();
        times.filterMs = 0.0;
        if (ready >= 0) {
            watch.start();
            glBindBuffer(GL_PIXEL_PACK_BUFFER, names[ready]);
            const auto* mapping =
                static_cast<const std::uint8_t*>(glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
            times.waitMs += watch.elapsedMillis();
            if (mapping != nullptr) {
                brightenTimed(mapping, target, shift, output, watch, times);
                last = {issued[ready], shift};
                watch.start();
                glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
                times.waitMs += watch.elapsedMillis();
            }
            // Everything read before the delivered one is older still: never worth mapping.
            for (int back = 0; back < COUNT; ++back) {
                const int older = (ready - back + COUNT) % COUNT;
                if (issued[older] <= issued[ready]) {
                    forget(older);
                }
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
    explicit PersistentRing(const LabEntryPoints& gl)
        : bufferStorage(gl.function<PFNGLBUFFERSTORAGEPROC>("glBufferStorage")),
          mapBufferRange(gl.function<PFNGLMAPBUFFERRANGEPROC>("glMapBufferRange")) {}
    void setUp(const LabTarget& t) override {
        target = t;
        constexpr GLbitfield FLAGS = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        glGenBuffers(1, &name);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, name);
        bufferStorage(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(t.bytes * COUNT), nullptr,
                      FLAGS);
        mapping = static_cast<const std::uint8_t*>(mapBufferRange(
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

        const int oldest = (frame + 1) % COUNT;
        times.waitMs = 0.0;
        times.filterMs = 0.0;
        if (fences[oldest] == nullptr || mapping == nullptr) {
            return {};
        }
        watch.start();
        // Flush once, then wait in whole seconds: a region read two frames ago is due.
        GLenum state = glClientWaitSync(fences[oldest], GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
        while (state == GL_TIMEOUT_EXPIRED) {
            state = glClientWaitSync(fences[oldest], 0, 1000000000);
        }
        glDeleteSync(fences[oldest]);
        fences[oldest] = nullptr;
        times.waitMs = watch.elapsedMillis();
        if (state == GL_WAIT_FAILED) {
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
    PFNGLBUFFERSTORAGEPROC bufferStorage;
    PFNGLMAPBUFFERRANGEPROC mapBufferRange;
    LabTarget target;
    std::uint32_t name = 0;
    const std::uint8_t* mapping = nullptr;
    GLsync fences[COUNT] = {};
    int issued[COUNT] = {};
    Stopwatch watch;
};

// A row's factory: S made from the entry points (when it takes them) and the row's arguments.
template <typename S, auto... arguments>
std::unique_ptr<ReadbackStrategy> make(const LabEntryPoints& gl) {
    if constexpr (std::is_constructible_v<S, const LabEntryPoints&, decltype(arguments)...>) {
        return std::make_unique<S>(gl, arguments...);
    } else {
        return std::make_unique<S>(arguments...);
    }
}

constexpr std::string_view PBO = "GL_ARB_pixel_buffer_object";
constexpr std::string_view SYNC = "GL_ARB_sync";
constexpr std::string_view DIRECT = "direct";

constexpr std::array<std::string_view, 0> NONE{};
constexpr std::array<std::string_view, 1> PACK_BUFFERS{PBO};
constexpr std::array<std::string_view, 2> FENCES{PBO, SYNC};
constexpr std::array<std::string_view, 4> PERSISTENT{PBO, SYNC, "GL_ARB_buffer_storage",
                                                     "GL_ARB_map_buffer_range"};
constexpr std::array<std::string_view, 2> PERSISTENT_FUNCTIONS{"glBufferStorage",
                                                               "glMapBufferRange"};

// BGRA and the reversed packed types are core since OpenGL 1.2, far below framebuffer objects.
constexpr std::array<StrategyInfo, 10> CATALOGUE{{
    {"direct",
     "glReadPixels RGBA/UNSIGNED_BYTE into client memory, filtered in place",
     {{}, NONE, NONE},
     DIRECT,
     make<ClientRead, Source::framebuffer>},
    {"direct-bgra",
     "glReadPixels BGRA/UNSIGNED_INT_8_8_8_8_REV, filtered into RGBA",
     {{}, NONE, NONE},
     DIRECT,
     make<BgraRead>},
    {"pbo-1",
     "one pack buffer: read into it, then map it at once",
     {{}, PACK_BUFFERS, NONE},
     DIRECT,
     make<PackBufferRing, 1, Source::framebuffer>},
    {"pbo-2",
     "two pack buffers: read into one, map the other (readback-demo's path)",
     {{}, PACK_BUFFERS, NONE},
     DIRECT,
     make<PackBufferRing, 2, Source::framebuffer>},
    {"pbo-3",
     "ring of three pack buffers, the oldest mapped",
     {{}, PACK_BUFFERS, NONE},
     DIRECT,
     make<PackBufferRing, 3, Source::framebuffer>},
    {"pbo-4",
     "ring of four pack buffers, the oldest mapped",
     {{}, PACK_BUFFERS, NONE},
     DIRECT,
     make<PackBufferRing, 4, Source::framebuffer>},
    {"pbo-fence",
     "ring of three with a fence each; maps only signalled ones, never waits",
     {{}, FENCES, NONE},
     DIRECT,
     make<FencedRing>},
    {"persistent",
     "one coherent persistently mapped buffer in three fenced regions",
     {{}, PERSISTENT, PERSISTENT_FUNCTIONS},
     DIRECT,
     make<PersistentRing>},
    {"texture",
     "glGetTexImage of the colour texture into client memory",
     {{}, NONE, NONE},
     DIRECT,
     make<ClientRead, Source::texture>},
    {"texture-pbo",
     "glGetTexImage into two pack buffers used alternately",
     {{}, PACK_BUFFERS, NONE},
     DIRECT,
     make<PackBufferRing, 2, Source::texture>},
}};

}  // namespace

std::span<const StrategyInfo> strategyCatalogue() {
    return CATALOGUE;
}

std::unique_ptr<ReadbackStrategy> makeStrategy(std::string_view name,
                                               const LabEntryPoints& entryPoints) {
    const StrategyInfo* info = findStrategy(name);
    return info != nullptr ? info->make(entryPoints) : nullptr;
}
