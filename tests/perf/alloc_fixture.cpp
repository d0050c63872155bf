// A program whose allocations are known, for checking the allocation probe against it: a
// freeglut window that swaps ALLOC_FIXTURE_FRAMES times (default 1200) and exits, allocating
// per frame as ALLOC_FIXTURE_MODE says: "none"; "new", one new and one delete; "stream", the
// text of an std::ostringstream long enough to leave the small-string buffer. At start it
// allocates one 1048576-byte block with new[], freed by an exit handler unless
// ALLOC_FIXTURE_LEAK=1.
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include <GL/freeglut.h>

namespace {

int framesLeft = 1200;
const char* mode = "none";
std::uint8_t* block = nullptr;
int* volatile sink = nullptr;
volatile std::size_t textLength = 0;

void display() {
    if (std::strcmp(mode, "new") == 0) {
        sink = new int(framesLeft);
        delete sink;
    } else if (std::strcmp(mode, "stream") == 0) {
        std::ostringstream stream;
        stream << "A frame of the allocation fixture, number " << framesLeft;
        textLength = stream.str().size();
    }
    glClear(GL_COLOR_BUFFER_BIT);
    glutSwapBuffers();
    if (--framesLeft == 0) {
        std::exit(0);
    }
}

void idle() {
    glutPostRedisplay();
}

void freeBlock() {
    delete[] block;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* frames = std::getenv("ALLOC_FIXTURE_FRAMES")) {
        framesLeft = std::atoi(frames);
    }
    if (const char* chosen = std::getenv("ALLOC_FIXTURE_MODE")) {
        mode = chosen;
    }
    block = new std::uint8_t[1048576];
    const char* leak = std::getenv("ALLOC_FIXTURE_LEAK");
    if (leak == nullptr || std::strcmp(leak, "1") != 0) {
        std::atexit(freeBlock);
    }
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
    glutInitWindowSize(64, 64);
    glutCreateWindow("alloc-fixture");
    glutDisplayFunc(display);
    glutIdleFunc(idle);
    glutMainLoop();
    return 0;
}
