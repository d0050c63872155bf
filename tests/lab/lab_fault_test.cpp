// Proves that the lab's check cannot be fooled: the strategies are built with one fault each
// (lab/fault_injection.h, a seam of this test's own build only), and each fault makes the
// check of its strategy fail, in both workloads where it can show, while the same strategies
// without a fault pass. Through the late driver (lab/hostile/) every fault fails on any driver,
// and every strategy without a fault still passes. Without it, a fault that needs a read still
// unfinished when the CPU looks can only show on a driver whose reads run behind the CPU
// (zink); on one that finishes a read inside the call (llvmpipe) that test is skipped and says
// so, and the faults that only the late driver shows are not run without it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/gl_state.h"
#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "glext/platform.h"
#include "lab/catalogue.h"
#include "lab/fault_injection.h"
#include "lab/lab_gl.h"
#include "lab/late_driver.h"
#include "lab/runner.h"
#include "tests/support/gl_test_context.h"

namespace {

// Where a fault shows without the late driver.
enum class Plain {
    everywhere,           // a fault of the strategy's logic: on every driver
    whereReadsRunBehind,  // only where a read finishes after the call that queued it (zink)
    byChance,             // only when the driver's timing happens to expose it: not run plain
};

struct FaultCase {
    const char* name;
    InjectedFault fault;
    const char* strategy;
    Plain plain;
    // Whether it shows without the layer in the frame workload too, not only in the read
    // workload. Through the layer every fault shows in both.
    bool plainInFrameWorkload;
    int size = 256;
};

const FaultCase FAULTS[] = {
    {"MapJustRead", InjectedFault::mapJustRead, "pbo-3", Plain::everywhere, true},
    {"RingIndexOffByOne", InjectedFault::ringIndexOffByOne, "pbo-3", Plain::everywhere, true},
    {"WrongAge", InjectedFault::wrongAge, "pbo-2", Plain::everywhere, true},
    // In the frame workload the two frames between a read and its use, each with its render
    // and its swap, have always finished the read, even on zink: the fault is real but
    // harmless there. The read workload issues reads as fast as it can, and shows it.
    {"SkippedFenceWait", InjectedFault::skippedFenceWait, "persistent", Plain::whereReadsRunBehind,
     false},
    {"PersistentBeforeFence", InjectedFault::persistentBeforeFence, "persistent",
     Plain::whereReadsRunBehind, true},
    {"FilterSkipped", InjectedFault::filterSkipped, "pbo-2", Plain::everywhere, true},
    {"ReadOneRowOff", InjectedFault::readOneRowOff, "direct", Plain::everywhere, true},
    // At 512 the window's left half used to be a copy of the image, pixel for pixel: the
    // window now shows its negative, so the wrong framebuffer fails there too, layer or not.
    {"ReadWindowDirect", InjectedFault::readWindow, "direct", Plain::everywhere, true, 512},
    {"ReadWindowRing", InjectedFault::readWindow, "pbo-2", Plain::everywhere, true, 512},
    {"ReadWindowPersistent", InjectedFault::readWindow, "persistent", Plain::everywhere, true, 512},
    {"DeliverAfterUnmapRing", InjectedFault::deliverAfterUnmap, "pbo-2", Plain::byChance, true},
    {"DeliverAfterUnmapFenced", InjectedFault::deliverAfterUnmap, "pbo-fence", Plain::byChance,
     true},
    {"DeliverAfterUnmapRanged", InjectedFault::deliverAfterUnmap, "ranged-fence", Plain::byChance,
     true},
    {"DeliverAfterUnmapCopy", InjectedFault::deliverAfterUnmap, "pbo-copy", Plain::byChance, true},
    {"PersistentNotCoherent", InjectedFault::persistentNotCoherent, "persistent", Plain::byChance,
     true},
    {"FenceBeforeRead", InjectedFault::fenceBeforeRead, "persistent", Plain::byChance, true},
    {"ReaderSkipsRenderWait", InjectedFault::readerSkipsRenderWait, "thread", Plain::byChance,
     true},
    {"MainSkipsReadWait", InjectedFault::mainSkipsReadWait, "thread", Plain::byChance, true},
    {"BothSkipWaits", InjectedFault::bothSkipWaits, "thread", Plain::byChance, true},
    // Not here: readerWritesShown, a race of two threads on the lab's own memory, outside
    // OpenGL, which the layer cannot see; it shows as the threads' timing has it (doc/lab.md).
};

class LabFaults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Before the display is opened, so that the thread strategy can run here too.
        glext::prepareForReadbackThreads();
        readback::test::ensureGlContext();
        initGlState();
        registry = &ExtensionRegistry::instance();
        entryPoints = loadLabEntryPoints(*registry);
    }

    void TearDown() override {
        injectedFault = InjectedFault::none;
        removeLateDriver(lateEntryPoints, entryPoints);
    }

    // Past frame 7, the frame whose filter the one-in-a-hundred fault skips. Without the layer,
    // enough frames for a driver's timing to show what it can; through it a fault shows at once.
    static constexpr int FRAMES = 24;
    static constexpr int LATE_FRAMES = 12;

    static LabReport runAll(const std::vector<std::string>& strategies, Workload workload,
                            const LabEntryPoints& gl, int size = 256, int frames = FRAMES) {
        LabOptions options;
        options.strategies = strategies;
        options.sizes = {size};
        options.workload = workload;
        options.frames = frames;
        options.warmup = 2;
        options.repeats = 1;
        return runLab(options, Environment{}, *registry, gl, nullptr);
    }

    static StrategyResult run(const std::string& strategy, Workload workload, int size = 256) {
        return runAll({strategy}, workload, entryPoints, size).results.at(0);
    }

    // The late driver, installed for this test only (TearDown takes it out), afresh: nothing
    // it learned of an earlier run carries over.
    void installLate() {
        removeLateDriver(lateEntryPoints, entryPoints);
        lateEntryPoints = entryPoints;
        installLateDriver(lateEntryPoints);
    }

    // Whether a read into a pack buffer can still be running when glReadPixels returns:
    // asked of the driver with a fence polled at once, without a flush.
    static bool readsRunBehindTheCpu() {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, 512 * 512 * 4, nullptr, GL_STREAM_READ);
        bool behind = false;
        for (int attempt = 0; attempt < 5 && !behind; ++attempt) {
            glReadPixels(0, 0, 512, 512, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            behind = glClientWaitSync(fence, 0, 0) == GL_TIMEOUT_EXPIRED;
            glDeleteSync(fence);
            glFinish();
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glDeleteBuffers(1, &buffer);
        return behind;
    }

    static const ExtensionRegistry* registry;
    static LabEntryPoints entryPoints;
    LabEntryPoints lateEntryPoints;
};

const ExtensionRegistry* LabFaults::registry = nullptr;
LabEntryPoints LabFaults::entryPoints;

TEST_F(LabFaults, WithoutAFaultTheStrategiesPassInBothWorkloads) {
    for (const Workload workload : {Workload::frame, Workload::read}) {
        for (const char* strategy : {"direct", "pbo-2", "pbo-3", "persistent"}) {
            const StrategyResult result = run(strategy, workload);
            ASSERT_TRUE(result.supported) << strategy << ": " << result.missing;
            EXPECT_TRUE(result.checkPassed) << strategy << " in the " << workloadName(workload)
                                            << " workload: " << result.checkNote;
        }
    }
}

TEST_F(LabFaults, WithoutAFaultEveryStrategyPassesThroughTheLateDriver) {
    std::vector<std::string> all;
    for (const StrategyInfo& info : strategyCatalogue()) {
        all.emplace_back(info.name);
    }
    installLate();
    for (const Workload workload : {Workload::frame, Workload::read}) {
        for (const StrategyResult& result :
             runAll(all, workload, lateEntryPoints, 256, LATE_FRAMES).results) {
            if (result.supported) {
                EXPECT_TRUE(result.checkPassed)
                    << result.strategy << " in the " << workloadName(workload)
                    << " workload: " << result.checkNote;
            }
        }
    }
}

class LabFault : public LabFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(LabFault, FailsTheCheck) {
    const FaultCase& c = GetParam();
    if (c.plain == Plain::whereReadsRunBehind && !readsRunBehindTheCpu()) {
        GTEST_SKIP() << "this driver finishes a read into a pack buffer inside glReadPixels: "
                        "the fault cannot show on it (it does on zink)";
    }
    injectedFault = c.fault;
    for (const Workload workload : {Workload::frame, Workload::read}) {
        if (workload == Workload::frame && !c.plainInFrameWorkload) {
            continue;
        }
        const StrategyResult result = run(c.strategy, workload, c.size);
        ASSERT_TRUE(result.supported) << c.strategy << ": " << result.missing;
        EXPECT_FALSE(result.checkPassed) << c.strategy << " with the fault passed its check in the "
                                         << workloadName(workload) << " workload";
        EXPECT_FALSE(result.winner);
        EXPECT_FALSE(result.checkNote.empty());
    }
}

// The list is walked in one process: through the layer the outcome does not hang on timing,
// and every run is as telling beside the others as alone.
TEST_F(LabFaults, EveryFaultFailsTheCheckThroughTheLateDriver) {
    for (const FaultCase& c : FAULTS) {
        installLate();
        injectedFault = c.fault;
        for (const Workload workload : {Workload::frame, Workload::read}) {
            const StrategyResult result =
                runAll({c.strategy}, workload, lateEntryPoints, c.size, LATE_FRAMES).results.at(0);
            ASSERT_TRUE(result.supported) << c.strategy << ": " << result.missing;
            EXPECT_FALSE(result.checkPassed) << c.name << ": " << c.strategy << " passed its check "
                                             << "in the " << workloadName(workload) << " workload";
            EXPECT_FALSE(result.checkNote.empty()) << c.name;
        }
    }
}

// The faults a driver shows without the layer, one test each.
std::vector<FaultCase> plainFaults() {
    std::vector<FaultCase> shown;
    for (const FaultCase& c : FAULTS) {
        if (c.plain != Plain::byChance) {
            shown.push_back(c);
        }
    }
    return shown;
}

INSTANTIATE_TEST_SUITE_P(Lab, LabFault, ::testing::ValuesIn(plainFaults()),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
