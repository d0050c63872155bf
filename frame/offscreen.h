// The off-screen objects every frame renders into and reads back from: an RGBA8 colour texture
// with driver-generated mipmaps, a depth renderbuffer, the framebuffer joining them, and the
// pixel-pack buffers the image is read into. readback-demo's start-up, the bare loop, the lab
// and the GL tests all make them here, at the program's size or any other, so they cannot
// differ. Making them is all this does: checking and reporting the framebuffer is the
// diagnostics' job; the owner deletes them with destroyOffscreenObjects.
//     OffscreenObjects objects = createOffscreenObjects(512, 512);
//     createPackBuffers(names, 2, 512 * 512 * 4);
// Needs a current context with framebuffer and buffer objects (entry points loaded).
#pragma once

#include <cstddef>
#include <cstdint>

struct OffscreenObjects {
    std::uint32_t colorTexture = 0;
    std::uint32_t depthRenderbuffer = 0;
    std::uint32_t framebuffer = 0;
};

// A width x height RGBA8 texture, linear filtering with mipmaps the driver regenerates,
// clamped at the edges, contents undefined. The texture binding is 0 afterwards.
std::uint32_t createColorTexture(int width, int height);

// Makes the framebuffer and a width x height GL_DEPTH_COMPONENT renderbuffer and attaches them
// and objects.colorTexture (level 0). The new framebuffer is left bound to GL_FRAMEBUFFER, so
// that the caller can check and report it; the renderbuffer binding is 0.
void assembleFramebuffer(OffscreenObjects& objects, int width, int height);

// count pack buffers of bytes each, GL_STREAM_READ, contents undefined, into names[0..count).
// The pixel-pack binding is 0 afterwards.
void createPackBuffers(std::uint32_t* names, int count, std::size_t bytes);

// The texture and the framebuffer together, every binding back at 0.
OffscreenObjects createOffscreenObjects(int width, int height);

// Deletes what createOffscreenObjects (or createColorTexture and assembleFramebuffer) made and
// zeroes the names; names already 0 are skipped. Bindings to them fall back to 0, as GL does.
void destroyOffscreenObjects(OffscreenObjects& objects);
