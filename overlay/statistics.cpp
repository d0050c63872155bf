#include "overlay/statistics.h"

#include <iomanip>
#include <iostream>
#include <ostream>
#include <streambuf>

#include <GL/freeglut.h>

#include "app/state.h"
#include "frame/stopwatch.h"
#include "glext/gl_api.h"
#include "overlay/bitmap_text.h"
#include "overlay/statistics_detail.h"

void* const overlayFont = GLUT_BITMAP_8_BY_13;

namespace {

constexpr double PIXELS_PER_FRAME = static_cast<double>(IMAGE_WIDTH) * IMAGE_HEIGHT;
constexpr double PIXELS_PER_MEGAPIXEL = 1048576.0;

const char* onOff(bool on) {
    return on ? "on" : "off";
}

// A stream buffer over one overlay line's own storage: writing past the end fails, which
// leaves the line cut rather than grown, and nothing is allocated.
class LineBuffer : public std::streambuf {
  public:
    void aimAt(std::array<char, statistics::detail::OVERLAY_LINE_CAPACITY>& line) {
        setp(line.data(), line.data() + line.size() - 1);  // one place kept for the NUL
    }
    void endLine() { *pptr() = '\0'; }
};

}  // namespace

namespace statistics::detail {

void formatOverlayLines(OverlayLines& lines, bool framebufferOn, bool packBufferOn, float readTime,
                        float processTime) {
    // One stream for all lines: a format set for one line holds for the lines after it.
    LineBuffer buffer;
    std::ostream stream(&buffer);
    const auto line = [&](std::size_t index) -> std::ostream& {
        stream.clear();  // a line cut short leaves the stream failed
        buffer.aimAt(lines[index]);
        return stream;
    };
    line(0) << "FBO: " << onOff(framebufferOn);
    buffer.endLine();
    line(1) << "PBO: " << onOff(packBufferOn);
    buffer.endLine();
    line(2) << "Read Time: " << static_cast<double>(readTime) << " ms";
    buffer.endLine();
    stream << std::fixed << std::setprecision(3);
    line(3) << "Process Time: " << static_cast<double>(processTime) << " ms";
    buffer.endLine();
    line(4) << "Press S key to save screenshot.";
    buffer.endLine();
    line(5) << "Press SPACE to toggle PBO.";
    buffer.endLine();
}

std::array<std::string, OVERLAY_LINE_COUNT> buildOverlayLines(bool framebufferOn, bool packBufferOn,
                                                              float readTime, float processTime) {
    OverlayLines text;
    formatOverlayLines(text, framebufferOn, packBufferOn, readTime, processTime);
    std::array<std::string, OVERLAY_LINE_COUNT> lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i] = text[i].data();
    }
    return lines;
}

void writeTransferRate(std::ostream& out, std::int32_t frames, double elapsedSeconds) {
    const std::ios_base::fmtflags notation = out.flags() & std::ios_base::floatfield;
    const std::streamsize precision = out.precision();
    const double framesPerSecond = static_cast<double>(frames) / elapsedSeconds;
    out << std::fixed << std::setprecision(1)
        << "Transfer Rate: " << framesPerSecond * PIXELS_PER_FRAME * (1.0 / PIXELS_PER_MEGAPIXEL)
        << " Mpixels/s. (" << framesPerSecond << " FPS)\n";
    out.setf(notation, std::ios_base::floatfield);
    out.precision(precision);
}

}  // namespace statistics::detail

void drawInfoOverlay() {
    const float overlayColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The frame leaves the modelview matrix current; making sure of it keeps the pushes and
    // pops below on the same two stacks whatever the caller left.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0, IMAGE_WIDTH, 0, IMAGE_HEIGHT);  // one unit per pixel of the right half

    statistics::detail::OverlayLines lines;
    statistics::detail::formatOverlayLines(lines, framebufferUsable, packBufferMode, readMillis,
                                           processMillis);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        drawText2D(lines[i].data(), statistics::detail::OVERLAY_LINE_POSITIONS[i].x,
                   statistics::detail::OVERLAY_LINE_POSITIONS[i].y, overlayColor, overlayFont);
    }

    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void printTransferRate() {
    // Made on the first call and never started, so the first call measures from count 0 and
    // reports at once; destroyed at exit like any function-local static.
    static Stopwatch rateTimer;
    static statistics::detail::TransferRateLine rateLine;
    rateLine.frame(std::cout, rateTimer);
}
