// Framebuffer attachment report: prints the driver's attachment and sample limits and, for
// every attachment point holding an image, its kind, size, internal format and samples.
// Binds what it inspects and leaves framebuffer 0 (and texture or renderbuffer 0) bound.
#pragma once

#include <cstdint>
#include <string>

void reportFramebuffer(std::uint32_t framebufferName);

// "512x512, GL_RGBA8" for level 0 of a 2D texture, or "Not texture object".
std::string describeTexture(std::uint32_t textureName);
// "512x512, GL_DEPTH_COMPONENT24, MSAA(0)", or "Not Renderbuffer object".
std::string describeRenderbuffer(std::uint32_t renderbufferName);
// The GL name of an internal format, or "Unknown Format(0x<hex>)". Needs no context.
std::string internalFormatName(std::uint32_t format);
