// The program's global state: the fixed sizes and the one instance of every global that the
// start-up, the frame, the input callbacks, the overlay and the screenshot share.
// Everything here is touched by the main thread only.
#pragma once

#include <cstdint>

#include "frame/stopwatch.h"

inline constexpr int IMAGE_WIDTH = 512;
inline constexpr int IMAGE_HEIGHT = 512;
inline constexpr int CHANNEL_COUNT = 4;
inline constexpr int IMAGE_DATA_SIZE = IMAGE_WIDTH * IMAGE_HEIGHT * CHANNEL_COUNT;
inline constexpr int WINDOW_WIDTH = 1024;
inline constexpr int WINDOW_HEIGHT = 512;
// The frame adds `brightness` to the copy, counting it up one a frame and back to 0 at this
// period, so that every run goes through the same shifts in the same order.
inline constexpr int BRIGHTNESS_PERIOD = 200;

// The processed copy: IMAGE_HEIGHT rows of IMAGE_WIDTH RGBA pixels, bottom row first. Owned; freed
// at exit.
extern std::uint8_t* hostPixels;

// OpenGL object names; 0 means none.
extern std::uint32_t colorTexture;
extern std::uint32_t depthRenderbuffer;
extern std::uint32_t framebuffer;
extern std::uint32_t packBuffers[2];

extern bool framebufferSupported;
extern bool framebufferUsable;
extern bool packBufferSupported;
extern bool packBufferMode;

extern std::int32_t drawMode;  // 0 fill, 1 line, 2 point
extern float viewAngleX;
extern float viewAngleY;
extern float mouseX;
extern float mouseY;
extern bool leftButtonDown;

extern float readMillis;
extern float processMillis;
extern std::int32_t packIndex;
extern std::int32_t brightness;

extern Stopwatch animationTimer;
extern Stopwatch measureTimer;

// Gives every global its start value and allocates hostPixels, every byte 255.
void initSharedState();
