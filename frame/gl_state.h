// The fixed OpenGL state and the light that every frame relies on, set once after the context is
// made: by the program's start-up, the lab, the bare loop and the GL tests alike.
#pragma once

void initGlState();
