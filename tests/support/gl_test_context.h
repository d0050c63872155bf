// Test support: a real OpenGL context on the current X display, for tests labelled gl.
#pragma once

namespace readback::test {

// Initialises freeglut and creates one 1024x512 double-buffered RGBA window with depth and
// stencil, once per process; its context is current afterwards. Fails the calling test
// (fatally) when no X display with GLX is available.
void ensureGlContext();

// Loads the identity into the projection and the modelview matrix and leaves the modelview
// current, as a new context has them: tests of one process share the context.
void resetMatrices();

}  // namespace readback::test
