#include "lab/runner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "app/state.h"
#include "frame/offscreen.h"
#include "frame/render_frame.h"
#include "frame/stopwatch.h"
#include "glext/entry_points.h"
#include "glext/gl_api.h"
#include "lab/catalogue.h"
#include "lab/lab_window.h"
#include "lab/strategies.h"

namespace {

// Frames whose read is bracketed by a GL_TIME_ELAPSED query, per strategy and repetition.
constexpr int GPU_TIMED_FRAMES = 32;
constexpr double NOT_MEASURED = std::numeric_limits<double>::quiet_NaN();

// A 64-bit digest of every byte of an image; equal images give equal digests, and a differing
// byte changes it (with a chance of 2^-64 of going unseen).
std::uint64_t digestOf(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t hash = 0x9e3779b97f4a7c15ull ^ count;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ (word * 0xff51afd7ed558ccdull)) * 0xc4ceb9fe1a85ec53ull;
        hash ^= hash >> 29;
    }
    for (; i < count; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    }
    return hash;
}

// The rest of readback-demo's frame after the readback, at any image size: the window cleared
// white, the off-screen pass, mipmaps, the image blitted into the left half and the processed
// copy drawn into the right half, both scaled to the 512x512 halves, and the swap (with no
// window: the same into the framebuffer object standing for it, and a flush; lab/lab_window.h).
void finishFrame(const LabTarget& target, int frame, const std::uint8_t* host) {
    glBindFramebuffer(GL_FRAMEBUFFER, windowFramebuffer());
    glViewport(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderImage(target, frame);

    glBindTexture(GL_TEXTURE_2D, target.objects.colorTexture);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);

    const int half = WINDOW_HEIGHT;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.objects.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, windowFramebuffer());
    glBlitFramebuffer(0, 0, target.size, target.size, 0, 0, half, half, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);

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

    presentFrame();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

struct Samples {
    std::vector<double> frameMs, readMs, waitMs, filterMs, bytesPerSecond, gpuMs, ages;

    void reserve(std::size_t count) {
        for (std::vector<double>* v :
             {&frameMs, &readMs, &waitMs, &filterMs, &bytesPerSecond, &gpuMs, &ages}) {
            v->reserve(count);
        }
    }
};

struct CheckRecord {
    int frame;
    Delivery delivery;
    std::uint64_t digest;
};

// One strategy at one size over all repetitions.
struct Cell {
    std::string strategy;
    int size = 0;
    std::string missing;
    Samples samples;
    std::vector<CheckRecord> check;
};

struct SizeBlock {
    int size = 0;
    std::vector<double> memcpyMs;
};

class Runner {
  public:
    Runner(const LabOptions& chosen, const ExtensionRegistry& extensions,
           const LabEntryPoints& entryPoints)
        : options(chosen), registry(extensions), gl(entryPoints), timer(entryPoints) {}

    LabReport run(const Environment& environment, const Progress& progress) {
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
                cell.missing = missingFor(*findStrategy(name), registry, gl);
                if (cell.missing.empty()) {
                    cell.samples.reserve(perCell);
                    cell.check.reserve(CHECK_FRAMES);
                }
                cells.push_back(std::move(cell));
            }
        }

        int runsTotal = 0;
        for (const Cell& cell : cells) {
            runsTotal += cell.missing.empty() ? options.repeats : 0;
        }
        int runsDone = 0;
        for (int repetition = 0; repetition < options.repeats; ++repetition) {
            for (SizeBlock& block : blocks) {
                LabTarget target;
                target.size = block.size;
                target.bytes =
                    static_cast<std::size_t>(block.size) * static_cast<std::size_t>(block.size) * 4;
                target.objects = createOffscreenObjects(block.size, block.size);
                std::vector<std::uint8_t> host(target.bytes, 255);
                // The floor is measured with the renderer idle, not while it finishes the
                // previous block's frames on other threads.
                glFinish();
                measureMemcpy(target.bytes, std::min(options.frames, 50), block.memcpyMs);
                for (Cell& cell : cells) {
                    if (cell.size != block.size || !cell.missing.empty()) {
                        continue;
                    }
                    if (progress) {
                        progress(runsDone, runsTotal,
                                 "size " + std::to_string(block.size) + ", " + cell.strategy +
                                     ", repetition " + std::to_string(repetition + 1) + "/" +
                                     std::to_string(options.repeats));
                    }
                    std::fill(host.begin(), host.end(), std::uint8_t{255});
                    runStrategy(cell, target, host, repetition == 0);
                    ++runsDone;
                    pumpWindowEvents();
                }
                glDeleteFramebuffers(1, &target.objects.framebuffer);
                glDeleteRenderbuffers(1, &target.objects.depthRenderbuffer);
                glDeleteTextures(1, &target.objects.colorTexture);
            }
        }
        if (progress) {
            progress(runsDone, runsTotal, "");
        }
        return summarise(environment);
    }

  private:
    void runStrategy(Cell& cell, const LabTarget& target, std::vector<std::uint8_t>& host,
                     bool checking) {
        const std::unique_ptr<ReadbackStrategy> strategy = makeStrategy(cell.strategy, gl);
        strategy->setUp(target);
        // The GPU's time of the read is taken in frames of their own after the measured ones:
        // the queries around the read cost CPU time the measured frames must not carry.
        const int timedFrames = gl.timerQueriesLoaded() && findStrategy(cell.strategy)->gpuTimed
                                    ? std::min(options.frames, GPU_TIMED_FRAMES)
                                    : 0;
        std::vector<GLuint> queries(static_cast<std::size_t>(timedFrames));
        if (timedFrames > 0) {
            gl.genQueries(timedFrames, queries.data());
        }

        const int measuredEnd = options.warmup + options.frames;
        const int timedEnd = measuredEnd + timedFrames;
        const int last = timedEnd + (checking ? CHECK_FRAMES : 0);
        const bool frameWorkload = options.workload == Workload::frame;
        renderImage(target, 0);
        Stopwatch frameWatch;
        Samples& samples = cell.samples;
        for (int frame = 1; frame <= last; ++frame) {
            const bool measured = frame > options.warmup && frame <= measuredEnd;
            const bool timed = frame > measuredEnd && frame <= timedEnd;
            timer.choose(timed ? queries[static_cast<std::size_t>(frame - measuredEnd - 1)] : 0);
            StepTimes times;
            frameWatch.start();
            const Delivery delivery =
                strategy->readBack(frame, frame % BRIGHTNESS_PERIOD, host.data(), times, &timer);
            if (frameWorkload) {
                finishFrame(target, frame, host.data());
            }
            const double frameMs = frameWatch.elapsedMillis();
            timer.choose(0);
            if (measured) {
                samples.frameMs.push_back(frameMs);
                samples.readMs.push_back(times.readMs);
                samples.waitMs.push_back(times.waitMs);
                samples.filterMs.push_back(times.filterMs);
                const double readbackSeconds = (times.readMs + times.waitMs) / 1000.0;
                samples.bytesPerSecond.push_back(
                    readbackSeconds > 0.0 ? static_cast<double>(target.bytes) / readbackSeconds
                                          : NOT_MEASURED);
                samples.ages.push_back(delivery.issueFrame >= 0
                                           ? static_cast<double>(frame - delivery.issueFrame + 1)
                                           : NOT_MEASURED);
            } else if (frame > timedEnd) {
                cell.check.push_back({frame, delivery, digestOf(host.data(), target.bytes)});
            }
        }

        if (timedFrames > 0) {
            for (const GLuint query : queries) {
                GLuint64 nanoseconds = 0;
                gl.getQueryObjectui64v(query, GL_QUERY_RESULT, &nanoseconds);
                samples.gpuMs.push_back(static_cast<double>(nanoseconds) / 1e6);
            }
            gl.deleteQueries(timedFrames, queries.data());
        }
        strategy->tearDown();
        if (checking) {
            verify(cell, target);
        }
    }

    // Renders again the image each check frame delivered, reads it the direct way, brightens
    // it by the same shift and compares every byte (through the digest).
    void verify(Cell& cell, const LabTarget& target) {
        // Nothing of the measured frames may still be pending when their images are drawn
        // again: llvmpipe with no window (EGL, a flush and no swap) was seen to let the last
        // frame's blit from the image race the first new drawing into it.
        glFinish();
        const std::unique_ptr<ReadbackStrategy> direct =
            makeStrategy(findStrategy(cell.strategy)->reference, gl);
        direct->setUp(target);
        std::vector<std::uint8_t> reference(target.bytes, 255);
        int delivered = 0;
        for (const CheckRecord& record : cell.check) {
            if (record.delivery.issueFrame < 0) {
                continue;
            }
            ++delivered;
            // In the frame workload a read issued in frame k reads what frame k - 1 rendered;
            // the read workload reads the one image rendered before its first frame.
            const int image =
                options.workload == Workload::frame ? record.delivery.issueFrame - 1 : 0;
            renderImage(target, image);
            StepTimes unused;
            direct->readBack(record.frame, record.delivery.shift, reference.data(), unused,
                             nullptr);
            if (digestOf(reference.data(), target.bytes) != record.digest) {
                failures[&cell] = "frame " + std::to_string(record.frame) +
                                  " delivered bytes that differ from the direct read of frame " +
                                  std::to_string(image) + "'s image, brightened by " +
                                  std::to_string(record.delivery.shift);
                break;
            }
        }
        if (delivered == 0 && failures.find(&cell) == failures.end()) {
            failures[&cell] =
                "no image delivered in " + std::to_string(CHECK_FRAMES) + " check frames";
        }
        direct->tearDown();
    }

    LabReport summarise(const Environment& environment) {
        LabReport report;
        report.settings = options;
        report.environment = environment;
        report.environment.preferredRead = preferredReadName(gl);
        report.checkFrames = CHECK_FRAMES;
        report.gpuTimedFrames =
            gl.timerQueriesLoaded() ? std::min(options.frames, GPU_TIMED_FRAMES) : 0;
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
            StrategyResult r;
            r.strategy = cell.strategy;
            r.size = cell.size;
            r.workload = options.workload;
            r.windowed = environment.windowed;
            r.supported = cell.missing.empty();
            r.missing = cell.missing;
            if (r.supported) {
                const Samples& s = cell.samples;
                std::vector<double> fps;
                for (const double ms : s.frameMs) {
                    fps.push_back(ms > 0.0 ? 1000.0 / ms : NOT_MEASURED);
                }
                r.fps = spreadOf(withoutGaps(fps));
                r.fpsInterval = medianInterval(withoutGaps(fps));
                r.readMs = spreadOf(s.readMs);
                r.waitMs = spreadOf(s.waitMs);
                r.filterMs = spreadOf(s.filterMs);
                r.bytesPerSecond = spreadOf(withoutGaps(s.bytesPerSecond));
                const std::vector<double> ages = withoutGaps(s.ages);
                r.ageMedian = spreadOf(ages).median;
                r.ageMax = 0;
                for (const double age : ages) {
                    r.ageMax = std::max(r.ageMax, static_cast<int>(age));
                }
                r.gpuTimed = !s.gpuMs.empty();
                r.gpuReadMs = spreadOf(s.gpuMs);
                for (const MemcpyFloor& floor : report.floors) {
                    if (floor.size == cell.size) {
                        r.memcpyFraction = r.bytesPerSecond.median / floor.bytesPerSecond;
                    }
                }
                const auto failure = failures.find(&cell);
                r.checkPassed = failure == failures.end();
                r.checkNote = r.checkPassed ? "" : failure->second;
            }
            report.results.push_back(r);
        }
        markWinners(report.results);
        return report;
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
    std::map<const Cell*, std::string> failures;
};

}  // namespace

void renderImage(const LabTarget& target, int frame) {
    renderScene(target.objects.framebuffer, target.size, target.size, 0.0f, 0.0f,
                static_cast<float>(frame) * DEGREES_PER_FRAME);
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
