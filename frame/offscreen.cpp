#include "frame/offscreen.h"

#include "glext/gl_api.h"

std::uint32_t createColorTexture(int width, int height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Set before glTexImage2D, so that defining level 0 also defines the smaller levels, without
    // which the mipmapped filter finds the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void assembleFramebuffer(OffscreenObjects& objects, int width, int height) {
    glGenFramebuffers(1, &objects.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, objects.framebuffer);

    glGenRenderbuffers(1, &objects.depthRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, objects.depthRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    // Both attach calls act on the framebuffer bound above; with 0 bound they would fail.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           objects.colorTexture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              objects.depthRenderbuffer);
}

void createPackBuffers(std::uint32_t* names, int count, std::size_t bytes) {
    glGenBuffers(count, names);
    for (int i = 0; i < count; ++i) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, names[i]);
        // bytes must cover a whole image: 512 x 512 RGBA pixels take 1,048,576.
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

OffscreenObjects createOffscreenObjects(int width, int height) {
    OffscreenObjects objects;
    objects.colorTexture = createColorTexture(width, height);
    assembleFramebuffer(objects, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return objects;
}

void destroyOffscreenObjects(OffscreenObjects& objects) {
    if (objects.colorTexture != 0) {
        glDeleteTextures(1, &objects.colorTexture);
    }
    if (objects.framebuffer != 0) {
        glDeleteFramebuffers(1, &objects.framebuffer);
    }
    if (objects.depthRenderbuffer != 0) {
        glDeleteRenderbuffers(1, &objects.depthRenderbuffer);
    }
    objects = {};
}
