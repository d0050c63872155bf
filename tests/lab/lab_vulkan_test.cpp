// The lab's Vulkan rows under the Khronos validation layer with synchronisation validation, in
// this process on the test display's GL and the loader's first Vulkan device (lavapipe here):
// every row passes its check in both workloads at every size from 256 to 2048 with no message
// from the layer (a few frames each: the size sets every copy's extent and every buffer's,
// where a wrong region or a hazard at one size alone would show), each planted
// fault (lab/fault_injection.h, built into this test's own copy of the strategies and of the
// back end) fails its row, by the layer or by the check as its case says, and a device the
// loader does not have leaves the Vulkan rows unsupported by name while the GL rows run. Also
// the device's times of the copies, and the copies on a second queue: lavapipe has one queue,
// so its code runs through the stand-in that makes the graphics queue the "second" one.
// The Windows build runs under Wine, whose vulkan-1.dll hands the instance to the host's loader
// with none of the layers: the layer, a Linux library, is never seen there, so that build asks
// for none and runs the faults that the check alone catches.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "frame/gl_state.h"
#include "frame/stopwatch.h"
#include "glext/extension_registry.h"
#include "lab/catalogue.h"
#include "lab/fault_injection.h"
#include "lab/lab_gl.h"
#include "lab/runner.h"
#include "lab/vulkan/vulkan_lab.h"
#include "tests/support/gl_test_context.h"

namespace {

// Every Vulkan row of the catalogue.
std::vector<std::string> vulkanRows() {
    std::vector<std::string> names;
    for (const StrategyInfo& info : strategyCatalogue()) {
        if (info.api == VULKAN_API) {
            names.emplace_back(info.name);
        }
    }
    return names;
}

// A run's sizes, its measured frames and its warm-up frames.
struct Sweep {
    std::vector<int> sizes = {256};
    int frames = 6;
    int warmup = 2;
};

class LabVulkan : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
#ifndef _WIN32
        // Read by the loader and the layer when the instance is made. Synchronisation
        // validation, and its check of each submission against the ones before it on the
        // queue: without that, this layer sees hazards inside one command buffer only, and the
        // lab's draw and copy are submitted apart.
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
        setenv("VK_LAYER_ENABLES",
               "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT:"
               "VALIDATION_CHECK_ENABLE_SYNCHRONIZATION_VALIDATION_QUEUE_SUBMIT",
               1);
#endif
        readback::test::ensureGlContext();
        initGlState();
        registry = &ExtensionRegistry::instance();
        entryPoints = loadLabEntryPoints(*registry);
        opened = new VulkanOpened(openVulkan(0));
        entryPoints.vulkan = opened->backEnd.get();
        entryPoints.vulkanMissing = opened->missing;
        vulkanStandIns = withOneQueue();
    }
    static void TearDownTestSuite() {
        delete opened;
        opened = nullptr;
        vulkanStandIns = {};
    }
    void SetUp() override {
        ASSERT_NE(entryPoints.vulkan, nullptr) << "no Vulkan back end: " << opened->missing;
#ifndef _WIN32
        ASSERT_TRUE(entryPoints.vulkan->validated())
            << "the validation layer is not installed (vulkan-validationlayers)";
#endif
    }
    void TearDown() override {
        injectedFault = InjectedFault::none;
        vulkanStandIns = withOneQueue();
    }
    // The stand-ins every test runs with unless it says otherwise: the transfer row on the one
    // queue lavapipe has.
    static VulkanStandIns withOneQueue() {
        VulkanStandIns standIns;
        standIns.secondQueueIsFirst = true;
        return standIns;
    }

    static LabReport runAll(const std::vector<std::string>& strategies, Workload workload,
                            const LabEntryPoints& gl, Sweep run = {}) {
        LabOptions options;
        options.strategies = strategies;
        options.sizes = std::move(run.sizes);
        options.workload = workload;
        options.frames = run.frames;
        options.warmup = run.warmup;
        options.repeats = 1;
        return runLab(options, Environment{}, *registry, gl, nullptr);
    }

    static const ExtensionRegistry* registry;
    static LabEntryPoints entryPoints;
    static VulkanOpened* opened;
};

const ExtensionRegistry* LabVulkan::registry = nullptr;
LabEntryPoints LabVulkan::entryPoints;
VulkanOpened* LabVulkan::opened = nullptr;

TEST_F(LabVulkan, EveryRowPassesInBothWorkloadsAtEverySizeWithNoMessageFromTheLayer) {
    const std::vector<std::string> rows = vulkanRows();
    ASSERT_GE(rows.size(), 4u);
    // The larger sizes with the fewest frames that still take the deepest ring round once
    // (each costs far more a frame, and the layer's tracking with it).
    const Sweep runs[] = {{{256}, 6, 2}, {{512, 1024, 2048}, 3, 1}};
    for (const auto& [run, workload] :
         {std::pair{runs[0], Workload::read}, std::pair{runs[0], Workload::frame},
          std::pair{runs[1], Workload::read}, std::pair{runs[1], Workload::frame}}) {
        const LabReport report = runAll(rows, workload, entryPoints, run);
        ASSERT_EQ(report.results.size(), rows.size() * run.sizes.size());
        for (const StrategyResult& result : report.results) {
            SCOPED_TRACE(result.strategy + " at " + std::to_string(result.size) + " in the " +
                         std::string(workloadName(workload)) + " workload");
            EXPECT_EQ(result.api, "vulkan");
            // Uncached memory where the device has a second kind (lavapipe has one). The
            // transfer row on the graphics queue, through the stand-in, under the layer like the
            // rest.
            if (!result.supported && result.strategy == "vk-uncached") {
                EXPECT_EQ(result.missing,
                          entryPoints.vulkan->memoryMissing(VulkanMemory::uncached));
                continue;
            }
            ASSERT_TRUE(result.supported) << result.missing;
            EXPECT_TRUE(result.checkPassed) << result.checkNote;
            EXPECT_GT(result.fpsMean, 0.0);
        }
    }
}

// What reports a planted fault: the validation layer (the note leads with its message) or the
// lab's own check (a wrong image, and no message).
enum class CaughtBy { layer, check };

struct VulkanFaultCase {
    const char* name;
    InjectedFault fault;
    const char* strategy;
    CaughtBy caughtBy;
    const char* message;  // what the layer names it by, when the layer catches it
};

const VulkanFaultCase FAULTS[] = {
    // The copy reads the image with no dependency on the draw that wrote it: a hazard the
    // synchronisation validation names, whatever the images happen to hold.
    {"MissingBarrier", InjectedFault::vulkanMissingBarrier, "vk-copy", CaughtBy::layer,
     "SYNC-HAZARD-READ-AFTER-WRITE"},
    {"MissingBarrierRing", InjectedFault::vulkanMissingBarrier, "vk-ring-3", CaughtBy::layer,
     "SYNC-HAZARD-READ-AFTER-WRITE"},
    {"MissingBarrierLinear", InjectedFault::vulkanMissingBarrier, "vk-linear", CaughtBy::layer,
     "SYNC-HAZARD-READ-AFTER-WRITE"},
    // Each copy lands in the slot the ring maps next, so the oldest slot holds a newer image
    // (or the one before): the stamp says which. Host reads of mapped memory are outside what
    // the layer tracks.
    {"SlotReusedEarly", InjectedFault::vulkanSlotOffByOne, "vk-ring-2", CaughtBy::check, ""},
    // With no host wait on the slot's value the layer cannot know its copy finished, so the
    // slot's copy submitted again is a command buffer still pending, whatever the timing: lavapipe
    // may well have finished the copy, so the image alone would catch it only by chance.
    {"SkippedWaitCopy", InjectedFault::vulkanSkippedWait, "vk-copy", CaughtBy::layer,
     "VUID-vkQueueSubmit2-commandBuffer-03875"},
    {"SkippedWaitRing", InjectedFault::vulkanSkippedWait, "vk-ring-2", CaughtBy::layer,
     "VUID-vkQueueSubmit2-commandBuffer-03875"},
    // The single buffer brightened before this frame's copy into it: the previous frame's
    // image, delivered as this one's. The waits are all there, so the layer has nothing to say.
    {"ReadBeforeCopy", InjectedFault::vulkanReadBeforeCopy, "vk-copy", CaughtBy::check, ""},
    // The second queue's copy submitted without waiting on the draw's semaphore: nothing
    // orders the copy's read after the draw's writes (its barrier leaves that to the
    // semaphore), even on the one queue of the stand-in. The layer's first word on it is the
    // semaphore signalled again with no wait on it between; its hazard report follows.
    {"TransferWithoutTheDrawsSemaphore", InjectedFault::vulkanTransferNoWait, "vk-transfer",
     CaughtBy::layer, "QueueForwardProgress"},
};

class LabVulkanFault : public LabVulkan, public ::testing::WithParamInterface<VulkanFaultCase> {};

TEST_P(LabVulkanFault, FailsItsRowAndTheNoteSaysWhatCaughtIt) {
    const VulkanFaultCase& c = GetParam();
    if (c.caughtBy == CaughtBy::layer && !entryPoints.vulkan->validated()) {
        GTEST_SKIP() << "only the validation layer catches this fault, and it is not loaded";
    }
    injectedFault = c.fault;
    for (const Workload workload : {Workload::read, Workload::frame}) {
        SCOPED_TRACE(std::string(workloadName(workload)) + " workload");
        const StrategyResult result = runAll({c.strategy}, workload, entryPoints).results.at(0);
        ASSERT_TRUE(result.supported) << result.missing;
        EXPECT_FALSE(result.checkPassed) << c.strategy << " with the fault passed";
        const bool byLayer = result.checkNote.rfind("Vulkan validation: ", 0) == 0;
        EXPECT_EQ(byLayer, c.caughtBy == CaughtBy::layer) << result.checkNote;
        if (c.caughtBy == CaughtBy::layer) {
            EXPECT_NE(result.checkNote.find(c.message), std::string::npos)
                << "expected the layer's " << c.message << ": " << result.checkNote;
        }
    }
    // The fault taken out, the same row passes: the failure was the fault's.
    injectedFault = InjectedFault::none;
    const StrategyResult clean = runAll({c.strategy}, Workload::read, entryPoints).results.at(0);
    EXPECT_TRUE(clean.checkPassed) << clean.checkNote;
}

INSTANTIATE_TEST_SUITE_P(Lab, LabVulkanFault, ::testing::ValuesIn(FAULTS),
                         [](const auto& named) { return std::string(named.param.name); });

// The device's timestamps around the copy, in the frames after the measured ones: present and
// positive. Where the copying queue's timestamps are not real, the time is not measured, never
// 0.
TEST_F(LabVulkan, ARowsGpuReadTimeIsTheDevicesOrNotMeasuredWhereItsQueueHasNoTimestamps) {
    for (const bool timestamps : {true, false}) {
        SCOPED_TRACE(timestamps ? "with timestamps" : "with no timestamps");
        vulkanStandIns.noTimestamps = !timestamps;
        const LabReport report =
            runAll({"vk-copy", "vk-ring-2", "vk-transfer"}, Workload::read, entryPoints);
        EXPECT_EQ(report.gpuTimedFrames > 0, timestamps || entryPoints.readsGpuTimed());
        for (const StrategyResult& result : report.results) {
            SCOPED_TRACE(result.strategy);
            ASSERT_TRUE(result.supported && result.checkPassed) << result.checkNote;
            EXPECT_EQ(result.gpuTimed, timestamps);
            if (!timestamps) {
                continue;
            }
            EXPECT_GT(result.gpuReadMs.p5, 0.0);
            EXPECT_LE(result.gpuReadMs.p5, result.gpuReadMs.median);
        }
    }
}

// On the trace's GPU track, each timed copy shorter than its own frame and placed inside it on
// the CPU's clock: vk-copy submits the copy and waits for it inside the frame, and the two
// clocks are set side by side.
TEST_F(LabVulkan, TheTracePlacesEachTimedCopyInsideItsFrame) {
    LabOptions options;
    options.strategies = {"vk-copy"};
    options.sizes = {256};
    options.workload = Workload::read;
    options.frames = 4;
    options.warmup = 1;
    options.repeats = 1;
    options.tracePath = "unused.json";
    const LabReport report = runLab(options, Environment{}, *registry, entryPoints, nullptr);
    const std::vector<TraceGpuRead>& reads = report.trace.gpuReads();
    ASSERT_EQ(reads.size(), 4u);
    for (const TraceGpuRead& read : reads) {
        SCOPED_TRACE("frame " + std::to_string(read.frame));
        const auto frame = std::find_if(report.trace.frames().begin(), report.trace.frames().end(),
                                        [&](const TraceFrame& f) { return f.frame == read.frame; });
        ASSERT_NE(frame, report.trace.frames().end());
        EXPECT_EQ(frame->kind, TraceFrame::gpuTimed);
        EXPECT_LT(read.begin, read.end);
        EXPECT_LT(read.end - read.begin, frame->end - frame->begin);
        // The clocks' placement is good to half the bracket around the device's clock reading
        // (a submission and a wait, well under a millisecond here but stretched on a loaded
        // machine); a clock misread is off by far more than this.
        const std::int64_t slack = counterFrequency() / 200;
        EXPECT_GE(read.begin, frame->begin - slack);
        EXPECT_LE(read.end, frame->end + slack);
    }
}

// Where the device has no second queue the transfer row says so by name (lavapipe has one queue
// family with one queue), and its copies stay off the graphics queue.
TEST_F(LabVulkan, TheTransferRowIsUnsupportedByNameWithNoSecondQueue) {
    vulkanStandIns.secondQueueIsFirst = false;
    const std::string missing = entryPoints.vulkan->memoryMissing(VulkanMemory::transferQueue);
    if (missing.empty()) {
        GTEST_SKIP() << "this device has a second queue";
    }
    EXPECT_EQ(missing.rfind("a second Vulkan queue (device 0 has ", 0), 0u) << missing;
    const StrategyResult result =
        runAll({"vk-transfer"}, Workload::read, entryPoints).results.at(0);
    EXPECT_FALSE(result.supported);
    EXPECT_EQ(result.missing, missing);
}

TEST_F(LabVulkan, ADeviceTheLoaderLacksLeavesTheVulkanRowsUnsupportedByNameAndGlRuns) {
    const VulkanOpened absent = openVulkan(MAX_VULKAN_DEVICE);
    ASSERT_EQ(absent.backEnd, nullptr);
    EXPECT_EQ(absent.missing.rfind(
                  "Vulkan device " + std::to_string(MAX_VULKAN_DEVICE) + " (the loader lists ", 0),
              0u)
        << absent.missing;
    EXPECT_FALSE(absent.devices.empty());
    LabEntryPoints withoutVulkan = entryPoints;
    withoutVulkan.vulkan = nullptr;
    withoutVulkan.vulkanMissing = absent.missing;
    const LabReport report = runAll({"direct", "vk-copy"}, Workload::read, withoutVulkan);
    ASSERT_EQ(report.results.size(), 2u);
    EXPECT_EQ(report.results[0].api, "gl");
    EXPECT_TRUE(report.results[0].supported && report.results[0].checkPassed)
        << report.results[0].checkNote;
    EXPECT_FALSE(report.results[1].supported);
    EXPECT_EQ(report.results[1].missing, absent.missing);
}

}  // namespace
