// The application shell: start-up, release at exit and the window callbacks that are not
// input. `runApplication` is the whole of main; it returns 0 on every path that runs, and the
// status of the answer to --help, --version or an unknown option otherwise (0 or 2).
#pragma once

int runApplication(int argc, char** argv);

void releaseSharedState();
void onExit();
void createWindow(int argc, char** argv);
void initGlState();
void initLight();
void onIdle();
void onReshape(int width, int height);

// Steps of the start-up, each making the objects named in app/state.h.
void createColorTexture();
void assembleFramebuffer();
void createPackBuffers();
