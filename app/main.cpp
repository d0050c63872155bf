// readback-demo: renders a lit mesh off-screen every frame, reads it back to the CPU directly
// or through two pixel-pack buffers, brightens the copy and shows both side by side.
#include "app/process_guard.h"
#include "app/shell.h"

int main(int argc, char** argv) {
    guardProcess();  // before anything opens a file or a connection
    return runApplication(argc, argv);
}
