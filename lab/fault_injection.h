// A test-only seam: the faults the lab's check must catch, built into the strategies only where
// READBACK_LAB_FAULT_INJECTION is defined, which the fault tests' own build of the strategies
// does (tests/lab). readback-lab is built without it: no fault, no switch, no extra branch.
//     injectedFault = InjectedFault::ringIndexOffByOne;  ... runLab(...) ...
#pragma once

#ifndef READBACK_LAB_FAULT_INJECTION
#error "lab/fault_injection.h is for the fault tests' build of the strategies only"
#endif

enum class InjectedFault {
    none,
    mapJustRead,            // a pack-buffer ring maps the buffer it has just read into
    ringIndexOffByOne,      // a ring reads into the slot after the one it records the read in
    wrongAge,               // a ring says its image was read one frame later than it was
    skippedFenceWait,       // the persistent ring brightens its oldest region without its fence
    persistentBeforeFence,  // the persistent ring brightens the region it has just read into
    filterSkipped,          // one frame in a hundred is delivered without the filter
    readOneRowOff,          // the direct read starts one row up
    readWindow,             // after the tenth read, reads of the framebuffer read the window's
    deliverAfterUnmap,      // a ring brightens from its mapping after unmapping it
    persistentNotCoherent,  // the persistent ring maps without the coherent bit and no barrier
    fenceBeforeRead,        // the persistent ring fences each region before its read
    readerSkipsRenderWait,  // the reading thread reads without waiting for the render's fence
    mainSkipsReadWait,      // the main thread renders on without waiting for the reader's fence
    bothSkipWaits,          // both of the thread's waits skipped
    readerWritesShown,      // the reading thread fills the result the main thread copies from
    vulkanMissingBarrier,   // the Vulkan draw leaves its image to the copy with no dependency
    vulkanSlotOffByOne,     // a Vulkan ring copies into the slot after the one it records
    vulkanSkippedWait,      // a Vulkan ring maps its oldest slot without waiting on its value
    vulkanReadBeforeCopy,   // a Vulkan ring brightens its oldest slot before this frame's copy
    vulkanTransferNoWait,   // the second queue's copy does not wait on the draw's semaphore
};

// Not faults: what the fault build's Vulkan back end pretends of the device, so that the paths
// of devices this machine lacks still run. Read when a session is made and a row's condition
// asked, so a test sets them before its run.
struct VulkanStandIns {
    // The copying queue's timestampValidBits taken as 0: its timestamps are not real.
    bool noTimestamps = false;
    // The "second" queue is the graphics queue itself: the transfer row's copies go to it
    // from their own command pool, still waiting on the draw's semaphore.
    bool secondQueueIsFirst = false;
};
extern VulkanStandIns vulkanStandIns;

// Reads of the framebuffer before readWindow takes the window's instead.
inline constexpr int WINDOW_READ_AFTER = 10;

// The fault built in while the next strategies run; none by default.
extern InjectedFault injectedFault;

// The frames of filterSkipped: one in a hundred, with a shift that changes the image.
inline constexpr int FILTER_SKIP_PERIOD = 100;
inline constexpr int FILTER_SKIP_PHASE = 7;
