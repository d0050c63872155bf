// The application shell: start-up, release at exit and the window callbacks that are not
// input. `runApplication` is the whole of main; it returns 0 on every path that runs, and the
// status of the answer to --help, --version or an unknown option otherwise (0 or 2).
#pragma once

int runApplication(int argc, char** argv);

// Deletes the objects start-up made (only while a context is current), frees hostPixels and
// forgets every name; harmless when run again.
void releaseSharedState();
// Requests a redisplay whenever the event queue is empty, so that frames run back to back.
void onIdle();
// Ends the process with status 0, as escape, a close and --seconds do: the driver's queue is
// drained first (glFinish, with the context current), since a driver thread still at work
// when exit runs the libraries' destructors can crash (zink over lavapipe compiles shaders on
// its queue thread with LLVM, whose statics exit destroys); the exit handlers then release
// the GL objects and the image.
[[noreturn]] void endProgram();

// Makes the program's off-screen objects into the globals of app/state.h (colorTexture,
// framebuffer with depthRenderbuffer, both packBuffers) as start-up does on a driver with every
// capability, every binding back at 0. The bare loop and the GL tests start from it.
void createStartupObjects();
