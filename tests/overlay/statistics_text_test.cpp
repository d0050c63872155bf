// Proves the overlay lines and the rate line are the exact texts the user reads, with the
// number formats they must have, and that the rate line leaves its stream's format alone.

#include <iomanip>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "overlay/statistics_detail.h"

namespace {

struct OverlayCase {
    bool framebufferOn;
    bool packBufferOn;
    float readTime;
    float processTime;
    const char* fbo;
    const char* pbo;
    const char* read;
    const char* process;
};

TEST(OverlayLines, ExactTextsForTableOfValues) {
    const OverlayCase cases[] = {
        {true, true, 0.000123f, 0.4234f, "FBO: on", "PBO: on", "Read Time: 0.000123 ms",
         "Process Time: 0.423 ms"},
        {false, false, 12.5f, 0.0001f, "FBO: off", "PBO: off", "Read Time: 12.5 ms",
         "Process Time: 0.000 ms"},
        {true, false, 1234567.0f, 12.5f, "FBO: on", "PBO: off", "Read Time: 1.23457e+06 ms",
         "Process Time: 12.500 ms"},
        {false, true, 0.812345f, 1234567.0f, "FBO: off", "PBO: on", "Read Time: 0.812345 ms",
         "Process Time: 1234567.000 ms"},
        {false, false, 0.0f, 0.0f, "FBO: off", "PBO: off", "Read Time: 0 ms",
         "Process Time: 0.000 ms"},
    };
    for (const OverlayCase& c : cases) {
        SCOPED_TRACE(c.read);
        const auto lines = statistics::detail::buildOverlayLines(c.framebufferOn, c.packBufferOn,
                                                                 c.readTime, c.processTime);
        EXPECT_EQ(lines[0], c.fbo);
        EXPECT_EQ(lines[1], c.pbo);
        EXPECT_EQ(lines[2], c.read);
        EXPECT_EQ(lines[3], c.process);
        EXPECT_EQ(lines[4], "Press S key to save screenshot.");
        EXPECT_EQ(lines[5], "Press SPACE to toggle PBO.");
    }
}

// A stream buffer that counts flushes, so that "no flush" can be seen.
class CountingBuffer : public std::stringbuf {
  public:
    int syncs = 0;

  protected:
    int sync() override {
        ++syncs;
        return std::stringbuf::sync();
    }
};

TEST(TransferRateLine, ExactTextForFramesAndElapsedTime) {
    struct Case {
        int frames;
        double elapsed;
        const char* line;
    };
    const Case cases[] = {
        // Never-started timer on the first call: no frames over a very long time.
        {0, 3600.0, "Transfer Rate: 0.0 Mpixels/s. (0.0 FPS)\n"},
        // A steady 60 frames a second reports over the 59 frames before the reporting one.
        {59, 1.0, "Transfer Rate: 14.8 Mpixels/s. (59.0 FPS)\n"},
        {1000, 2.0, "Transfer Rate: 125.0 Mpixels/s. (500.0 FPS)\n"},
        {3, 1.5, "Transfer Rate: 0.5 Mpixels/s. (2.0 FPS)\n"},
        {7, 1.0001, "Transfer Rate: 1.7 Mpixels/s. (7.0 FPS)\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        statistics::detail::writeTransferRate(out, c.frames, c.elapsed);
        EXPECT_EQ(out.str(), c.line) << c.frames << " frames over " << c.elapsed << " s";
    }
}

TEST(TransferRateLine, EndsWithPlainNewlineWithoutFlush) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    statistics::detail::writeTransferRate(out, 59, 1.0);
    EXPECT_EQ(buffer.str(), "Transfer Rate: 14.8 Mpixels/s. (59.0 FPS)\n");
    EXPECT_EQ(buffer.syncs, 0);
}

TEST(TransferRateLine, PutsBackTheStreamsNotationAndPrecision) {
    struct Format {
        const char* name;
        std::ios_base::fmtflags notation;
        std::streamsize precision;
        const char* expected;  // 1234.5678 written after the rate line
    };
    const Format formats[] = {
        {"default", std::ios_base::fmtflags{}, 6, "1234.57"},
        {"scientific", std::ios_base::scientific, 3, "1.235e+03"},
        {"fixed", std::ios_base::fixed, 4, "1234.5678"},
        {"general, precision 9", std::ios_base::fmtflags{}, 9, "1234.5678"},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        std::ostringstream out;
        out.setf(f.notation, std::ios_base::floatfield);
        out.precision(f.precision);
        statistics::detail::writeTransferRate(out, 120, 2.0);
        EXPECT_EQ(out.precision(), f.precision);
        EXPECT_EQ(out.flags() & std::ios_base::floatfield, f.notation);
        out.str("");
        out << 1234.5678;
        EXPECT_EQ(out.str(), f.expected);
    }
}

}  // namespace
