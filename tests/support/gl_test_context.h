// Test support: a real OpenGL context on the current X display, for tests labelled gl.
#pragma once

namespace readback::test {

// Initialises freeglut and creates one 1024x512 double-buffered RGBA window with depth and
// stencil, once per process; its context is current afterwards. Fails the calling test
// (fatally) when no X display with GLX is available.
void ensureGlContext();

}  // namespace readback::test
