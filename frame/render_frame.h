// renderFrame: the display callback. One frame reads back the image the previous frame
// rendered (through a pack buffer or directly), brightens it, renders the mesh off-screen,
// shows the off-screen image on the left and the processed copy on the right, and swaps.
#pragma once

#include <cstdint>

void renderFrame();

// The off-screen pass alone, at any size: into framebuffer `target`, a width x height viewport
// cleared black (alpha 1) with its depth, a 60 degree perspective, the view turned by the drag
// angles and the mesh by the animation angle (degrees) about its middle. The framebuffer
// binding is 0 afterwards; the matrices are left as the pass set them. The lab renders with it.
void renderScene(std::uint32_t target, int width, int height, float viewX, float viewY,
                 float animationAngle);
