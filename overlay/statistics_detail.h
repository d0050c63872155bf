// The texts of the statistics overlay and of the rate line, built apart from the drawing and
// the once-a-second pacing so that they can be checked without a context or a clock.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace overlay {

inline constexpr int OVERLAY_LINE_COUNT = 6;

// The overlay lines, top to bottom, as drawInfoOverlay draws them. The read time is in the
// default (%g-like) format, the process time in fixed notation with three digits.
std::array<std::string, OVERLAY_LINE_COUNT> buildOverlayLines(bool framebufferOn, bool packBufferOn,
                                                              float readTime, float processTime);

// Writes "Transfer Rate: X Mpixels/s. (Y FPS)\n" for `frames` frames of 512x512 pixels over
// `elapsedSeconds`, with one digit after the point and no flush; the stream's notation and
// precision are what they were before.
void writeTransferRate(std::ostream& out, std::int32_t frames, double elapsedSeconds);

}  // namespace overlay
