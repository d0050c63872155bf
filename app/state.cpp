/*
 * Holds the storage for the shared globals; initSharedState must run before the image is used,
 * because hostPixels stays null until then.
 */
#include "app/state.h"

#include <cstring>

std::uint8_t* hostPixels = nullptr;

std::uint32_t colorTexture = 0;
std::uint32_t depthRenderbuffer = 0;
std::uint32_t framebuffer = 0;
std::uint32_t packBuffers[2] = {0, 0};

bool framebufferSupported = false;
bool framebufferUsable = false;
bool packBufferSupported = false;
bool packBufferMode = false;

std::int32_t drawMode = 0;
float viewAngleX = 0.0f;
float viewAngleY = 0.0f;
float mouseX = 0.0f;
float mouseY = 0.0f;
bool leftButtonDown = false;

float readMillis = 0.0f;
float processMillis = 0.0f;
std::int32_t packIndex = 0;
std::int32_t brightness = 0;

Stopwatch animationTimer;
Stopwatch measureTimer;

void initSharedState() {
    leftButtonDown = false;
    mouseX = mouseY = 0.0f;
    viewAngleX = viewAngleY = 0.0f;
    readMillis = processMillis = 0.0f;
    drawMode = 0;
    // Only the names are forgotten here: no GL call is made, so this needs no current context.
    colorTexture = depthRenderbuffer = framebuffer = 0;
    packBuffers[0] = packBuffers[1] = 0;
    framebufferUsable = framebufferSupported = false;
    packBufferMode = packBufferSupported = false;
    // A second call (tests) must not leak the first buffer.
    delete[] hostPixels;
    // 512 * 512 * 4 = 1,048,576 bytes, and 255 in all four channels makes every pixel opaque
    // white.
    hostPixels = new std::uint8_t[IMAGE_DATA_SIZE];
    std::memset(hostPixels, 255, IMAGE_DATA_SIZE);
}
