// Statistics overlay: the six lines of white text drawn over the processed image in the right
// half of the window (framebuffer and pack-buffer use, read and process times, key help), and
// the transfer-rate line printed on standard output about once a second.
// Both are called by the frame, in this order, after the processed image is drawn:
//   drawInfoOverlay(); printTransferRate();
// The texts themselves are built by the functions of "overlay/statistics_detail.h".
#pragma once

// The toolkit's 8-by-13 bitmap font, used for every overlay line; never changes.
extern void* const overlayFont;

// Expects the viewport to be the 512x512 right half; returns with the modelview matrix current
// and both matrices as it found them.
void drawInfoOverlay();

// Counts the frame; once at least a second has passed since the last report, prints
// "Transfer Rate: X Mpixels/s. (Y FPS)" without flushing, and starts a new interval. The very
// first call always reports (over no frames). The notation and precision of std::cout are put
// back afterwards.
void printTransferRate();
