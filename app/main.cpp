// readback-demo: renders a lit mesh off-screen every frame, reads it back to the CPU directly
// or through two pixel-pack buffers, brightens the copy and shows both side by side.
#include "app/shell.h"

int main(int argc, char** argv) {
    return runApplication(argc, argv);
}
