// Viewports and projections of the window's two fixed 512x512 halves.
#pragma once

// The vertical field of view of every perspective: the left half's and the off-screen pass's.
inline constexpr double FIELD_OF_VIEW_DEGREES = 60.0;

// The right half, one unit per pixel, origin at its bottom-left corner; modelview identity.
void setOrthoProjection();
// The left half, in perspective; modelview identity.
void setPerspectiveProjection();
