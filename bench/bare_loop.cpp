// readback-bare-loop: the OpenGL work of readback-demo's frame, back to back, with none of the
// program's own code around it. It makes the same window, context state and objects, then issues
// per frame the same calls in the same order: the readback by either path with the same filter,
// the off-screen pass, mipmaps, blit, the processed copy, six lines of bitmap text of the
// overlay's lengths, and the swap. It builds no text, keeps no timings of the read and process
// steps and reads no globals of the program. tools/bench/program_bench.py runs it beside
// readback-demo, so that the ratio of the two frame rates is the cost of the program's code.
// Input and output as the program's: space toggles the path and prints "PBO mode: on|off",
// escape ends it, the rate line comes once a second; before the first frame it prints the
// driver's strings as "GL vendor: ", "GL renderer: ", "GL version: " and "Swap control: ".
#include <GL/freeglut.h>

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/brighten.h"
#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "glext/platform.h"

#if defined(READBACK_BARE_LOOP_DRAWS_MESH)
#include "scene/mesh.h"
#endif

namespace {

constexpr int IMAGE_SIZE = 512;
constexpr int WINDOW_WIDTH = 1024;
constexpr int WINDOW_HEIGHT = 512;
constexpr int IMAGE_BYTES = IMAGE_SIZE * IMAGE_SIZE * 4;

std::uint8_t* pixels = nullptr;
GLuint texture = 0;
GLuint framebufferObject = 0;
GLuint depthBuffer = 0;
GLuint packBufferObjects[2] = {0, 0};
bool packPath = true;
int shift = 0;
int packSlot = 0;

double secondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double animationStart = 0.0;

// The overlay's six lines, at its positions and typical lengths.
struct TextLine {
    int y;
    const char* text;
};
constexpr TextLine OVERLAY_LINES[] = {
    {499, "FBO: on"},
    {486, "PBO: on"},
    {473, "Read Time: 0.123456 ms"},
    {460, "Process Time: 0.123 ms"},
    {14, "Press S key to save screenshot."},
    {1, "Press SPACE to toggle PBO."},
};

void setUpState() {
    glShadeModel(GL_SMOOTH);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearStencil(0);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);

    const GLfloat ambient[] = {0.2f, 0.2f, 0.2f, 1.0f};
    const GLfloat diffuse[] = {0.7f, 0.7f, 0.7f, 1.0f};
    const GLfloat specular[] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat position[] = {0.0f, 0.0f, 20.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glEnable(GL_LIGHT0);
}

void makeObjects() {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, IMAGE_SIZE, IMAGE_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    glGenFramebuffers(1, &framebufferObject);
    glBindFramebuffer(GL_FRAMEBUFFER, framebufferObject);
    glGenRenderbuffers(1, &depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, IMAGE_SIZE, IMAGE_SIZE);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    glGenBuffers(2, packBufferObjects);
    for (const GLuint buffer : packBufferObjects) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, IMAGE_BYTES, nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);

    pixels = new std::uint8_t[IMAGE_BYTES];
    std::memset(pixels, 255, IMAGE_BYTES);
}

void readBack() {
    if (packPath) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebufferObject);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, packBufferObjects[packSlot]);
        glReadPixels(0, 0, IMAGE_SIZE, IMAGE_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, packBufferObjects[(packSlot + 1) % 2]);
        const auto* mapping =
            static_cast<const std::uint8_t*>(glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
        if (mapping != nullptr) {
            brightenPixels(mapping, IMAGE_SIZE, IMAGE_SIZE, shift, pixels);
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebufferObject);
        glReadPixels(0, 0, IMAGE_SIZE, IMAGE_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        brightenPixels(pixels, IMAGE_SIZE, IMAGE_SIZE, shift, pixels);
    }
}

void drawOffScreen(float angle) {
    glViewport(0, 0, IMAGE_SIZE, IMAGE_SIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 1.0, 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -6.0f);
    glRotatef(0.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(0.0f, 0.0f, 1.0f, 0.0f);

    glBindFramebuffer(GL_FRAMEBUFFER, framebufferObject);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    glRotatef(angle * 0.5f, 1.0f, 0.0f, 0.0f);
    glRotatef(angle, 0.0f, 1.0f, 0.0f);
    glRotatef(angle * 0.7f, 0.0f, 0.0f, 1.0f);
    glTranslatef(0.0f, -1.575f, 0.0f);
#if defined(READBACK_BARE_LOOP_DRAWS_MESH)
    drawMesh();
#else
    // Without the scene library neither this loop nor readback-demo draws the mesh here.
#endif
    glPopMatrix();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void drawOverlayText() {
    static const GLfloat white[] = {1.0f, 1.0f, 1.0f, 1.0f};
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0, IMAGE_SIZE, 0, IMAGE_SIZE);
    for (const TextLine& line : OVERLAY_LINES) {
        glPushAttrib(GL_LIGHTING_BIT | GL_CURRENT_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glColor4fv(white);
        glRasterPos2i(1, line.y);
        for (const char* c = line.text; *c != '\0'; ++c) {
            glutBitmapCharacter(GLUT_BITMAP_8_BY_13, *c);
        }
        glEnable(GL_TEXTURE_2D);
        glPopAttrib();
    }
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// The program's rate line and pacing: the reporting frame is not counted.
void countFrame() {
    static double intervalStart = 0.0;
    static int frames = 0;
    const double now = secondsNow();
    const double elapsed = now - intervalStart;
    if (elapsed < 1.0) {
        ++frames;
        return;
    }
    const double framesPerSecond = frames / elapsed;
    std::printf("Transfer Rate: %.1f Mpixels/s. (%.1f FPS)\n", framesPerSecond / 4.0,
                framesPerSecond);
    frames = 0;
    intervalStart = now;
}

void frame() {
    shift = (shift + 1) % 200;
    packSlot = (packSlot + 1) % 2;
    const auto angle = static_cast<float>(secondsNow() - animationStart) * 20.0f;

    readBack();

    glViewport(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawOffScreen(angle);

    glBindTexture(GL_TEXTURE_2D, texture);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebufferObject);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, IMAGE_SIZE, IMAGE_SIZE, 0, 0, IMAGE_SIZE, IMAGE_SIZE,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);

    glViewport(IMAGE_SIZE, 0, IMAGE_SIZE, IMAGE_SIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, IMAGE_SIZE, 0, IMAGE_SIZE, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRasterPos2i(0, 0);
    glDrawPixels(IMAGE_SIZE, IMAGE_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels);

    drawOverlayText();
    countFrame();
    glutSwapBuffers();
}

void onKey(unsigned char key, int /*x*/, int /*y*/) {
    if (key == 27) {
        std::exit(0);
    }
    if (key == ' ') {
        packPath = !packPath;
        std::printf("PBO mode: %s\n", packPath ? "on" : "off");
        std::fflush(stdout);
    }
}

void onIdle() {
    glutPostRedisplay();
}

const char* glText(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? text : "";
}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    glutInitWindowPosition(100, 100);
    glutCreateWindow("readback-bare-loop");
    glutDisplayFunc(frame);
    glutIdleFunc(onIdle);
    glutKeyboardFunc(onKey);

    setUpState();
    const ExtensionRegistry& registry = ExtensionRegistry::instance();
    if (!registry.isSupported("GL_ARB_framebuffer_object") ||
        !registry.isSupported("GL_ARB_pixel_buffer_object")) {
        std::printf("readback-bare-loop needs framebuffer and pixel-buffer objects\n");
        return 1;
    }
    const bool swapControl =
        registry.isSupported("GLX_EXT_swap_control") && glext::disableSwapWait();
    std::printf("GL vendor: %s\nGL renderer: %s\nGL version: %s\nSwap control: %s\n",
                glText(GL_VENDOR), glText(GL_RENDERER), glText(GL_VERSION),
                swapControl ? "on" : "off");
    std::fflush(stdout);

    makeObjects();
    animationStart = secondsNow();
    glutMainLoop();
    return 0;
}
