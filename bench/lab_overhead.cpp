// readback-lab-overhead: how much the lab's own work adds to what it measures. In one process
// and one context it alternates blocks of a bare loop (the read workload's stamp, glReadPixels
// into client memory, then brightenPixels in place, each frame timed from before the stamp to
// after the filter with a Stopwatch, samples kept in a reserved vector) with blocks of
// readback-lab's own run of the `direct` strategy in the `read` workload at the same size
// (lab/runner.h), so that a busy machine hits both alike. Prints each block's median frame
// rate, the median over the blocks and their ratio, and, beside them, the bare filter's median
// time against a memcpy of the same bytes between two buffers allocated like the output.
//     readback-lab-overhead [blocks] [frames]      (defaults 9 and 400, size 512)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <GL/freeglut.h>

#include "app/state.h"
#include "frame/brighten.h"
#include "frame/gl_state.h"
#include "frame/offscreen.h"
#include "frame/stopwatch.h"
#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "lab/lab_gl.h"
#include "lab/runner.h"
#include "lab/stats.h"

namespace {

constexpr int SIZE = IMAGE_WIDTH;
constexpr int WARMUP = 20;

struct BareFigures {
    double fps;
    double filterMs;
};

BareFigures bareBlock(const LabTarget& target, int frames, std::vector<std::uint8_t>& host) {
    std::vector<double> frameMs;
    std::vector<double> filterMs;
    frameMs.reserve(static_cast<std::size_t>(frames));
    filterMs.reserve(static_cast<std::size_t>(frames));
    Stopwatch frameWatch;
    Stopwatch filterWatch;
    for (int frame = 1; frame <= WARMUP + frames; ++frame) {
        frameWatch.start();
        // The lab's clock takes in the read workload's drawing too.
        stampImage(target, frame);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.objects.framebuffer);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, host.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        filterWatch.start();
        brightenPixels(host.data(), SIZE, SIZE, frame % 200, host.data());
        const double filter = filterWatch.elapsedMillis();
        const double total = frameWatch.elapsedMillis();
        if (frame > WARMUP) {
            frameMs.push_back(total);
            filterMs.push_back(filter);
        }
    }
    std::vector<double> fps;
    for (const double ms : frameMs) {
        fps.push_back(1000.0 / ms);
    }
    return {spreadOf(fps).median, spreadOf(filterMs).median};
}

}  // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int frames = argc > 2 ? std::max(10, std::atoi(argv[2])) : 400;
    int glutArgc = 1;
    glutInit(&glutArgc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    glutCreateWindow("readback-lab-overhead");
    glutDisplayFunc([] {});
    glutMainLoopEvent();
    initGlState();
    const ExtensionRegistry& registry = ExtensionRegistry::instance();
    if (!registry.isSupported("GL_ARB_framebuffer_object")) {
        std::printf("readback-lab-overhead needs framebuffer objects\n");
        return 1;
    }
    const LabEntryPoints entryPoints = loadLabEntryPoints(registry);

    LabTarget target;
    target.size = SIZE;
    target.bytes = static_cast<std::size_t>(SIZE) * SIZE * 4;
    target.objects = createOffscreenObjects(SIZE, SIZE);
    std::vector<std::uint8_t> host(target.bytes, 255);
    renderImage(target, 0);

    LabOptions options;
    options.strategies = {"direct"};
    options.sizes = {SIZE};
    options.workload = Workload::read;
    options.frames = frames;
    options.warmup = WARMUP;
    options.repeats = 1;

    std::printf(
        "readback-lab-overhead: read workload, %dx%d, direct; %d blocks of %d frames each,"
        " bare loop and lab alternating\n",
        SIZE, SIZE, blocks, frames);
    std::printf("block  bare FPS   lab FPS  lab/bare\n");
    std::vector<double> bare;
    std::vector<double> lab;
    std::vector<double> filter;
    for (int block = 0; block < blocks; ++block) {
        const BareFigures b = bareBlock(target, frames, host);
        const LabReport report = runLab(options, Environment{}, registry, entryPoints, {});
        const double labFps = report.results.front().fps.median;
        bare.push_back(b.fps);
        filter.push_back(b.filterMs);
        lab.push_back(labFps);
        std::printf("%5d  %8.1f  %8.1f  %8.3f\n", block + 1, b.fps, labFps, labFps / b.fps);
        std::fflush(stdout);
    }
    std::vector<double> ratios;
    for (std::size_t i = 0; i < bare.size(); ++i) {
        ratios.push_back(lab[i] / bare[i]);
    }
    const Spread ratio = spreadOf(ratios);
    const double bareMedian = spreadOf(bare).median;
    const double labMedian = spreadOf(lab).median;
    std::printf(
        "median over the blocks: bare %.1f FPS, lab %.1f FPS; lab/bare %.3f "
        "(p5 %.3f, p95 %.3f of the per-block ratios)\n",
        bareMedian, labMedian, labMedian / bareMedian, ratio.p5, ratio.p95);
    std::vector<double> copies;
    measureMemcpy(target.bytes, frames, copies);
    const double copy = spreadOf(copies).median;
    std::printf(
        "filter %.4f ms against memcpy %.4f ms of the same %zu bytes: %.2f of memory "
        "speed\n",
        spreadOf(filter).median, copy, target.bytes, copy / spreadOf(filter).median);

    destroyOffscreenObjects(target.objects);
    return 0;
}
