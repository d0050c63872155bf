// The readback strategies of the lab's catalogue (lab/catalogue.h), each a way of bringing the
// image in an off-screen framebuffer to the CPU and brightening it with brightenPixels. A
// strategy makes its buffers in setUp, outside any measured frame; readBack then allocates
// nothing, and tearDown deletes what setUp made. One strategy at a time.
//     std::unique_ptr<ReadbackStrategy> s = makeStrategy("pbo-2", entryPoints);
//     s->setUp(target);  ...  Delivery d = s->readBack(frame, shift, host, times, timer);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "frame/offscreen.h"
#include "lab/lab_gl.h"
#include "lab/stages.h"

// The off-screen framebuffer being read, size x size RGBA8.
struct LabTarget {
    OffscreenObjects objects;
    int size = 0;
    std::size_t bytes = 0;
    // The frame workload: a strategy that draws its own image reads the previous frame's and
    // then draws all of it, as the frame's own drawing.
    bool frameWorkload = false;
};

// Which image the output holds after a readBack: the read issued in frame issueFrame, brightened
// by shift. issueFrame is -1 while no read has been delivered yet.
struct Delivery {
    int issueFrame = -1;
    int shift = 0;
};

// Brackets each read with two GL_TIMESTAMP queries (glQueryCounter) while a pair is chosen: the
// runner owns the query names and chooses a pair per timed frame; the strategy calls begin and
// end around its read call. The GPU's clock at the points the read starts and ends on its
// queue: their difference is the read's GPU time, and with the clock's offset they place it on
// the trace's GPU track. Does nothing without timer queries or between choices. A strategy that
// times its reads on a device of its own takes the timed frame's index instead.
class ReadTimer {
  public:
    explicit ReadTimer(const LabEntryPoints& entryPoints) : gl(entryPoints) {}
    void choose(std::uint32_t before, std::uint32_t after, int index) {
        first = before;
        second = after;
        timed = index;
    }
    void begin() const;
    void end() const;
    // Which of the GPU-timed frames this is, from 0; -1 outside them.
    int timedFrame() const { return timed; }

  private:
    const LabEntryPoints& gl;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    int timed = -1;
};

// A read timed on a strategy's own device: its time there, and its start and end placed on the
// CPU's counter (frame/stopwatch.h) for the trace.
struct DeviceRead {
    double ms = 0.0;
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

class ReadbackStrategy {
  public:
    virtual ~ReadbackStrategy() = default;
    virtual void setUp(const LabTarget& target) = 0;
    // Frame `frame` (1, 2, ...): reads the image now in the framebuffer, and leaves in output
    // (target.bytes) a brightened image, this frame's read or an earlier one.
    virtual Delivery readBack(int frame, int shift, std::uint8_t* output, StageTimes& times,
                              ReadTimer* timer) = 0;
    virtual void tearDown() = 0;
    // Whether the strategy draws its own image in readBack (a Vulkan one, on its own device),
    // so the read workload's GL stamp is not drawn for it.
    virtual bool drawsOwnImage() const { return false; }
    // For a strategy that times its reads on a device of its own (Vulkan) rather than through
    // GL's queries: after setUp, prepares that many GPU-timed frames to follow the measured ones
    // and says how many it times, 0 where the device's timestamps are not real. -1 for the
    // others, whose reads GL_TIMESTAMP queries time.
    virtual int timeReadsOnDevice(int frames) {
        (void)frames;
        return -1;
    }
    // The timed reads, in the order of their frames, once the last has run (waiting for them).
    virtual std::vector<DeviceRead> deviceReads() { return {}; }
    // The stages a thread of the strategy's own timed since the last call, up to into's size,
    // oldest first; how many. For the trace: called between frames, outside their clock.
    virtual std::size_t takeWorkerStages(std::span<StageSpan> into) {
        (void)into;
        return 0;
    }
};

// The filter over rows lying `pitch` bytes apart (a mapping that pads them): brightens `size`
// rows of size RGBA8 pixels from source into the packed output, row by row where they are
// padded, in one pass where they are packed.
void brightenRows(const std::uint8_t* source, std::size_t pitch, int size, int shift,
                  std::uint8_t* output);

// The strategy of that catalogue name; null for a name the catalogue does not have.
std::unique_ptr<ReadbackStrategy> makeStrategy(std::string_view name,
                                               const LabEntryPoints& entryPoints);
