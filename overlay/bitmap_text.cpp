#include "overlay/bitmap_text.h"

#include <GL/freeglut.h>

#include "glext/gl_api.h"

namespace {

// The caller's colour has to be in place before the raster position is set: the raster
// position takes over the current colour, and the glyphs are drawn in it.
void beginText(const float* color) {
    // Colour tracking rewrites the material when the colour is set, so the lighting group is
    // saved along with the current group (colour and raster position).
    glPushAttrib(GL_LIGHTING_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor4fv(color);
}

void drawGlyphs(const char* text, void* font) {
    // Each glyph moves the raster position right by its advance. Bytes above 127 arrive as
    // negative codes, which the toolkit ignores.
    for (const char* c = text; *c != '\0'; ++c) {
        glutBitmapCharacter(font, *c);
    }
}

void endText() {
    // Texturing is not in the pushed groups; the program runs with it enabled.
    glEnable(GL_TEXTURE_2D);
    glPopAttrib();
}

}  // namespace

void drawText2D(const char* text, int x, int y, const float* color, void* font) {
    beginText(color);
    glRasterPos2i(x, y);
    drawGlyphs(text, font);
    endText();
}

void drawText3D(const char* text, const float* position, const float* color, void* font) {
    beginText(color);
    glRasterPos3fv(position);
    drawGlyphs(text, font);
    endText();
}
