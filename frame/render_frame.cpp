/*
 * Runs one display frame with the read-back first, while framebuffer still holds the previous
 * frame's image. renderFrame advances brightness and packIndex, fills hostPixels through one of
 * the two read functions, then renders the new image and draws both pictures into the window. The
 * steps share global state, and each function returns the framebuffer bindings it changed to 0,
 * which the next step relies on.
 */
#include "frame/render_frame.h"

#include <GL/freeglut.h>

#include "app/projection.h"
#include "app/state.h"
#include "frame/brighten.h"
#include "glext/gl_api.h"
#include "overlay/statistics.h"
#include "scene/mesh.h"
#include "scene/mesh_data.h"

namespace {

// Queues this frame's read into one pack buffer and processes the other, which received
// its read a frame earlier, so the CPU waits at most for that earlier transfer.
void readThroughPackBuffers() {
    measureTimer.start();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers[packIndex]);
    // With a pack buffer bound, the null pointer means offset 0 in that buffer, so readMillis
    // covers queuing the copy, not its completion.
    glReadPixels(0, 0, IMAGE_WIDTH, IMAGE_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    readMillis = static_cast<float>(measureTimer.elapsedMillis());

    measureTimer.start();
    // In frame 10 the read above queues image 9 while this buffer holds image 8, so hostPixels
    // runs two frames behind the image rendered in the same frame.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers[(packIndex + 1) % 2]);
    const auto* mapping =
        static_cast<const std::uint8_t*>(glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
    // If mapping fails, hostPixels keeps the last processed image and the frame goes on.
    if (mapping != nullptr) {
        brightenPixels(mapping, IMAGE_WIDTH, IMAGE_HEIGHT, brightness, hostPixels);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    // A pack buffer left bound would turn readDirectly's hostPixels pointer into an offset.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    processMillis = static_cast<float>(measureTimer.elapsedMillis());
}

// Blocks in glReadPixels until the image is in hostPixels, then processes it in place.
void readDirectly() {
    measureTimer.start();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(0, 0, IMAGE_WIDTH, IMAGE_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, hostPixels);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    readMillis = static_cast<float>(measureTimer.elapsedMillis());

    measureTimer.start();
    brightenPixels(hostPixels, IMAGE_WIDTH, IMAGE_HEIGHT, brightness, hostPixels);
    processMillis = static_cast<float>(measureTimer.elapsedMillis());
}

}  // namespace

void renderScene(std::uint32_t target, int width, int height, float viewX, float viewY,
                 float animationAngle) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(FIELD_OF_VIEW_DEGREES, static_cast<double>(width) / height, 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -6.0f);
    glRotatef(viewX, 1.0f, 0.0f, 0.0f);
    glRotatef(viewY, 0.0f, 1.0f, 0.0f);

    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // OpenGL applies the last call first: the mesh drops by half its height, then turns about z, y
    // and x, by 63, 90 and 45 degrees when animationAngle is 90.
    glPushMatrix();
    glRotatef(animationAngle * 0.5f, 1.0f, 0.0f, 0.0f);
    glRotatef(animationAngle, 0.0f, 1.0f, 0.0f);
    glRotatef(animationAngle * 0.7f, 0.0f, 0.0f, 1.0f);
    glTranslatef(0.0f, -MESH_HEIGHT / 2, 0.0f);
    drawMesh();
    glPopMatrix();

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void renderFrame() {
    brightness = (brightness + 1) % BRIGHTNESS_PERIOD;
    packIndex = (packIndex + 1) % 2;
    const float animationAngle = static_cast<float>(animationTimer.elapsedSeconds()) * 20.0f;

    if (packBufferMode) {
        readThroughPackBuffers();
    } else {
        readDirectly();
    }

    glViewport(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    renderScene(framebuffer, IMAGE_WIDTH, IMAGE_HEIGHT, viewAngleX, viewAngleY, animationAngle);

    glBindTexture(GL_TEXTURE_2D, colorTexture);
    // Rendering changed level 0 alone; the smaller levels are rebuilt from it here.
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, IMAGE_WIDTH, IMAGE_HEIGHT, 0, 0, IMAGE_WIDTH, IMAGE_HEIGHT,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);

    setOrthoProjection();
    // The raster position passes through the current matrices, so the projection must be set
    // first.
    glRasterPos2i(0, 0);
    glDrawPixels(IMAGE_WIDTH, IMAGE_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, hostPixels);

    drawInfoOverlay();
    printTransferRate();

    glutSwapBuffers();
}
