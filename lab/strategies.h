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

#include "frame/offscreen.h"
#include "lab/lab_gl.h"
#include "lab/stages.h"

// The off-screen framebuffer being read, size x size RGBA8.
struct LabTarget {
    OffscreenObjects objects;
    int size = 0;
    std::size_t bytes = 0;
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
// the trace's GPU track. Does nothing without timer queries or between choices.
class ReadTimer {
  public:
    explicit ReadTimer(const LabEntryPoints& entryPoints) : gl(entryPoints) {}
    void choose(std::uint32_t before, std::uint32_t after) {
        first = before;
        second = after;
    }
    void begin() const;
    void end() const;

  private:
    const LabEntryPoints& gl;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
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
    // The stages a thread of the strategy's own timed since the last call, up to into's size,
    // oldest first; how many. For the trace: called between frames, outside their clock.
    virtual std::size_t takeWorkerStages(std::span<StageSpan> into) {
        (void)into;
        return 0;
    }
};

// The strategy of that catalogue name; null for a name the catalogue does not have.
std::unique_ptr<ReadbackStrategy> makeStrategy(std::string_view name,
                                               const LabEntryPoints& entryPoints);
