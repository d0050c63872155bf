// The texts of the statistics overlay and of the rate line, built apart from the drawing, and
// the rate line's once-a-second pacing on a timer the caller gives, so that both can be checked
// without a context or the real clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace statistics::detail {

inline constexpr int OVERLAY_LINE_COUNT = 6;

struct TextPosition {
    int x;
    int y;
};

// Where each line starts, in pixels from the bottom-left of the right half. The font's lines
// are 13 pixels apart: the four status lines from the top down, the two help lines at the
// bottom.
inline constexpr TextPosition OVERLAY_LINE_POSITIONS[OVERLAY_LINE_COUNT] = {
    {1, 499}, {1, 486}, {1, 473}, {1, 460}, {1, 14}, {1, 1},
};

// Room for the longest line, "Process Time: " with the largest float in fixed notation
// (39 digits, the point, three decimals) and " ms", and its terminating NUL. A longer text is
// cut at the end of the line.
inline constexpr std::size_t OVERLAY_LINE_CAPACITY = 80;

// NUL-terminated lines in storage of their own: drawInfoOverlay formats into these every
// frame, so a frame allocates nothing.
using OverlayLines = std::array<std::array<char, OVERLAY_LINE_CAPACITY>, OVERLAY_LINE_COUNT>;

// The overlay lines, top to bottom, as drawInfoOverlay draws them. The read time is in the
// default (%g-like) format, the process time in fixed notation with three digits.
void formatOverlayLines(OverlayLines& lines, bool framebufferOn, bool packBufferOn, float readTime,
                        float processTime);

// The same lines as strings.
std::array<std::string, OVERLAY_LINE_COUNT> buildOverlayLines(bool framebufferOn, bool packBufferOn,
                                                              float readTime, float processTime);

// Writes "Transfer Rate: X Mpixels/s. (Y FPS)\n" for `frames` frames of 512x512 pixels over
// `elapsedSeconds`, with one digit after the point and no flush; the stream's notation and
// precision are what they were before.
void writeTransferRate(std::ostream& out, std::int32_t frames, double elapsedSeconds);

// The pacing of the rate line. printTransferRate keeps one with a Stopwatch as its timer; a
// test gives a timer it sets by hand. The timer needs elapsedSeconds() (seconds since its last
// start; a timer never started must read far above a second, as a Stopwatch does) and start().
class TransferRateLine {
  public:
    // Counts the frame; once the timer reads a second or more, writes the rate over the frames
    // counted (the reporting frame is not among them) and starts a new interval.
    template <typename Timer>
    void frame(std::ostream& out, Timer& timer) {
        const double elapsed = timer.elapsedSeconds();
        if (elapsed < 1.0) {
            ++framesSinceReport;
            return;
        }
        writeTransferRate(out, framesSinceReport, elapsed);
        framesSinceReport = 0;
        timer.start();
    }

    std::int32_t framesCounted() const { return framesSinceReport; }

  private:
    std::int32_t framesSinceReport = 0;
};

}  // namespace statistics::detail
