// readback-bare-loop: the OpenGL work of readback-demo's frame, back to back, with none of the
// program's own code around it. It makes the same window and runs the program's own start-up
// steps for the context state and the objects, so the two cannot drift apart; then it issues
// per frame the same calls in the same order: the readback by either path with the same filter,
// the off-screen pass, mipmaps, blit, the processed copy, six lines of bitmap text of the
// overlay's lengths, and the swap. Per frame it builds no text, keeps no timings of the read
// and process steps and runs none of the program's code but the filter.
// tools/bench/program_bench.py runs it beside readback-demo, so that the ratio of the two frame
// rates is the cost of the program's code. Input and output as the program's: space toggles the
// path and prints "PBO mode: on|off", escape ends it, the rate line comes once a second; before the
// first frame it prints the driver's strings as "GL vendor: ", "GL renderer: ", "GL version: " and
// "Swap control: ".
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <GL/freeglut.h>

#include "app/projection.h"
#include "app/shell.h"
#include "app/state.h"
#include "frame/brighten.h"
#include "frame/gl_state.h"
#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "glext/platform.h"
#include "overlay/statistics_detail.h"
#include "scene/mesh.h"
#include "scene/mesh_data.h"

namespace {

constexpr int IMAGE_SIZE = IMAGE_WIDTH;

bool packPath = true;
int shift = 0;
int packSlot = 0;

double secondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double animationStart = 0.0;

// The overlay's lines at their typical lengths; they stand at the overlay's own positions.
constexpr const char* OVERLAY_TEXTS[statistics::detail::OVERLAY_LINE_COUNT] = {
    "FBO: on",
    "PBO: on",
    "Read Time: 0.123456 ms",
    "Process Time: 0.123 ms",
    "Press S key to save screenshot.",
    "Press SPACE to toggle PBO.",
};

void readBack() {
    if (packPath) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers[packSlot]);
        glReadPixels(0, 0, IMAGE_SIZE, IMAGE_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers[(packSlot + 1) % 2]);
        const auto* mapping =
            static_cast<const std::uint8_t*>(glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
        if (mapping != nullptr) {
            brightenPixels(mapping, IMAGE_SIZE, IMAGE_SIZE, shift, hostPixels);
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glReadPixels(0, 0, IMAGE_SIZE, IMAGE_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, hostPixels);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        brightenPixels(hostPixels, IMAGE_SIZE, IMAGE_SIZE, shift, hostPixels);
    }
}

void drawOffScreen(float angle) {
    glViewport(0, 0, IMAGE_SIZE, IMAGE_SIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(FIELD_OF_VIEW_DEGREES, 1.0, 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -6.0f);
    glRotatef(0.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(0.0f, 0.0f, 1.0f, 0.0f);

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    glRotatef(angle * 0.5f, 1.0f, 0.0f, 0.0f);
    glRotatef(angle, 0.0f, 1.0f, 0.0f);
    glRotatef(angle * 0.7f, 0.0f, 0.0f, 1.0f);
    glTranslatef(0.0f, -MESH_HEIGHT / 2, 0.0f);
    drawMesh();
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
    for (int line = 0; line < statistics::detail::OVERLAY_LINE_COUNT; ++line) {
        glPushAttrib(GL_LIGHTING_BIT | GL_CURRENT_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glColor4fv(white);
        glRasterPos2i(statistics::detail::OVERLAY_LINE_POSITIONS[line].x,
                      statistics::detail::OVERLAY_LINE_POSITIONS[line].y);
        for (const char* c = OVERLAY_TEXTS[line]; *c != '\0'; ++c) {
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
    std::printf("Transfer Rate: %.1f Mpixels/s. (%.1f FPS)\n",
                framesPerSecond * IMAGE_WIDTH * IMAGE_HEIGHT / 1048576.0, framesPerSecond);
    frames = 0;
    intervalStart = now;
}

void frame() {
    shift = (shift + 1) % BRIGHTNESS_PERIOD;
    packSlot = (packSlot + 1) % 2;
    const auto angle = static_cast<float>(secondsNow() - animationStart) * 20.0f;

    readBack();

    glViewport(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawOffScreen(angle);

    glBindTexture(GL_TEXTURE_2D, colorTexture);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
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
    glDrawPixels(IMAGE_SIZE, IMAGE_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, hostPixels);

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

    initSharedState();
    initGlState();
    const ExtensionRegistry& registry = ExtensionRegistry::instance();
    if (!registry.isSupported("GL_ARB_framebuffer_object") ||
        !registry.isSupported("GL_ARB_pixel_buffer_object")) {
        std::printf("readback-bare-loop needs framebuffer and pixel-buffer objects\n");
        return 1;
    }
    const bool swapControl =
        registry.isSupported(glext::SWAP_CONTROL_EXTENSION) && glext::disableSwapWait();
    std::printf("GL vendor: %s\nGL renderer: %s\nGL version: %s\nSwap control: %s\n",
                glText(GL_VENDOR), glText(GL_RENDERER), glText(GL_VERSION),
                swapControl ? "on" : "off");
    std::fflush(stdout);

    createStartupObjects();
    animationStart = secondsNow();
    glutMainLoop();
    return 0;
}
