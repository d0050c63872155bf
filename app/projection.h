// Viewports and projections of the window's two fixed 512x512 halves.
#pragma once

// The right half, one unit per pixel, origin at its bottom-left corner; modelview identity.
void setOrthoProjection();
// The left half, 60 degree perspective; modelview identity.
void setPerspectiveProjection();
