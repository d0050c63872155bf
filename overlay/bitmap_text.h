// Bitmap text: one line of text in one of the window toolkit's bitmap fonts, drawn unlit and
// untextured in an exact colour at a raster position of the current matrices.
// Leaves the caller's lighting, material, colour and raster position as it found them; 2D
// texturing is not in the saved state and always ends enabled, as the rest of the program
// expects. No wrapping, no line breaks, no argument checks; bytes above 127 draw nothing.
// Needs a current context and an initialised toolkit.
//   const float white[4] = {1, 1, 1, 1};
//   drawText2D("Hello", 1, 499, white, GLUT_BITMAP_8_BY_13);
#pragma once

// text: NUL-terminated; color: four floats (RGBA, 0..1); font: a toolkit bitmap-font handle.
void drawText2D(const char* text, int x, int y, const float* color, void* font);

// As drawText2D, with the raster position given by three floats.
void drawText3D(const char* text, const float* position, const float* color, void* font);
