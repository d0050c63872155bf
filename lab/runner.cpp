#include "lab/runner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/state.h"
#include "frame/brighten.h"
#include "frame/offscreen.h"
#include "frame/render_frame.h"
#include "frame/stopwatch.h"
#include "glext/entry_points.h"
#include "glext/gl_api.h"
#include "lab/catalogue.h"
#include "lab/lab_window.h"
#include "lab/strategies.h"
#include "lab/system.h"
#include "lab/trace.h"

namespace {

// Frames whose read is bracketed by GL_TIMESTAMP queries, per strategy and repetition.
constexpr int GPU_TIMED_FRAMES = 32;
constexpr double NOT_MEASURED = std::numeric_limits<double>::quiet_NaN();

// A 64-bit digest of every byte of an image; equal images give equal digests, and a differing
// byte changes it (with a chance of about 2^-64 of going unseen). Four independent lanes, so
// that it runs near memory speed: it is taken after every frame.
std::uint64_t digestOf(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t lanes[4] = {0x9e3779b97f4a7c15ull ^ count, 0xbf58476d1ce4e5b9ull,
                              0x94d049bb133111ebull, 0x2545f4914f6cdd1dull};
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i + 8 * lane, 8);
            std::uint64_t& hash = lanes[lane];
            hash = (hash ^ (word * 0xff51afd7ed558ccdull)) * 0xc4ceb9fe1a85ec53ull;
            hash ^= hash >> 29;
        }
    }
    std::uint64_t hash = lanes[0];
    for (int lane = 1; lane < 4; ++lane) {
        hash = (hash ^ lanes[lane]) * 0xff51afd7ed558ccdull;
        hash ^= hash >> 31;
    }
    for (; i < count; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    }
    return hash;
}

// The image a read issued in `frame` reads: in the frame workload the one the previous frame
// rendered, in the read workload the one stamped just before the read.
int imageReadIn(Workload workload, int frame) {
    return workload == Workload::frame ? frame - 1 : frame;
}

// Whether the strategy delivers the depth image (floats, unfiltered) rather than colour.
bool deliversDepth(const std::string& strategy) {
    return findStrategy(strategy)->reference == DEPTH_READ;
}

// Whether the strategy reads the Vulkan back end's image rather than the GL framebuffer.
bool readsVulkan(const std::string& strategy) {
    return findStrategy(strategy)->api == VULKAN_API;
}

// The rest of readback-demo's frame after the readback, at any image size: the window cleared
// white, the off-screen pass, mipmaps, the image shown in the left half (as its negative, see
// showImageInWindow) and the processed copy drawn into the right half, both scaled to the 512x512
// halves, and the swap (with no window: the same into the framebuffer object standing for it, and a
// flush; lab/lab_window.h). Drawing and presenting are timed as their stages. Without glImage
// (a strategy that draws its own image, on Vulkan) only the processed copy is shown: the GL
// image is no part of its frame.
void finishFrame(const LabTarget& target, int frame, const std::uint8_t* host, StageTimes& times,
                 bool glImage) {
    std::optional<StageScope> drawing(std::in_place, times, Stage::draw);
    glBindFramebuffer(GL_FRAMEBUFFER, windowFramebuffer());
    glViewport(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const int half = WINDOW_HEIGHT;
    if (glImage) {
        renderImage(target, frame);

        glBindTexture(GL_TEXTURE_2D, target.objects.colorTexture);
        glGenerateMipmap(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);

        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, windowFramebuffer());
        showImageInWindow(target.objects.framebuffer, target.size);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, windowFramebuffer());

    glViewport(half, 0, half, half);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, half, 0, half, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRasterPos2i(0, 0);
    const float zoom = static_cast<float>(half) / static_cast<float>(target.size);
    glPixelZoom(zoom, zoom);
    glDrawPixels(target.size, target.size, GL_RGBA, GL_UNSIGNED_BYTE, host);
    glPixelZoom(1.0f, 1.0f);
    drawing.reset();

    {
        const StageScope presenting(times, Stage::present);
        presentFrame();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Where a repetition's frames fall in the sample stores: the measured frames of every
// repetition one after the other.
struct Samples {
    std::vector<double> frameMs, checkMs, ages, gpuMs;
    std::vector<double> stageMs[RESULT_STAGES];
    std::vector<double> waited;  // 1 for a frame that waited, 0 for one that did not
    std::vector<double> cpuMs, threadCpuMs, pageFaults, contextSwitches;
    std::vector<double> repetitionRate;  // frames over their time, per repetition

    void reserve(std::size_t count) {
        for (std::vector<double>* v : {&frameMs, &checkMs, &ages, &waited, &cpuMs, &threadCpuMs,
                                       &pageFaults, &contextSwitches}) {
            v->reserve(count);
        }
        for (std::vector<double>& stage : stageMs) {
            stage.reserve(count);
        }
    }
};

// What one frame delivered: the image the strategy said (by its read's frame), the shift, and
// the digest of the output.
struct CheckRecord {
    int repetition;
    int frame;
    int image;
    int shift;
    std::uint64_t digest;
};

// One strategy at one size over all repetitions.
struct Cell {
    std::string strategy;
    int size = 0;
    std::string missing;
    bool tooShort = false;
    Samples samples;
    std::vector<CheckRecord> check;
};

struct SizeBlock {
    int size = 0;
    std::vector<double> memcpyMs;
    // Digests of the reference of each (image, shift) checked so far: the images are the same
    // for every strategy and repetition.
    std::map<std::pair<int, int>, std::uint64_t> references;
    // The same of the Vulkan back end's images, which are its own.
    std::map<std::pair<int, int>, std::uint64_t> vulkanReferences;
};

// A frame that waited: its wait stage a tenth of its iteration or more, and more than noise.
constexpr double WAITED_FRACTION = 0.1;
constexpr double WAITED_MIN_MS = 0.05;

double ticksToMs(std::int64_t ticks) {
    static const double perMs = static_cast<double>(counterFrequency()) / 1000.0;
    return static_cast<double>(ticks) / perMs;
}

// A small generator of its own (splitmix64), so that a seed gives the same order with every
// standard library.
class OrderShuffle {
  public:
    OrderShuffle(int seed, int repetition, int size)
        : state(static_cast<std::uint64_t>(seed) * 0x9e3779b97f4a7c15ull ^
                (static_cast<std::uint64_t>(repetition) << 32) ^ static_cast<std::uint64_t>(size)) {
    }
    template <typename T>
    void shuffle(std::vector<T>& items) {
        for (std::size_t i = items.size(); i > 1; --i) {
            std::swap(items[i - 1], items[next() % i]);
        }
    }

  private:
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    std::uint64_t state;
};

// The GPU-timed frames' queries: two a frame (the GPU's clock where the read starts and where
// it ends), and the GPU's and the CPU's clocks read side by side, to place the reads on the
// CPU's clock for the trace. Frames 0 .. frames() - 1 of the timed ones.
class GpuTimestamps {
  public:
    GpuTimestamps(const LabEntryPoints& entryPoints, int frames)
        : gl(entryPoints), queries(2 * static_cast<std::size_t>(frames)) {
        if (frames > 0) {
            gl.genQueries(2 * frames, queries.data());
            gl.getInteger64v(GL_TIMESTAMP, &gpuClock);
            cpuClock = readCounter();
        }
    }
    ~GpuTimestamps() {
        if (!queries.empty()) {
            gl.deleteQueries(static_cast<GLsizei>(queries.size()), queries.data());
        }
    }
    GpuTimestamps(const GpuTimestamps&) = delete;
    GpuTimestamps& operator=(const GpuTimestamps&) = delete;

    int frames() const { return static_cast<int>(queries.size() / 2); }

    // The pair of timed frame `index` for the next read, or none for -1 (and none where there
    // are no queries: the strategy times its reads on its own device).
    void choose(ReadTimer& timer, int index) const {
        const auto pair = 2 * static_cast<std::size_t>(std::max(index, 0));
        const bool queried = index >= 0 && pair < queries.size();
        timer.choose(queried ? queries[pair] : 0, queried ? queries[pair + 1] : 0, index);
    }

    // Each timed read's GPU time into gpuMs, and its start and end on the CPU's clock to
    // placed(index, begin, end). Waits for the queries' results.
    template <typename Placed>
    void collect(std::vector<double>& gpuMs, const Placed& placed) const {
        const double ticksPerNano = static_cast<double>(counterFrequency()) / 1e9;
        const auto onCpuClock = [&](GLuint64 gpu) {
            return cpuClock +
                   static_cast<std::int64_t>(
                       static_cast<double>(static_cast<GLint64>(gpu) - gpuClock) * ticksPerNano);
        };
        for (int i = 0; i < frames(); ++i) {
            GLuint64 start = 0;
            GLuint64 finish = 0;
            gl.getQueryObjectui64v(queries[2 * static_cast<std::size_t>(i)], GL_QUERY_RESULT,
                                   &start);
            gl.getQueryObjectui64v(queries[2 * static_cast<std::size_t>(i) + 1], GL_QUERY_RESULT,
                                   &finish);
            gpuMs.push_back(static_cast<double>(finish - start) / 1e6);
            placed(i, onCpuClock(start), onCpuClock(finish));
        }
    }

  private:
    const LabEntryPoints& gl;
    std::vector<GLuint> queries;
    GLint64 gpuClock = 0;
    std::int64_t cpuClock = 0;
};

class Runner {
  public:
    Runner(const LabOptions& chosen, const ExtensionRegistry& extensions,
           const LabEntryPoints& entryPoints)
        : options(chosen), registry(extensions), gl(entryPoints), timer(entryPoints) {}

    LabReport run(const Environment& environment, const Progress& progress) {
        makeCells();
        int runsTotal = 0;
        for (const Cell& cell : cells) {
            runsTotal += runs(cell) ? options.repeats : 0;
        }
        int runsDone = 0;
        for (int repetition = 0; repetition < options.repeats; ++repetition) {
            for (SizeBlock& block : blocks) {
                LabTarget target;
                target.size = block.size;
                target.bytes =
                    static_cast<std::size_t>(block.size) * static_cast<std::size_t>(block.size) * 4;
                target.objects = createOffscreenObjects(block.size, block.size);
                target.frameWorkload = options.workload == Workload::frame;
                std::vector<std::uint8_t> host(target.bytes, 255);
                // The floor is measured with the renderer idle, not while it finishes the
                // previous block's frames on other threads.
                glFinish();
                measureMemcpy(target.bytes, std::min(options.frames, 50), block.memcpyMs);
                for (Cell* cell : orderOf(repetition, block.size)) {
                    if (progress) {
                        progress(runsDone, runsTotal,
                                 "size " + std::to_string(block.size) + ", " + cell->strategy +
                                     ", repetition " + std::to_string(repetition + 1) + "/" +
                                     std::to_string(options.repeats));
                    }
                    std::fill(host.begin(), host.end(), std::uint8_t{255});
                    runStrategy(*cell, target, host, repetition);
                    verify(*cell, block, target, repetition);
                    takeVulkanMessages(*cell);
                    ++runsDone;
                    pumpWindowEvents();
                }
                destroyOffscreenObjects(target.objects);
            }
        }
        if (progress) {
            progress(runsDone, runsTotal, "");
        }
        return summarise(environment);
    }

  private:
    bool runs(const Cell& cell) const { return cell.missing.empty() && !cell.tooShort; }
    // The GPU-timed frames of a GPU-timed strategy, per size and repetition.
    int timedFrameCount() const { return std::min(options.frames, GPU_TIMED_FRAMES); }

    void makeCells() {
        const auto perCell =
            static_cast<std::size_t>(options.frames) * static_cast<std::size_t>(options.repeats);
        for (const int size : options.sizes) {
            SizeBlock block;
            block.size = size;
            block.memcpyMs.reserve(perCell);
            blocks.push_back(std::move(block));
            for (const std::string& name : options.strategies) {
                Cell cell;
                cell.strategy = name;
                cell.size = size;
                const StrategyInfo& info = *findStrategy(name);
                cell.missing = missingFor(info, registry, gl);
                cell.tooShort = options.warmup + options.frames < info.firstImage;
                if (runs(cell)) {
                    cell.samples.reserve(perCell);
                }
                cells.push_back(std::move(cell));
            }
        }
        if (!options.tracePath.empty()) {
            // Every frame a run has: warm-up, measured and GPU-timed.
            const int perRun =
                options.warmup + options.frames + std::min(options.frames, GPU_TIMED_FRAMES);
            trace.reserve(cells.size() * static_cast<std::size_t>(options.repeats) *
                              static_cast<std::size_t>(perRun),
                          options.traceLimitKiB);
        }
    }

    // The cells of that size that run, in this repetition's shuffled order, which the report
    // records.
    std::vector<Cell*> orderOf(int repetition, int size) {
        std::vector<Cell*> order;
        for (Cell& cell : cells) {
            if (cell.size == size && runs(cell)) {
                order.push_back(&cell);
            }
        }
        OrderShuffle(options.seed, repetition, size).shuffle(order);
        RunOrder recorded{repetition + 1, size, {}};
        for (const Cell* cell : order) {
            recorded.strategies.push_back(cell->strategy);
        }
        runOrder.push_back(std::move(recorded));
        return order;
    }

    // One iteration's figures, into the sample stores.
    void record(Samples& samples, const StageTimes& times, std::int64_t begin, std::int64_t end,
                const ProcessCounters& before, const ProcessCounters& after) {
        const double frameMs = ticksToMs(end - begin);
        samples.frameMs.push_back(frameMs);
        double staged = 0.0;
        for (int stage = 0; stage < STAGE_COUNT; ++stage) {
            const double ms = ticksToMs(times.ticks(static_cast<Stage>(stage)));
            samples.stageMs[stage].push_back(ms);
            staged += ms;
        }
        samples.stageMs[STAGE_COUNT].push_back(std::max(0.0, frameMs - staged));
        const double waitMs = ticksToMs(times.ticks(Stage::wait));
        samples.waited.push_back(
            waitMs > WAITED_MIN_MS && waitMs >= WAITED_FRACTION * frameMs ? 1.0 : 0.0);
        samples.cpuMs.push_back(after.cpuMs - before.cpuMs);
        samples.threadCpuMs.push_back(after.threadCpuMs - before.threadCpuMs);
        samples.pageFaults.push_back(after.pageFaults - before.pageFaults);
        samples.contextSwitches.push_back(after.contextSwitches - before.contextSwitches);
    }

    // The image the frame delivered, recorded for the check and its stamp checked at once.
    void checkDelivery(Cell& cell, const Delivery& delivery, const std::vector<std::uint8_t>& host,
                       const LabTarget& target, int repetition, int frame, bool depth) {
        if (delivery.issueFrame < 0) {
            return;
        }
        const int image = imageReadIn(options.workload, delivery.issueFrame);
        cell.check.push_back(
            {repetition, frame, image, delivery.shift, digestOf(host.data(), target.bytes)});
        int shown = 0;
        if (!failures.contains(&cell) &&
            !(depth ? depthStampMatches(host.data(), target.size, image, shown)
                    : stampMatches(host.data(), target.size, image, delivery.shift, shown))) {
            failures[&cell] = "repetition " + std::to_string(repetition + 1) + ", frame " +
                              std::to_string(frame) + ": delivered the image stamped " +
                              std::to_string(shown) + " for image " + std::to_string(image) +
                              " brightened by " + std::to_string(delivery.shift);
        }
    }

    void runStrategy(Cell& cell, const LabTarget& target, std::vector<std::uint8_t>& host,
                     int repetition) {
        const std::unique_ptr<ReadbackStrategy> strategy = makeStrategy(cell.strategy, gl);
        strategy->setUp(target);
        // The GPU's time of the read is taken in frames of their own after the measured ones:
        // the queries around the read cost CPU time the measured frames must not carry (and a
        // Vulkan device's timestamps around its copy change how it runs the copy).
        const int wanted = findStrategy(cell.strategy)->gpuTimed ? timedFrameCount() : 0;
        const int onDevice = strategy->timeReadsOnDevice(wanted);
        GpuTimestamps gpu(gl, onDevice < 0 && gl.readsGpuTimed() ? wanted : 0);
        const int timedFrames = onDevice >= 0 ? onDevice : gpu.frames();
        anyTimedOnDevice = anyTimedOnDevice || onDevice > 0;
        const int measuredEnd = options.warmup + options.frames;
        const int last = measuredEnd + timedFrames;
        const bool depth = deliversDepth(cell.strategy);
        cell.check.clear();
        cell.check.reserve(static_cast<std::size_t>(last));
        renderImage(target, 0);
        Samples& samples = cell.samples;
        StageTimes times;
        std::int64_t measuredTicks = 0;
        std::int64_t previousEnd = 0;
        const std::size_t traceCell = static_cast<std::size_t>(&cell - cells.data());
        for (int frame = 1; frame <= last; ++frame) {
            const bool measured = frame > options.warmup && frame <= measuredEnd;
            const bool timed = frame > measuredEnd;
            gpu.choose(timer, timed ? frame - measuredEnd - 1 : -1);
            times.clear();
            const ProcessCounters before = measured ? processCounters() : ProcessCounters{};
            const std::int64_t begin = readCounter();
            const Delivery delivery = iterate(*strategy, target, frame, host, times);
            const std::int64_t end = readCounter();
            gpu.choose(timer, -1);
            if (measured) {
                record(samples, times, begin, end, before, processCounters());
                measuredTicks += end - begin;
                samples.ages.push_back(delivery.issueFrame >= 0
                                           ? static_cast<double>(frame - delivery.issueFrame + 1)
                                           : NOT_MEASURED);
                if (previousEnd != 0) {
                    samples.checkMs.push_back(ticksToMs(begin - previousEnd));
                }
            }
            trace.add(traceCell, repetition, frame,
                      measured ? TraceFrame::measured
                      : timed  ? TraceFrame::gpuTimed
                               : TraceFrame::warmUp,
                      begin, end, times);
            if (trace.enabled()) {
                std::array<StageSpan, StageTimes::MAX_SPANS> worker{};
                trace.addWorker(std::span(worker.data(), strategy->takeWorkerStages(worker)));
            }
            checkDelivery(cell, delivery, host, target, repetition, frame, depth);
            previousEnd = measured ? end : 0;
        }
        samples.repetitionRate.push_back(
            measuredTicks > 0 ? options.frames * 1000.0 / ticksToMs(measuredTicks) : NOT_MEASURED);
        gpu.collect(samples.gpuMs, [&](int index, std::int64_t from, std::int64_t to) {
            trace.addGpu(traceCell, repetition, measuredEnd + 1 + index, from, to);
        });
        if (onDevice > 0) {
            const std::vector<DeviceRead> reads = strategy->deviceReads();
            for (std::size_t i = 0; i < reads.size(); ++i) {
                samples.gpuMs.push_back(reads[i].ms);
                trace.addGpu(traceCell, repetition, measuredEnd + 1 + static_cast<int>(i),
                             reads[i].begin, reads[i].end);
            }
        }
        strategy->tearDown();
        takeVulkanMessages(cell);
    }

    // A message of the validation layer, or a failure of the back end, fails the row: the
    // first one leads its note, before what the check found.
    void takeVulkanMessages(Cell& cell) {
        if (!readsVulkan(cell.strategy) || gl.vulkan == nullptr) {
            return;
        }
        const std::string messages = gl.vulkan->takeMessages();
        if (messages.empty()) {
            return;
        }
        std::string note = "Vulkan " + messages.substr(0, messages.find('\n'));
        if (const auto found = failures.find(&cell); found != failures.end()) {
            if (found->second.rfind("Vulkan ", 0) == 0) {
                return;
            }
            note += "; and " + found->second;
        }
        failures[&cell] = note;
    }

    // One whole iteration of the strategy's loop: in the read workload the image's new stamp
    // (its drawing) and the readback; in the frame workload the readback and the rest of
    // readback-demo's frame, present included.
    Delivery iterate(ReadbackStrategy& strategy, const LabTarget& target, int frame,
                     std::vector<std::uint8_t>& host, StageTimes& times) {
        const bool frameWorkload = options.workload == Workload::frame;
        if (!frameWorkload && !strategy.drawsOwnImage()) {
            const StageScope stage(times, Stage::draw);
            stampImage(target, frame);
        }
        const Delivery delivery =
            strategy.readBack(frame, frame % BRIGHTNESS_PERIOD, host.data(), times, &timer);
        if (frameWorkload) {
            finishFrame(target, frame, host.data(), times, !strategy.drawsOwnImage());
        }
        return delivery;
    }

    // Compares every image the repetition delivered with its reference: the image rendered
    // again and read after glFinish, outside the strategies' code, by glReadPixels and by
    // glGetTexImage, which must agree, and brightened by the same shift; a depth image is read
    // by glReadPixels alone (the depth buffer is no texture) and delivered unfiltered. The
    // references are kept per size, so each one is made once for all strategies and
    // repetitions.
    void verify(Cell& cell, SizeBlock& block, const LabTarget& target, int repetition) {
        const bool depth = deliversDepth(cell.strategy);
        const bool vulkan = readsVulkan(cell.strategy);
        auto& references = vulkan ? block.vulkanReferences : block.references;
        // Depth references under the shift -1: the filter never touches them.
        const auto keyOf = [depth](const CheckRecord& r) {
            return std::pair{r.image, depth ? -1 : r.shift};
        };
        // Nothing of the measured frames may still be pending when their images are drawn
        // again: llvmpipe with no window (EGL, a flush and no swap) was seen to let the last
        // frame's blit from the image race the first new drawing into it.
        glFinish();
        std::vector<std::pair<int, int>> needed;
        for (const CheckRecord& record : cell.check) {
            if (!references.contains(keyOf(record))) {
                needed.push_back(keyOf(record));
            }
        }
        std::sort(needed.begin(), needed.end());
        needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
        std::vector<std::uint8_t> framebufferRead(target.bytes), textureRead(target.bytes),
            brightened;
        int rendered = -1;
        for (const auto& [image, shift] : needed) {
            if (image != rendered && vulkan) {
                std::string error;
                if (gl.vulkan == nullptr || !gl.vulkan->reference(target.size, image, STAMP_BITS,
                                                                  framebufferRead.data(), error)) {
                    failures.try_emplace(&cell, "the Vulkan reference of image " +
                                                    std::to_string(image) + ": " + error);
                    return;
                }
                rendered = image;
            } else if (image != rendered) {
                referenceImage(target, image, depth, framebufferRead, textureRead);
                rendered = image;
                if (!depth && framebufferRead != textureRead) {
                    failures.try_emplace(&cell, "the two reference reads of image " +
                                                    std::to_string(image) + " disagree");
                    return;
                }
            }
            if (depth) {
                references[{image, shift}] = digestOf(framebufferRead.data(), target.bytes);
                continue;
            }
            // In place, like the direct read: the output's alpha is the read's (255 everywhere,
            // the clear and the mesh being opaque), whichever way a strategy fills it.
            brightened = framebufferRead;
            brightenPixels(brightened.data(), target.size, target.size, shift, brightened.data());
            references[{image, shift}] = digestOf(brightened.data(), target.bytes);
        }
        for (const CheckRecord& record : cell.check) {
            if (references.at(keyOf(record)) != record.digest) {
                failures.try_emplace(
                    &cell,
                    "repetition " + std::to_string(repetition + 1) + ", frame " +
                        std::to_string(record.frame) + ": delivered bytes that differ from " +
                        (depth ? "the depth of image " : "image ") + std::to_string(record.image) +
                        (depth ? "" : " brightened by " + std::to_string(record.shift)));
                break;
            }
        }
        if (cell.check.empty()) {
            failures.try_emplace(
                &cell, "repetition " + std::to_string(repetition + 1) + ": no image delivered in " +
                           std::to_string(options.warmup + options.frames) + " frames");
        }
    }

    // Image `image` of this workload, rendered again and read into client memory once the
    // renderer is idle: colour by both read calls, depth by glReadPixels.
    void referenceImage(const LabTarget& target, int image, bool depth,
                        std::vector<std::uint8_t>& fromFramebuffer,
                        std::vector<std::uint8_t>& fromTexture) const {
        if (options.workload == Workload::frame) {
            renderImage(target, image);
        } else {
            renderImage(target, 0);
            stampImage(target, image);
        }
        glFinish();
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.objects.framebuffer);
        glReadPixels(0, 0, target.size, target.size, depth ? GL_DEPTH_COMPONENT : GL_RGBA,
                     depth ? GL_FLOAT : GL_UNSIGNED_BYTE, fromFramebuffer.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        if (!depth) {
            glBindTexture(GL_TEXTURE_2D, target.objects.colorTexture);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, fromTexture.data());
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }

    LabReport summarise(const Environment& environment) {
        LabReport report;
        report.settings = options;
        report.environment = environment;
        report.environment.preferredRead = preferredReadName(gl);
        report.gpuTimedFrames = gl.readsGpuTimed() || anyTimedOnDevice ? timedFrameCount() : 0;
        // Every frame is checked, of every repetition.
        report.checkFrames = options.warmup + options.frames + report.gpuTimedFrames;
        report.memcpyPasses = MEMCPY_PASSES;
        for (const SizeBlock& block : blocks) {
            MemcpyFloor floor;
            floor.size = block.size;
            floor.ms = spreadOf(block.memcpyMs);
            floor.passes = static_cast<int>(block.memcpyMs.size());
            const double bytes = static_cast<double>(block.size) * block.size * 4;
            floor.bestMs = *std::min_element(block.memcpyMs.begin(), block.memcpyMs.end());
            floor.bytesPerSecond = bytes / (floor.bestMs / 1000.0);
            report.floors.push_back(floor);
        }
        for (const Cell& cell : cells) {
            report.results.push_back(resultOf(cell, environment, report.floors));
        }
        report.order = runOrder;
        report.trace = std::move(trace);
        markWinners(report.results);
        return report;
    }

    StrategyResult resultOf(const Cell& cell, const Environment& environment,
                            const std::vector<MemcpyFloor>& floors) const {
        StrategyResult r;
        r.strategy = cell.strategy;
        r.api = std::string(findStrategy(cell.strategy)->api);
        r.size = cell.size;
        r.workload = options.workload;
        r.windowed = environment.windowed;
        r.supported = cell.missing.empty();
        r.missing = cell.missing;
        if (!r.supported) {
            return r;
        }
        if (cell.tooShort) {
            r.tooShort = true;
            const int frames = options.warmup + options.frames;
            r.checkNote = std::to_string(frames) + (frames == 1 ? " frame" : " frames") +
                          " a repetition, and its ring delivers its first image in frame " +
                          std::to_string(findStrategy(cell.strategy)->firstImage);
            return r;
        }
        const Samples& s = cell.samples;
        r.frameMs = spreadOf(s.frameMs);
        r.frameMsMean = meanOf(s.frameMs);
        r.fps = {1000.0 / r.frameMs.median, 1000.0 / r.frameMs.p95, 1000.0 / r.frameMs.p5};
        r.fpsMean = 1000.0 / r.frameMsMean;
        const double bytes = static_cast<double>(cell.size) * cell.size * 4;
        // Over the time the frames took, like the rate: a median frame of one cluster would
        // tell a throughput the loop never has.
        r.bytesPerSecond = {bytes * r.fpsMean, bytes * r.fps.p5, bytes * r.fps.p95};
        for (int stage = 0; stage < RESULT_STAGES; ++stage) {
            r.stageMs[stage] = spreadOf(s.stageMs[stage]);
            r.stageMeanMs[stage] = meanOf(s.stageMs[stage]);
        }
        r.waitedShare = meanOf(s.waited);
        const TwoGroups groups = twoGroupsOf(s.frameMs);
        r.clusters = {groups.found, groups.lowMedian, groups.highMedian, groups.highShare};
        r.cpuMsPerFrame = meanOf(s.cpuMs);
        r.mainThreadCpuMsPerFrame = meanOf(s.threadCpuMs);
        r.pageFaultsPerFrame = meanOf(s.pageFaults);
        r.contextSwitchesPerFrame = meanOf(s.contextSwitches);
        r.checkMs = spreadOf(s.checkMs).median;
        const std::vector<double> ages = withoutGaps(s.ages);
        r.ageMedian = spreadOf(ages).median;
        r.ageMax = 0;
        for (const double age : ages) {
            r.ageMax = std::max(r.ageMax, static_cast<int>(age));
        }
        r.gpuTimed = !s.gpuMs.empty();
        r.gpuReadMs = spreadOf(s.gpuMs);
        for (const MemcpyFloor& floor : floors) {
            if (floor.size == cell.size) {
                r.memcpyFraction = r.bytesPerSecond.median / floor.bytesPerSecond;
            }
        }
        r.fpsPerRepetition = s.repetitionRate;
        r.fpsInterval = repetitionInterval(withoutGaps(s.repetitionRate));
        const auto failure = failures.find(&cell);
        r.checkPassed = failure == failures.end();
        r.checkNote = r.checkPassed ? "" : failure->second;
        return r;
    }

    static std::vector<double> withoutGaps(const std::vector<double>& values) {
        std::vector<double> kept;
        for (const double v : values) {
            if (std::isfinite(v)) {
                kept.push_back(v);
            }
        }
        return kept;
    }

    const LabOptions& options;
    const ExtensionRegistry& registry;
    const LabEntryPoints& gl;
    ReadTimer timer;
    std::vector<SizeBlock> blocks;
    std::vector<Cell> cells;
    std::vector<RunOrder> runOrder;
    TraceRecording trace;
    std::map<const Cell*, std::string> failures;
    bool anyTimedOnDevice = false;  // a strategy timed its reads with its own device's clock
};

}  // namespace

void renderImage(const LabTarget& target, int frame) {
    renderScene(target.objects.framebuffer, target.size, target.size, 0.0f, 0.0f,
                static_cast<float>(frame) * DEGREES_PER_FRAME);
    stampImage(target, frame);
}

void stampImage(const LabTarget& target, int number) {
    // Drawn, not cleared: zink defers clears, and some of its read paths (glGetTextureSubImage,
    // another context's read) then miss them.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, target.size, 0, target.size, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBindFramebuffer(GL_FRAMEBUFFER, target.objects.framebuffer);
    glViewport(0, 0, target.size, target.size);
    for (const GLenum capability :
         {GL_LIGHTING, GL_TEXTURE_2D, GL_CULL_FACE, GL_BLEND, GL_FOG, GL_DITHER, GL_SCISSOR_TEST}) {
        glDisable(capability);
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBegin(GL_QUADS);
    for (int bit = 0; bit < STAMP_BITS; ++bit) {
        const bool set = ((number >> bit) & 1) != 0;
        const float grey = set ? 1.0f : 0.0f;
        // Depth 0.25 for a set bit, 0.75 for a clear one.
        const float z = set ? 0.5f : -0.5f;
        glColor4f(grey, grey, grey, 1.0f);
        const auto x = static_cast<float>(bit);
        const auto top = static_cast<float>(target.size);
        glVertex3f(x, 0.0f, z);
        glVertex3f(x + 1.0f, 0.0f, z);
        glVertex3f(x + 1.0f, top, z);
        glVertex3f(x, top, z);
    }
    glEnd();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

bool stampMatches(const std::uint8_t* pixels, int size, int number, int shift, int& shown) {
    // Brightened, a clear bit's black is the shift, a set bit's white stays 255.
    const int dark = std::min(shift, 255);
    const auto row = static_cast<std::size_t>(size) * 4;
    shown = 0;
    for (int bit = 0; bit < STAMP_BITS; ++bit) {
        shown |= pixels[static_cast<std::size_t>(bit) * 4] == 255 ? 1 << bit : 0;
    }
    for (int y = 0; y < size; ++y) {
        for (int bit = 0; bit < STAMP_BITS; ++bit) {
            const std::uint8_t* p = pixels + row * static_cast<std::size_t>(y) + bit * 4;
            const int expected = ((number >> bit) & 1) != 0 ? 255 : dark;
            if (p[0] != expected || p[1] != expected || p[2] != expected) {
                return false;
            }
        }
    }
    return true;
}

bool depthStampMatches(const std::uint8_t* pixels, int size, int number, int& shown) {
    const auto depthAt = [&](int x, int y) {
        float value;
        std::memcpy(&value, pixels + (static_cast<std::size_t>(y) * size + x) * 4, 4);
        return value;
    };
    // Set bits lie at depth 0.25, clear ones at 0.75; the mesh is never in the stamp.
    const auto setAt = [&](int x, int y) {
        const float depth = depthAt(x, y);
        return depth > 0.2f && depth < 0.3f;
    };
    const auto clearAt = [&](int x, int y) {
        const float depth = depthAt(x, y);
        return depth > 0.7f && depth < 0.8f;
    };
    shown = 0;
    for (int bit = 0; bit < STAMP_BITS; ++bit) {
        shown |= setAt(bit, 0) ? 1 << bit : 0;
    }
    for (int y = 0; y < size; ++y) {
        for (int bit = 0; bit < STAMP_BITS; ++bit) {
            if (!(((number >> bit) & 1) != 0 ? setAt(bit, y) : clearAt(bit, y))) {
                return false;
            }
        }
    }
    return true;
}

void measureMemcpy(std::size_t bytes, int copies, std::vector<double>& samples) {
    // Source at the start of a page, destination half a page further on: copies whose source
    // and destination share a page offset run far slower on some CPUs (rep movsb), and the
    // floor is how fast a well-placed copy runs.
    constexpr std::size_t PAGE = 4096;
    constexpr std::size_t DESTINATION_OFFSET = PAGE / 2;
    std::vector<std::uint8_t> source(bytes + PAGE, 1);
    std::vector<std::uint8_t> destination(bytes + 2 * PAGE, 0);
    auto pageStart = [](std::uint8_t* p) {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        return p + (PAGE - address % PAGE) % PAGE;
    };
    const std::uint8_t* from = pageStart(source.data());
    std::uint8_t* to = pageStart(destination.data()) + DESTINATION_OFFSET;
    // Warm: the pages are touched and the caches hold what they can before the first timing.
    std::memcpy(to, from, bytes);
    Stopwatch watch;
    std::vector<double> pass(static_cast<std::size_t>(copies));
    for (int p = 0; p < MEMCPY_PASSES; ++p) {
        for (int i = 0; i < copies; ++i) {
            watch.start();
            std::memcpy(to, from, bytes);
            pass[static_cast<std::size_t>(i)] = watch.elapsedMillis();
        }
        samples.push_back(spreadOf(pass).median);
    }
    // Keep the copies observable, so none is optimised away.
    volatile std::uint8_t sink = to[bytes / 2];
    (void)sink;
}

LabReport runLab(const LabOptions& options, const Environment& environment,
                 const ExtensionRegistry& registry, const LabEntryPoints& entryPoints,
                 const Progress& progress) {
    Runner runner(options, registry, entryPoints);
    return runner.run(environment, progress);
}
