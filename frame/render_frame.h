// renderFrame: the display callback. One frame reads back the image the previous frame
// rendered (through a pack buffer or directly), brightens it, renders the mesh off-screen,
// shows the off-screen image on the left and the processed copy on the right, and swaps.
#pragma once

void renderFrame();
