#include "overlay/statistics.h"

#include "app/state.h"
#include "frame/stopwatch.h"
#include "glext/gl_api.h"
#include "overlay/bitmap_text.h"
#include "overlay/statistics_detail.h"

#include <GL/freeglut.h>

#include <iomanip>
#include <iostream>
#include <sstream>

void* const overlayFont = GLUT_BITMAP_8_BY_13;

namespace {

struct TextPosition {
    int x;
    int y;
};

// The font's lines are 13 pixels apart: four status lines from the top (512 - 13 = 499) down,
// two help lines at the bottom.
constexpr TextPosition LINE_POSITIONS[overlay::OVERLAY_LINE_COUNT] = {
    {1, 499}, {1, 486}, {1, 473}, {1, 460}, {1, 14}, {1, 1},
};

constexpr double PIXELS_PER_FRAME = static_cast<double>(IMAGE_WIDTH) * IMAGE_HEIGHT;  // 262144
constexpr double PIXELS_PER_MEGAPIXEL = 1048576.0;

std::int32_t framesSinceReport = 0;

const char* onOff(bool on) {
    return on ? "on" : "off";
}

std::string takeText(std::ostringstream& stream) {
    std::string text = stream.str();
    stream.str(std::string());
    return text;
}

}  // namespace

namespace overlay {

std::array<std::string, OVERLAY_LINE_COUNT> buildOverlayLines(bool framebufferOn, bool packBufferOn,
                                                              float readTime, float processTime) {
    // One stream for all lines: a format set for one line holds for the lines after it.
    std::ostringstream stream;
    std::array<std::string, OVERLAY_LINE_COUNT> lines;
    stream << "FBO: " << onOff(framebufferOn);
    lines[0] = takeText(stream);
    stream << "PBO: " << onOff(packBufferOn);
    lines[1] = takeText(stream);
    stream << "Read Time: " << static_cast<double>(readTime) << " ms";
    lines[2] = takeText(stream);
    stream << std::fixed << std::setprecision(3);
    stream << "Process Time: " << static_cast<double>(processTime) << " ms";
    lines[3] = takeText(stream);
    stream << "Press S key to save screenshot.";
    lines[4] = takeText(stream);
    stream << "Press SPACE to toggle PBO.";
    lines[5] = takeText(stream);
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

}  // namespace overlay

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

    const auto lines =
        overlay::buildOverlayLines(framebufferUsable, packBufferMode, readMillis, processMillis);
    for (int i = 0; i < overlay::OVERLAY_LINE_COUNT; ++i) {
        drawText2D(lines[i].c_str(), LINE_POSITIONS[i].x, LINE_POSITIONS[i].y, overlayColor,
                   overlayFont);
    }

    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void printTransferRate() {
    // Made on the first call and never started, so the first call measures from count 0 and
    // reports at once; destroyed at exit like any function-local static.
    static Stopwatch rateTimer;
    const double elapsed = rateTimer.elapsedSeconds();
    if (elapsed < 1.0) {
        ++framesSinceReport;
        return;
    }
    // The reporting frame itself is not counted.
    overlay::writeTransferRate(std::cout, framesSinceReport, elapsed);
    framesSinceReport = 0;
    rateTimer.start();
}
