// Proves the user interface of the running program with real X input (XTEST): the space bar's
// line and the overlay's "PBO: " line, the D key's fill, line and point drawing, left drags
// that rotate the scene while other buttons do not, escape ending the process with status 0,
// the rate line once a second, and where the overlay text stands.
#include <array>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include <X11/keysym.h>

#include "scene/mesh_data.h"
#include "tests/support/e2e_support.h"

using namespace readback::test;
using namespace std::chrono_literals;

namespace {

// X's button numbers.
constexpr unsigned int LEFT_BUTTON = 1;
constexpr unsigned int MIDDLE_BUTTON = 2;
constexpr unsigned int RIGHT_BUTTON = 3;

constexpr int PBO_LINE = 1;
constexpr int PIXEL_COUNT = HALF_WIDTH * 512;
// Point mode lights one pixel per distinct position of the mesh's vertices at most.
int distinctPositions() {
    std::set<std::array<float, 3>> positions;
    for (int i = 0; i < MESH_VERTEX_COUNT; ++i) {
        positions.insert({meshVertices[i * 3], meshVertices[i * 3 + 1], meshVertices[i * 3 + 2]});
    }
    return static_cast<int>(positions.size());
}

// "PBO: on" ends in its seventh glyph; "PBO: off" in its eighth, two equal glyphs of "f".
bool showsPboOn(const Capture& capture) {
    return overlayLineLength(capture, PBO_LINE) == 7;
}

bool showsPboOff(const Capture& capture) {
    return overlayLineLength(capture, PBO_LINE) == 8 &&
           whiteMask(capture, overlayCell(PBO_LINE, 6)) ==
               whiteMask(capture, overlayCell(PBO_LINE, 7));
}

// The lit (not black) pixels of the left half, the off-screen image.
struct LitMask {
    std::vector<bool> lit = std::vector<bool>(PIXEL_COUNT, false);
    int count = 0;

    explicit LitMask(const Capture& capture) {
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < HALF_WIDTH; ++x) {
                const auto p = capture.at(x, y);
                if (p.r != 0 || p.g != 0 || p.b != 0) {
                    lit[y * HALF_WIDTH + x] = true;
                    ++count;
                }
            }
        }
    }

    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < HALF_WIDTH && y < 512 && lit[y * HALF_WIDTH + x];
    }

    bool nearLit(int x, int y) const {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (at(x + dx, y + dy)) {
                    return true;
                }
            }
        }
        return false;
    }

    // Share of the lit pixels whose eight neighbours are all lit: near 1 for filled areas,
    // low for lines one pixel wide.
    double solidity() const {
        int solid = 0;
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < HALF_WIDTH; ++x) {
                bool all = at(x, y);
                for (int dy = -1; dy <= 1 && all; ++dy) {
                    for (int dx = -1; dx <= 1 && all; ++dx) {
                        all = at(x + dx, y + dy);
                    }
                }
                solid += all ? 1 : 0;
            }
        }
        return count == 0 ? 0.0 : static_cast<double>(solid) / count;
    }

    // Lit pixels of this mask with no lit pixel of `other` within one pixel.
    int outside(const LitMask& other) const {
        int stray = 0;
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < HALF_WIDTH; ++x) {
                stray += at(x, y) && !other.nearLit(x, y) ? 1 : 0;
            }
        }
        return stray;
    }

    // Pixels lit here and black in `other`.
    int notIn(const LitMask& other) const {
        int missing = 0;
        for (int i = 0; i < PIXEL_COUNT; ++i) {
            missing += lit[i] && !other.lit[i] ? 1 : 0;
        }
        return missing;
    }
};

// Lit pixels in the mesh's golden hue: the material and the white light give red over green
// over blue.
int goldenPixels(const Capture& capture) {
    return countPixels(capture, {0, 0, HALF_WIDTH, 512}, [](const Capture::Pixel& p) {
        return p.r >= p.g && p.g >= p.b && p.r >= p.b + 40;
    });
}

}  // namespace

TEST(Ui, SpaceTogglesTheReadbackPathAndTheOverlayLineFollows) {
    RunningProgram program;
    ASSERT_TRUE(program.waitUntilRunning());
    Capture on;
    ASSERT_TRUE(program.captureUntil(showsPboOn, &on))
        << "the overlay does not show \"PBO: on\" at start; " << keepForInspection(on, "start");

    program.x.pressKey(program.window, XK_space);
    ASSERT_TRUE(program.run->waitForOutput("PBO mode: off", 10s)) << program.run->stdoutText();
    Capture off;
    ASSERT_TRUE(program.captureUntil(showsPboOff, &off))
        << "the overlay does not follow to \"PBO: off\"; " << keepForInspection(off, "off");
    // Same place, same glyphs up to "PBO: o"; only the end of the line changed.
    for (int cell = 0; cell < 6; ++cell) {
        EXPECT_EQ(whiteMask(on, overlayCell(PBO_LINE, cell)),
                  whiteMask(off, overlayCell(PBO_LINE, cell)))
            << "glyph " << cell;
    }
    EXPECT_NE(whiteMask(on, overlayCell(PBO_LINE, 6)), whiteMask(off, overlayCell(PBO_LINE, 6)));

    program.x.pressKey(program.window, XK_space);
    ASSERT_TRUE(program.run->waitForOutput("PBO mode: on", 10s)) << program.run->stdoutText();
    Capture again;
    ASSERT_TRUE(program.captureUntil(showsPboOn, &again))
        << "the overlay does not return to \"PBO: on\"; " << keepForInspection(again, "on");
    EXPECT_EQ(whiteMask(on, overlayCell(PBO_LINE, 6)), whiteMask(again, overlayCell(PBO_LINE, 6)));

    // One line per press, nothing else said about it.
    EXPECT_EQ(linesStartingWith(program.run->stdoutText(), "PBO mode: "),
              (std::vector<std::string>{"PBO mode: off", "PBO mode: on"}));
}

TEST(Ui, DKeyCyclesFillLinesAndPointsAndBackToFill) {
    // A still pose, so that the three modes are compared on the same picture.
    RunningProgram program(frozenClockOptions());
    ASSERT_TRUE(program.waitUntilRunning());
    Capture fill, lines, points, fillAgain;
    ASSERT_TRUE(program.captureAfterFrames(&fill));
    program.x.pressKey(program.window, XK_d);
    ASSERT_TRUE(program.captureAfterFrames(&lines));
    program.x.pressKey(program.window, XK_d, /*shift=*/true);  // "D" acts like "d"
    ASSERT_TRUE(program.captureAfterFrames(&points));
    program.x.pressKey(program.window, XK_d);
    ASSERT_TRUE(program.captureAfterFrames(&fillAgain));

    // Back to fill with depth test and culling on: exactly the first picture, whatever it holds.
    EXPECT_EQ(leftHalfDifference(fill, fillAgain), 0)
        << keepForInspection(fill, "fill") << " " << keepForInspection(fillAgain, "fill-again");
    // The keys print nothing.
    EXPECT_EQ(splitLines(program.run->stdoutText()).size(), capabilityLines().size() + 9)
        << program.run->stdoutText();

    // The mode-dependent checks below need the mesh on screen.
    ASSERT_FALSE(leftHalfIsBlack(fill)) << keepForInspection(fill, "fill");

    const LitMask filled(fill), wire(lines), dots(points);
    // Only written when an expectation fails.
    const auto pictures = [&] {
        return keepForInspection(fill, "fill") + " " + keepForInspection(lines, "lines") + " " +
               keepForInspection(points, "points");
    };
    // Fill: a large solid golden area.
    EXPECT_GT(filled.count, PIXEL_COUNT / 20) << pictures();
    EXPECT_GT(filled.solidity(), 0.8) << pictures();
    EXPECT_GT(goldenPixels(fill), filled.count * 9 / 10) << pictures();

    // Lines: the same mesh's edges, with the black between them showing inside the outline.
    EXPECT_GT(wire.count, MESH_VERTEX_COUNT) << pictures();
    EXPECT_LT(wire.outside(filled), wire.count / 100) << pictures();
    EXPECT_GT(filled.notIn(wire), filled.count / 20) << pictures();
    EXPECT_LT(wire.solidity(), filled.solidity() * 0.75) << pictures();

    // Points: at most one pixel per vertex, on the same mesh, fewer than its edges. Without
    // depth test and culling the hidden vertices show too: most of the positions light a pixel
    // of their own, where the front half of them would with either on.
    EXPECT_GT(dots.count, distinctPositions() * 3 / 4) << pictures();
    EXPECT_LE(dots.count, MESH_VERTEX_COUNT) << pictures();
    EXPECT_LT(dots.count, wire.count) << pictures();
    EXPECT_LT(dots.outside(filled), dots.count / 100) << pictures();
    // Every vertex, the hidden ones included, ends edges of the wireframe: hidden edges show.
    EXPECT_LT(dots.outside(wire), dots.count / 100) << pictures();
}

TEST(Ui, LeftDragRotatesTheSceneAndOtherButtonsDoNot) {
    // With the animation stopped the off-screen image depends on the view angles alone, so a
    // picture can be compared with the one before a drag pixel for pixel.
    RunningProgram program(frozenClockOptions());
    ASSERT_TRUE(program.waitUntilRunning());
    Capture start;
    ASSERT_TRUE(program.captureAfterFrames(&start));

    struct Step {
        const char* what;
        unsigned int button;
        int fromX, fromY, toX, toY;
    };
    // Pointer positions in the window; every drag stays inside it.
    const auto dragAndCapture = [&](const Step& step, Capture* out) {
        program.x.drag(program.window, step.button, step.fromX, step.fromY, step.toX, step.toY, 6);
        return program.captureAfterFrames(out);
    };

    Capture turned, back, inTwo, fullTurn, vertical, other;
    ASSERT_TRUE(dragAndCapture({"right by 90", LEFT_BUTTON, 100, 256, 190, 256}, &turned));
    ASSERT_TRUE(dragAndCapture({"left by 90", LEFT_BUTTON, 400, 300, 310, 300}, &back));
    // The second drag starts where its button goes down, not where the first one ended.
    ASSERT_TRUE(dragAndCapture({"right by 30", LEFT_BUTTON, 50, 100, 80, 100}, &other));
    ASSERT_TRUE(dragAndCapture({"right by 60", LEFT_BUTTON, 600, 400, 660, 400}, &inTwo));
    ASSERT_TRUE(dragAndCapture({"left by 90", LEFT_BUTTON, 300, 200, 210, 200}, &other));
    ASSERT_TRUE(dragAndCapture({"right by 360", LEFT_BUTTON, 50, 256, 410, 256}, &fullTurn));
    ASSERT_TRUE(dragAndCapture({"left by 360", LEFT_BUTTON, 450, 256, 90, 256}, &other));
    Capture middle, right;
    ASSERT_TRUE(dragAndCapture({"middle right by 90", MIDDLE_BUTTON, 100, 256, 190, 256}, &middle));
    ASSERT_TRUE(dragAndCapture({"right down by 90", RIGHT_BUTTON, 300, 100, 300, 190}, &right));
    ASSERT_TRUE(dragAndCapture({"down by 90", LEFT_BUTTON, 256, 100, 256, 190}, &vertical));
    Capture end;
    ASSERT_TRUE(dragAndCapture({"up by 90", LEFT_BUTTON, 700, 300, 700, 210}, &end));
    ASSERT_TRUE(program.run->running());

    // Angles that return to where they were give exactly the first picture back; other buttons
    // change nothing.
    EXPECT_EQ(leftHalfDifference(start, back), 0) << keepForInspection(back, "back");
    EXPECT_EQ(leftHalfDifference(start, middle), 0) << keepForInspection(middle, "middle");
    EXPECT_EQ(leftHalfDifference(start, right), 0) << keepForInspection(right, "right");
    EXPECT_EQ(leftHalfDifference(start, end), 0) << keepForInspection(end, "end");
    // Two drags adding up to 90 pixels turn as far as one of 90.
    EXPECT_EQ(leftHalfDifference(turned, inTwo), 0) << keepForInspection(inTwo, "in-two");

    // A rotation can only show on the mesh.
    ASSERT_FALSE(leftHalfIsBlack(start)) << keepForInspection(start, "start");

    const int lit = LitMask(start).count;
    ASSERT_GT(lit, PIXEL_COUNT / 20) << keepForInspection(start, "start");
    const auto pictures = [&] {
        return keepForInspection(start, "start") + " " + keepForInspection(turned, "turned") + " " +
               keepForInspection(vertical, "vertical") + " " +
               keepForInspection(fullTurn, "full-turn");
    };
    // A quarter turn about either axis changes a large part of the picture, and the two turns
    // differ from each other.
    EXPECT_GT(leftHalfDifference(start, turned, 8), lit / 10) << pictures();
    EXPECT_GT(leftHalfDifference(start, vertical, 8), lit / 10) << pictures();
    EXPECT_GT(leftHalfDifference(turned, vertical, 8), lit / 10) << pictures();
    // 360 pixels are a whole turn: the same picture but for rounding at a few edge pixels.
    EXPECT_LT(leftHalfDifference(start, fullTurn, 8), lit / 200) << pictures();
}

TEST(Ui, EscapeEndsTheProcessWithStatusZeroWhileFramesRun) {
    RunningProgram program;
    ASSERT_TRUE(program.waitUntilRunning());
    ASSERT_TRUE(program.run->waitForOutput("Transfer Rate: ", 30s, 2));
    Capture shown;
    ASSERT_TRUE(program.captureAfterFrames(&shown)) << "frames are not running";

    program.x.pressKey(program.window, XK_Escape);
    const auto exit = program.run->waitExit(10s);
    ASSERT_TRUE(exit.has_value()) << "still running after escape";
    EXPECT_TRUE(exit->exited) << "signal " << exit->signal << "\n" << program.run->stderrText();
    EXPECT_EQ(exit->status, 0) << program.run->stderrText();
}

TEST(Ui, RateLinesArriveAboutOnceASecond) {
    RunningProgram program;
    ASSERT_TRUE(program.waitUntilRunning());
    // Arrival times of the second to fifth lines; the first came with the first frame.
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    for (int count = 2; count <= 5; ++count) {
        ASSERT_TRUE(program.run->waitForOutput("Transfer Rate: ", 10s, count))
            << program.run->stdoutText();
        arrivals.push_back(std::chrono::steady_clock::now());
    }
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        const double seconds = std::chrono::duration<double>(arrivals[i] - arrivals[i - 1]).count();
        // At least a second, plus the frame that notices it and the reader's delay.
        EXPECT_GT(seconds, 0.9) << "between lines " << i + 1 << " and " << i + 2;
        EXPECT_LT(seconds, 2.0) << "between lines " << i + 1 << " and " << i + 2;
    }

    const auto lines = linesStartingWith(program.run->stdoutText(), "Transfer Rate: ");
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Transfer Rate: 0.0 Mpixels/s. (0.0 FPS)");
    const std::regex format(
        R"(Transfer Rate: ([0-9]+\.[0-9]) Mpixels/s\. \(([0-9]+\.[0-9]) FPS\))");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(lines[i], parts, format)) << lines[i];
        const double mpixels = std::stod(parts[1]);
        const double fps = std::stod(parts[2]);
        EXPECT_GT(fps, 0.0) << lines[i];
        // 512 x 512 pixels a frame are a quarter of a mega (2^20) pixels.
        EXPECT_NEAR(mpixels, fps / 4, 0.1) << lines[i];
    }
}

TEST(Ui, OverlayTextStandsInTheLeftCornersOfTheRightHalf) {
    RunningProgram program;
    ASSERT_TRUE(program.waitUntilRunning());

    // Lengths of the fixed lines; the two times vary but need at least "Read Time: 0 ms" and
    // "Process Time: 0.000 ms".
    struct Expected {
        int line;
        int minimum, maximum;
    };
    const Expected lengths[] = {
        {0, 7, 7},    // FBO: on
        {1, 7, 7},    // PBO: on
        {2, 15, 25},  // Read Time: <up to 11 characters> ms
        {3, 22, 30},  // Process Time: <fixed, 3 decimals> ms
        {4, 31, 31},  // Press S key to save screenshot.
        {5, 26, 26},  // Press SPACE to toggle PBO.
    };
    // The text's corners hold nothing else; the right half's other corners and the left half's
    // hold no white at all (a brightened background stays below 200, a rare pose of the mesh
    // may not, hence a few captures are allowed).
    const Box emptyCorners[] = {
        {HALF_WIDTH + 272, 0, 240, 60},
        {HALF_WIDTH + 272, 452, 240, 60},
        {0, 0, 272, 60},
        {0, 452, 272, 60},
    };
    std::string findings;
    const auto laidOut = [&](const Capture& capture) {
        findings.clear();
        for (const auto& expected : lengths) {
            const int length = overlayLineLength(capture, expected.line);
            if (length < expected.minimum || length > expected.maximum) {
                findings += "line " + std::to_string(expected.line + 1) + " is " +
                            std::to_string(length) + " glyphs long; ";
            }
            if (countWhite(capture, overlayCell(expected.line, 0)) == 0) {
                findings += "line " + std::to_string(expected.line + 1) + " has no first glyph; ";
            }
        }
        for (const auto& box : emptyCorners) {
            if (const int white = countWhite(capture, box); white > 0) {
                findings += std::to_string(white) + " white pixels at x " + std::to_string(box.x) +
                            ", y " + std::to_string(box.y) + "; ";
            }
        }
        // The glyphs start at x = 1 of the right half: its first column stays clear of them.
        if (countWhite(capture, {HALF_WIDTH, 0, 1, 60}) +
                countWhite(capture, {HALF_WIDTH, 452, 1, 60}) >
            0) {
            findings += "white in the right half's first column; ";
        }
        return findings.empty();
    };
    Capture capture;
    EXPECT_TRUE(program.captureUntil(laidOut, &capture))
        << findings << keepForInspection(capture, "overlay");
}
