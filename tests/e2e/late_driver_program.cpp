// readback-demo over the late driver (lab/hostile/): the program's own code unchanged, every
// entry point it looks up answered by the layer's wrapper. Built for the end-to-end test only
// and never installed: the shipped program has no way to the layer.
#include "app/process_guard.h"
#include "app/shell.h"
#include "glext/platform.h"
#include "lab/hostile/hostile_driver.h"

int main(int argc, char** argv) {
    guardProcess();
    // Before the registry is built, which start-up does once the window exists.
    glext::setPlatform(hostile::platformOver(glext::currentPlatform()));
    return runApplication(argc, argv);
}
