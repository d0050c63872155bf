// Proves that the lab's check cannot be fooled: the strategies are built with one fault each
// (lab/fault_injection.h, a seam of this test's own build only), and each fault makes the
// check of its strategy fail, in both workloads where it can show, while the same strategies
// without a fault pass. A fault that needs a read still unfinished when the CPU looks can only
// show on a driver whose reads run behind the CPU (zink); on one that finishes a read inside
// the call (llvmpipe) that test is skipped and says so.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/gl_state.h"
#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "lab/fault_injection.h"
#include "lab/lab_gl.h"
#include "lab/runner.h"
#include "tests/support/gl_test_context.h"

namespace {

struct FaultCase {
    const char* name;
    InjectedFault fault;
    const char* strategy;
    // Whether the fault shows only where reads finish after the call that queued them.
    bool needsUnfinishedReads;
    // Whether it shows in the frame workload too, not only in the read workload.
    bool inFrameWorkload;
};

const FaultCase FAULTS[] = {
    {"MapJustRead", InjectedFault::mapJustRead, "pbo-3", false, true},
    {"RingIndexOffByOne", InjectedFault::ringIndexOffByOne, "pbo-3", false, true},
    {"WrongAge", InjectedFault::wrongAge, "pbo-2", false, true},
    // In the frame workload the two frames between a read and its use, each with its render
    // and its swap, have always finished the read, even on zink: the fault is real but
    // harmless there. The read workload issues reads as fast as it can, and shows it.
    {"SkippedFenceWait", InjectedFault::skippedFenceWait, "persistent", true, false},
    {"PersistentBeforeFence", InjectedFault::persistentBeforeFence, "persistent", true, true},
    {"FilterSkipped", InjectedFault::filterSkipped, "pbo-2", false, true},
    {"ReadOneRowOff", InjectedFault::readOneRowOff, "direct", false, true},
};

class LabFaults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        readback::test::ensureGlContext();
        initGlState();
        registry = &ExtensionRegistry::instance();
        entryPoints = loadLabEntryPoints(*registry);
    }

    void TearDown() override { injectedFault = InjectedFault::none; }

    static StrategyResult run(const std::string& strategy, Workload workload) {
        LabOptions options;
        options.strategies = {strategy};
        options.sizes = {256};
        options.workload = workload;
        // Past frame 7, the frame whose filter the one-in-a-hundred fault skips.
        options.frames = 24;
        options.warmup = 2;
        options.repeats = 1;
        const LabReport report = runLab(options, Environment{}, *registry, entryPoints, nullptr);
        return report.results.at(0);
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

class LabFault : public LabFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(LabFault, FailsTheCheck) {
    const FaultCase& c = GetParam();
    if (c.needsUnfinishedReads && !readsRunBehindTheCpu()) {
        GTEST_SKIP() << "this driver finishes a read into a pack buffer inside glReadPixels: "
                        "the fault cannot show on it (it does on zink)";
    }
    injectedFault = c.fault;
    for (const Workload workload : {Workload::frame, Workload::read}) {
        if (workload == Workload::frame && !c.inFrameWorkload) {
            continue;
        }
        const StrategyResult result = run(c.strategy, workload);
        ASSERT_TRUE(result.supported) << c.strategy << ": " << result.missing;
        EXPECT_FALSE(result.checkPassed) << c.strategy << " with the fault passed its check in the "
                                         << workloadName(workload) << " workload";
        EXPECT_FALSE(result.winner);
        EXPECT_FALSE(result.checkNote.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Lab, LabFault, ::testing::ValuesIn(FAULTS),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
