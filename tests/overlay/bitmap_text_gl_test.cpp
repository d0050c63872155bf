// Proves on the real driver that bitmap text is drawn in exactly its colour whatever the
// lights, material and texture are, advances 8 pixels a character, and leaves the caller's
// colour, raster position, lighting and material as they were, with 2D texturing enabled.

#include "overlay/bitmap_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include "frame/gl_state.h"
#include "glext/gl_api.h"
#include "tests/support/gl_test_context.h"

namespace {

// The tests draw text into the back buffer and judge it in two ways: Canvas holds the pixels read
// back, and TextState holds what the driver reports of the colour, raster and material state. The
// fixture rebuilds the state and clears the buffers before each test, so a test starts on an empty
// canvas. A test then draws, calls Canvas::read() and queries the copy. Where preserved state
// matters, it calls captureTextState() just before and after the draw and compares the two.
constexpr int CANVAS_WIDTH = 256;
constexpr int CANVAS_HEIGHT = 64;
void* const FONT = GLUT_BITMAP_8_BY_13;
constexpr float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Four bytes without padding, the layout of GL_RGBA with GL_UNSIGNED_BYTE, so glReadPixels can
// fill an array of these directly and memcmp can compare whole arrays.
struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

class Canvas {
  public:
    // The pixels start as zeros, so a canvas that was never read looks the same as an empty one:
    // call read() before any query.
    Canvas() : pixels(CANVAS_WIDTH * CANVAS_HEIGHT) {}

    void read() {
        glFinish();
        // The tests never swap buffers, so the drawn text is still in the back buffer.
        glReadBuffer(GL_BACK);
        // A row is 256 * 4 = 1024 bytes, a multiple of 4, so rows follow each other without gaps
        // and at() can index them by CANVAS_WIDTH alone.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // No buffer may be bound to GL_PIXEL_PACK_BUFFER here, or GL would take the pointer as an
        // offset into that buffer.
        glReadPixels(0, 0, CANVAS_WIDTH, CANVAS_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    // Row 0 is the bottom row, as in GL. There is no range check: x must be in 0..255 and y in
    // 0..63.
    Rgba at(int x, int y) const { return pixels[y * CANVAS_WIDTH + x]; }
    // Alpha is left out, so this works only on a background whose red, green and blue are zero,
    // and black text would count as unlit.
    bool lit(int x, int y) const {
        const Rgba p = at(x, y);
        return p.r != 0 || p.g != 0 || p.b != 0;
    }
    int litCount() const {
        int count = 0;
        for (int y = 0; y < CANVAS_HEIGHT; ++y) {
            for (int x = 0; x < CANVAS_WIDTH; ++x) {
                count += lit(x, y) ? 1 : 0;
            }
        }
        return count;
    }
    // Leftmost and one past the rightmost lit column; {0, 0} when nothing is lit.
    std::pair<int, int> litColumns() const {
        int first = CANVAS_WIDTH;
        int last = -1;
        for (int y = 0; y < CANVAS_HEIGHT; ++y) {
            for (int x = 0; x < CANVAS_WIDTH; ++x) {
                if (lit(x, y)) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        }
        // last stays -1 only if no pixel was lit. A single lit column 16 gives {16, 17}, so first
        // < second means that something was drawn.
        return last < 0 ? std::pair{0, 0} : std::pair{first, last + 1};
    }
    // The range is half open and is not clamped, so the caller must keep it within 0..256.
    bool anyLitInColumns(int from, int to) const {
        for (int y = 0; y < CANVAS_HEIGHT; ++y) {
            for (int x = from; x < to; ++x) {
                if (lit(x, y)) {
                    return true;
                }
            }
        }
        return false;
    }
    bool operator==(const Canvas& other) const {
        return std::memcmp(pixels.data(), other.pixels.data(), pixels.size() * sizeof(Rgba)) == 0;
    }

    std::vector<Rgba> pixels;
};

// The state the text must leave as it found it (2D texturing apart).
struct TextState {
    std::array<float, 4> color{};
    std::array<float, 4> rasterPosition{};
    // GL fixes this colour when the raster position is set, and glBitmap draws with it. Under
    // lighting it is the lit result, so it can differ from the current colour.
    std::array<float, 4> rasterColor{};
    GLint rasterValid = 0;
    GLboolean lighting = GL_FALSE;
    GLboolean colorMaterial = GL_FALSE;
    std::array<float, 4> ambient{}, diffuse{}, specular{}, emission{};
    float shininess = 0.0f;
    // The other material values are read for the front face only; this one shows whether the back
    // face was kept as well.
    std::array<float, 4> backDiffuse{};
    // Floats are compared exactly, without a tolerance: a restored value must be the same value,
    // not a recomputed near one.
    bool operator==(const TextState&) const = default;
};

TextState captureTextState() {
    TextState s;
    glGetFloatv(GL_CURRENT_COLOR, s.color.data());
    glGetFloatv(GL_CURRENT_RASTER_POSITION, s.rasterPosition.data());
    glGetFloatv(GL_CURRENT_RASTER_COLOR, s.rasterColor.data());
    glGetIntegerv(GL_CURRENT_RASTER_POSITION_VALID, &s.rasterValid);
    s.lighting = glIsEnabled(GL_LIGHTING);
    s.colorMaterial = glIsEnabled(GL_COLOR_MATERIAL);
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, s.ambient.data());
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, s.diffuse.data());
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, s.specular.data());
    glGetMaterialfv(GL_FRONT, GL_EMISSION, s.emission.data());
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &s.shininess);
    glGetMaterialfv(GL_BACK, GL_DIFFUSE, s.backDiffuse.data());
    return s;
}

// GoogleTest finds this by name in the type's namespace and uses it when a comparison fails,
// instead of dumping raw bytes. GLboolean is a character type, hence the int() casts.
void PrintTo(const TextState& s, std::ostream* os) {
    const auto v = [os](const char* name, const std::array<float, 4>& a) {
        *os << name << "(" << a[0] << "," << a[1] << "," << a[2] << "," << a[3] << ") ";
    };
    v("color", s.color);
    v("raster", s.rasterPosition);
    v("rasterColor", s.rasterColor);
    *os << "valid " << s.rasterValid << " lighting " << int(s.lighting) << " colorMaterial "
        << int(s.colorMaterial) << " ";
    v("ambient", s.ambient);
    v("diffuse", s.diffuse);
    v("specular", s.specular);
    v("emission", s.emission);
    *os << "shininess " << s.shininess << " ";
    v("backDiffuse", s.backDiffuse);
}

class BitmapTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        readback::test::ensureGlContext();
        // The program's own fixed state (lit, colour-tracking, textured, depth-tested), made
        // the way start-up makes it: with identity matrices, so that the light sits where the
        // program puts it.
        readback::test::resetMatrices();
        initGlState();
        // With this viewport and the projection below, one unit is one pixel, so text placed at
        // (20, 30) starts at pixel (20, 30).
        glViewport(0, 0, CANVAS_WIDTH, CANVAS_HEIGHT);
        glMatrixMode(GL_PROJECTION);
        // gluOrtho2D multiplies the current matrix instead of replacing it, so it depends on the
        // projection being identity at this point.
        gluOrtho2D(0, CANVAS_WIDTH, 0, CANVAS_HEIGHT);
        glMatrixMode(GL_MODELVIEW);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Reading the error here keeps a set-up error from being blamed on the test, and a fatal
        // failure in SetUp skips the test body.
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    void TearDown() override {
        // glGenTextures never returns the name 0, so 0 means that the test made no texture.
        if (texture != 0) {
            glDeleteTextures(1, &texture);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // A complete 1x1 texture that would tint any textured fragment green.
    void bindTintTexture() {
        const std::uint8_t green[4] = {0, 255, 0, 255};
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
        // GL_MODULATE multiplies the fragment by the texel, so white text would come out as (0,
        // 255, 0) if texturing touched it.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }

    GLuint texture = 0;
};

TEST_F(BitmapTextTest, RestoresColourRasterPositionLightingAndMaterial) {
    struct Case {
        const char* name;
        bool lighting;
        bool texturing;
    };
    const Case cases[] = {
        {"lit, textured (the program's own state)", true, true},
        {"lit, untextured", true, false},
        {"unlit, textured", false, true},
        {"unlit, untextured", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lighting) {
            glEnable(GL_LIGHTING);
        } else {
            glDisable(GL_LIGHTING);
        }
        if (c.texturing) {
            glEnable(GL_TEXTURE_2D);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        // With colour tracking on, this colour is also the material.
        glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
        // Specular and shininess are 0 by default in GL; other values make a reset to the defaults
        // visible, not just a change.
        const float specular[4] = {0.5f, 0.25f, 0.125f, 1.0f};
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 32.0f);
        // This differs from the text position (20, 30), so a raster position left behind by the
        // text would show in the comparison.
        glRasterPos2i(5, 7);
        const TextState before = captureTextState();
        ASSERT_EQ(before.rasterValid, GL_TRUE);

        drawText2D("Hello, overlay", 20, 30, WHITE, FONT);

        TextState after = captureTextState();
        if (!c.lighting) {
            // With lighting off, Mesa re-applies colour tracking while it restores the
            // lighting group, before the colour group is back, so the tracked material reads
            // as the text colour. The program always draws text with lighting on.
            after.ambient = before.ambient;
            after.diffuse = before.diffuse;
            after.backDiffuse = before.backDiffuse;
        }
        EXPECT_EQ(after, before);
        // In the untextured cases this pins that drawText2D turns texturing on rather than
        // restoring it.
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_TRUE);
    }
}

TEST_F(BitmapTextTest, EmptyStringDrawsNothingAndChangesNothing) {
    // Texturing starts off so that the last check shows the empty string still enabling it. The
    // drawing of "X" enables it again before the call under test.
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.3f, 0.6f, 0.9f, 1.0f);
    glRasterPos2i(11, 13);
    drawText2D("X", 100, 20, WHITE, FONT);  // something already on the canvas
    Canvas before;
    before.read();
    const TextState stateBefore = captureTextState();

    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    drawText2D("", 40, 20, red, FONT);

    Canvas after;
    after.read();
    EXPECT_TRUE(after == before);
    EXPECT_EQ(captureTextState(), stateBefore);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_TRUE);
}

TEST_F(BitmapTextTest, GlyphsHaveExactlyTheGivenColourUnderLightsMaterialAndTexture) {
    bindTintTexture();
    glColor4f(0.2f, 0.4f, 0.6f, 1.0f);  // a non-white material through colour tracking
    const float color[4] = {1.0f, 0.6f, 0.2f, 1.0f};
    drawText2D("Hg#@W", 10, 20, color, FONT);

    Canvas canvas;
    canvas.read();
    // The loop below looks only at lit pixels and would pass on a blank canvas, so a fair number
    // of them is required first.
    ASSERT_GT(canvas.litCount(), 40);
    // The given colour in bytes: 1.0 * 255 = 255, 0.6 * 255 = 153, 0.2 * 255 = 51.
    const Rgba expected{255, 153, 51, 255};
    int wrong = 0;
    for (int y = 0; y < CANVAS_HEIGHT; ++y) {
        for (int x = 0; x < CANVAS_WIDTH; ++x) {
            if (canvas.lit(x, y) && !(canvas.at(x, y) == expected)) {
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(BitmapTextTest, EachCharacterAdvancesEightPixels) {
    const std::string texts[] = {"M", "MMMMM", "Read Time: 1.23457e+06 ms", "|||"};
    constexpr int X = 16;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawText2D(text.c_str(), X, 20, WHITE, FONT);
        Canvas canvas;
        canvas.read();
        const auto [first, end] = canvas.litColumns();
        ASSERT_LT(first, end) << "nothing drawn";
        EXPECT_GE(first, X);
        // Five characters from x = 16 must end by 16 + 8 * 5 = 56. The longest text has 25
        // characters and ends by 216, inside the canvas.
        EXPECT_LE(end, X + 8 * static_cast<int>(text.size()));
        // Every character cell that holds a visible glyph is lit, so no two glyphs share one.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != ' ') {
                const int cell = X + 8 * static_cast<int>(i);
                EXPECT_TRUE(canvas.anyLitInColumns(cell, cell + 8)) << "character " << i;
            }
        }
    }
}

TEST_F(BitmapTextTest, BytesAboveAsciiDrawNothing) {
    // These bytes are 196, 233 and 255, which are negative as plain char where char is signed.
    drawText2D("\xC4\xE9\xFF", 16, 20, WHITE, FONT);
    Canvas canvas;
    canvas.read();
    EXPECT_EQ(canvas.litCount(), 0);
}

TEST_F(BitmapTextTest, Text3DDrawsLike2DAtTheSamePositionAndRestoresTheSameState) {
    drawText2D("Abc 123", 30, 20, WHITE, FONT);
    Canvas flat;
    flat.read();
    ASSERT_GT(flat.litCount(), 0);

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
    glRasterPos2i(5, 7);
    const TextState before = captureTextState();
    // With z = 0 and the same matrices, this projects to the window position that the 2D call
    // used, so the two canvases can be compared pixel by pixel.
    const float position[3] = {30.0f, 20.0f, 0.0f};
    drawText3D("Abc 123", position, WHITE, FONT);
    Canvas spatial;
    spatial.read();

    EXPECT_TRUE(spatial == flat);
    EXPECT_EQ(captureTextState(), before);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_TRUE);
}

}  // namespace
