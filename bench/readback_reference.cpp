// readback-reference: a closed loop of our own against which readback-lab's figures are checked.
// It shares no code with the lab: each iteration draws a stamp of 20 one-pixel columns into an
// off-screen framebuffer (the only drawing of readback-lab's read workload), reads the image back
// by one way, maps where that way maps, and brightens the copy with the program's filter. The
// loop is timed whole, from the first measured iteration's start to the last one's end, so a
// wait the driver moves from one call into another (a queue throttling the next draw) is inside
// the figure wherever it lands.
//     readback-reference --strategy pbo-2 --size 2048 [--frames 200] [--warmup 20]
//                        [--platform glx|egl]
// It prints one JSON object on one line: the loop's frames per second (frames over the loop's
// time), the median and p5/p95 of the per-iteration rates, the CPU time of all the process's
// threads per iteration, and the driver's strings. Status 2 for a bad option, 1 when the
// platform or the way cannot run here. tools/bench/lab_reference.py alternates it with the lab.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frame/brighten.h"
#include "frame/offscreen.h"
#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "glext/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int STAMP_COLUMNS = 20;
constexpr int BRIGHTNESS_CYCLE = 200;

enum class Way { direct, pbo2, pbo3, persistent };

struct Options {
    Way way = Way::direct;
    std::string wayName = "direct";
    int size = 512;
    int frames = 200;
    int warmup = 20;
    bool egl = false;
};

[[noreturn]] void refuse(const std::string& why) {
    std::fprintf(stderr, "readback-reference: %s\n", why.c_str());
    std::exit(2);
}

int wholeNumber(std::string_view option, const char* text, int low, int high) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) {
        refuse(std::string(option) + " wants a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not '" + text + "'");
    }
    return static_cast<int>(value);
}

Options parse(int argc, char** argv) {
    Options options;
    options.egl = std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0';
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) {
            refuse(std::string(option) + " wants a value, or is unknown");
        }
        const char* value = argv[++i];
        if (option == "--strategy") {
            const std::string_view name = value;
            options.wayName = name;
            if (name == "direct") {
                options.way = Way::direct;
            } else if (name == "pbo-2") {
                options.way = Way::pbo2;
            } else if (name == "pbo-3") {
                options.way = Way::pbo3;
            } else if (name == "persistent") {
                options.way = Way::persistent;
            } else {
                refuse("--strategy is one of direct, pbo-2, pbo-3, persistent, not '" +
                       std::string(name) + "'");
            }
        } else if (option == "--size") {
            options.size = wholeNumber(option, value, 64, 4096);
        } else if (option == "--frames") {
            options.frames = wholeNumber(option, value, 1, 1000000);
        } else if (option == "--warmup") {
            options.warmup = wholeNumber(option, value, 0, 1000000);
        } else if (option == "--platform") {
            const std::string_view name = value;
            if (name != "glx" && name != "egl") {
                refuse("--platform is glx or egl, not '" + std::string(name) + "'");
            }
            options.egl = name == "egl";
        } else {
            refuse("unknown option '" + std::string(option) + "'");
        }
    }
    return options;
}

[[noreturn]] void cannot(const std::string& why) {
    std::fprintf(stderr, "readback-reference: %s\n", why.c_str());
    std::exit(1);
}

// Through the window-system seam, as the lab opens its own: the lab's windowed runs have
// readback-demo's window, and so has this one; headless, EGL with no surface at all.
void openContext(const Options& options) {
    const glext::Platform* platform = glext::findPlatform(options.egl ? "egl" : "glx");
    if (platform == nullptr) {
        cannot(std::string(options.egl ? "egl" : "glx") + " is not in this build");
    }
    glext::OpenRequest request;
    request.title = "readback-reference";
    request.width = 1024;
    request.height = 512;
    request.window = !options.egl;
    const glext::Opened opened = platform->open(request);
    if (!opened.error.empty()) {
        cannot(std::string(platform->name) + ": " + opened.error);
    }
    glext::setPlatform(*platform);
}

// The one drawing per iteration: columns white or black by the bits of the iteration's number,
// the full height of the image.
void drawStamp(std::uint32_t framebuffer, int size, int number) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, size, 0, size, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_QUADS);
    for (int column = 0; column < STAMP_COLUMNS; ++column) {
        const float grey = ((number >> column) & 1) != 0 ? 1.0f : 0.0f;
        glColor4f(grey, grey, grey, 1.0f);
        const auto x = static_cast<float>(column);
        const auto top = static_cast<float>(size);
        glVertex2f(x, 0.0f);
        glVertex2f(x + 1.0f, 0.0f);
        glVertex2f(x + 1.0f, top);
        glVertex2f(x, top);
    }
    glEnd();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

GLenum waitFor(GLsync& fence) {
    GLenum state = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
    while (state == GL_TIMEOUT_EXPIRED) {
        state = glClientWaitSync(fence, 0, 1000000000);
    }
    glDeleteSync(fence);
    fence = nullptr;
    return state;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const double position = static_cast<double>(values.size() - 1) * fraction;
    const auto low = static_cast<std::size_t>(position);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (position - static_cast<double>(low));
}

std::string jsonText(const char* text) {
    std::string quoted = "\"";
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') {
            quoted += '\\';
        }
        if (static_cast<unsigned char>(*c) >= 0x20) {
            quoted += *c;
        }
    }
    return quoted + "\"";
}

const char* glText(GLenum name) {
    return reinterpret_cast<const char*>(glGetString(name));
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    openContext(options);
    const ExtensionRegistry& registry = ExtensionRegistry::instance();
    if (!registry.isSupported("GL_ARB_framebuffer_object") ||
        !registry.isSupported("GL_ARB_pixel_buffer_object") ||
        !registry.isSupported("GL_ARB_sync")) {
        cannot("the driver lacks framebuffer objects, pack buffers or fences");
    }
    const glext::Platform& platform = glext::currentPlatform();
    const auto bufferStorage =
        reinterpret_cast<PFNGLBUFFERSTORAGEPROC>(platform.lookup("glBufferStorage"));
    const auto mapBufferRange =
        reinterpret_cast<PFNGLMAPBUFFERRANGEPROC>(platform.lookup("glMapBufferRange"));
    if (options.way == Way::persistent && (!registry.isSupported("GL_ARB_buffer_storage") ||
                                           bufferStorage == nullptr || mapBufferRange == nullptr)) {
        cannot("persistent needs GL_ARB_buffer_storage");
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);

    const int size = options.size;
    const auto bytes = static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4;
    const OffscreenObjects objects = createOffscreenObjects(size, size);
    glBindFramebuffer(GL_FRAMEBUFFER, objects.framebuffer);
    glClearColor(0.2f, 0.15f, 0.05f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    std::vector<std::uint8_t> host(bytes, 255);

    // The rings: one buffer a slot, or one persistent buffer of three regions.
    const int slots = options.way == Way::pbo2 ? 2 : 3;
    std::uint32_t buffers[3] = {};
    GLsync fences[3] = {};
    const std::uint8_t* persistent = nullptr;
    if (options.way == Way::pbo2 || options.way == Way::pbo3) {
        createPackBuffers(buffers, slots, bytes);
    } else if (options.way == Way::persistent) {
        constexpr GLbitfield FLAGS = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        glGenBuffers(1, buffers);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[0]);
        bufferStorage(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes * 3), nullptr, FLAGS);
        persistent = static_cast<const std::uint8_t*>(
            mapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(bytes * 3), FLAGS));
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        if (persistent == nullptr) {
            cannot("the persistent mapping failed");
        }
    }

    std::vector<double> iterationSeconds;
    iterationSeconds.reserve(static_cast<std::size_t>(options.frames));
    std::uint64_t delivered = 0;
    Clock::time_point loopStart;
    double cpuStart = 0.0;
    const int last = options.warmup + options.frames;
    Clock::time_point previous = Clock::now();
    for (int frame = 1; frame <= last; ++frame) {
        if (frame == options.warmup + 1) {
            loopStart = Clock::now();
            previous = loopStart;
            cpuStart = cpuSeconds();
        }
        const int shift = frame % BRIGHTNESS_CYCLE;
        drawStamp(objects.framebuffer, size, frame);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, objects.framebuffer);
        switch (options.way) {
            case Way::direct:
                glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, host.data());
                brightenPixels(host.data(), size, size, shift, host.data());
                delivered += frame > options.warmup ? 1 : 0;
                break;
            case Way::pbo2:
            case Way::pbo3: {
                // Read into this frame's slot, map the oldest: read slots - 1 frames ago.
                const int slot = frame % slots;
                glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[slot]);
                glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[(frame + 1) % slots]);
                const auto* mapped = static_cast<const std::uint8_t*>(
                    glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
                if (mapped != nullptr) {
                    if (frame >= slots) {
                        brightenPixels(mapped, size, size, shift, host.data());
                        delivered += frame > options.warmup ? 1 : 0;
                    }
                    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
                }
                glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
                break;
            }
            case Way::persistent: {
                const int slot = frame % 3;
                glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[0]);
                glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE,
                             reinterpret_cast<void*>(bytes * static_cast<std::size_t>(slot)));
                glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
                fences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
                const int oldest = (frame + 1) % 3;
                if (fences[oldest] != nullptr && waitFor(fences[oldest]) != GL_WAIT_FAILED) {
                    brightenPixels(persistent + bytes * static_cast<std::size_t>(oldest), size,
                                   size, shift, host.data());
                    delivered += frame > options.warmup ? 1 : 0;
                }
                break;
            }
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        if (frame > options.warmup) {
            const Clock::time_point now = Clock::now();
            iterationSeconds.push_back(std::chrono::duration<double>(now - previous).count());
            previous = now;
        }
    }
    const double loopSeconds = std::chrono::duration<double>(previous - loopStart).count();
    const double cpu = cpuSeconds() - cpuStart;

    std::vector<double> rates;
    rates.reserve(iterationSeconds.size());
    for (const double seconds : iterationSeconds) {
        rates.push_back(seconds > 0.0 ? 1.0 / seconds : 0.0);
    }
    // Keep the filter's result observable.
    volatile std::uint8_t sink = host[bytes / 2];
    (void)sink;
    std::printf(
        "{\"strategy\": \"%s\", \"size\": %d, \"platform\": \"%s\", \"frames\": %d, "
        "\"warmup\": %d, \"delivered\": %llu, \"loop_seconds\": %.6f, \"fps_loop\": %.3f, "
        "\"fps_median\": %.3f, \"fps_p5\": %.3f, \"fps_p95\": %.3f, "
        "\"cpu_ms_per_frame\": %.4f, \"gl_renderer\": %s, \"gl_version\": %s}\n",
        options.wayName.c_str(), size, options.egl ? "egl" : "glx", options.frames, options.warmup,
        static_cast<unsigned long long>(delivered), loopSeconds,
        static_cast<double>(options.frames) / loopSeconds, percentile(rates, 0.5),
        percentile(rates, 0.05), percentile(rates, 0.95), 1000.0 * cpu / options.frames,
        jsonText(glText(GL_RENDERER)).c_str(), jsonText(glText(GL_VERSION)).c_str());
    std::fflush(stdout);

    for (GLsync& fence : fences) {
        if (fence != nullptr) {
            glDeleteSync(fence);
        }
    }
    if (persistent != nullptr) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[0]);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    glDeleteBuffers(slots, buffers);
    glDeleteFramebuffers(1, &objects.framebuffer);
    glDeleteRenderbuffers(1, &objects.depthRenderbuffer);
    glDeleteTextures(1, &objects.colorTexture);
    return 0;
}
