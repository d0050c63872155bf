// A lab run on the current context: for every repetition, every size and every selected
// strategy in turn (so a busy machine hits all of them alike), warm-up frames and measured
// frames. Every frame's image differs from every other's, with its number written into it
// (stampImage), and every image a strategy delivers, in every frame of every repetition, is
// checked twice: its stamp against the image the strategy says it delivered, at once, and all
// its bytes against a reference made afterwards by rendering that image again and reading it
// with glFinish, glReadPixels and glGetTexImage (which must agree), outside the strategies'
// code. Beside them, memcpy of the same bytes between two buffers allocated like the output
// gives the memory-speed floor. Nothing is allocated inside a measured frame: every sample
// store is reserved before the first one.
//     LabReport report = runLab(options, environment, entryPoints, progress);
// Needs a current context with framebuffer objects and the registry built; the frame workload
// also needs the window (1024x512) whose buffers it swaps.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "glext/extension_registry.h"
#include "lab/lab_gl.h"
#include "lab/report.h"
#include "lab/strategies.h"

// The image number's bits, one column each at the left edge of every row of the image: white
// for a set bit, black for a clear one. Enough for every frame a run can have.
inline constexpr int STAMP_BITS = 20;
// The animation follows the frame number, not the clock, so that every strategy renders the
// same images: this many degrees a frame.
inline constexpr float DEGREES_PER_FRAME = 2.0f;

// Told before each strategy run: how many runs are done, how many in all, and what comes next.
using Progress = std::function<void(int done, int total, const std::string& next)>;

LabReport runLab(const LabOptions& options, const Environment& environment,
                 const ExtensionRegistry& registry, const LabEntryPoints& entryPoints,
                 const Progress& progress);

// The off-screen pass of frame `frame` into the target: readback-demo's pass (renderScene), the
// mesh turned as the frame number says, then the frame number stamped into it.
void renderImage(const LabTarget& target, int frame);

// Draws `number` into the image's stamp columns (STAMP_BITS), colour and depth, one quad a
// column: cheap GPU work that makes every image differ in every row. GL state is kept.
void stampImage(const LabTarget& target, int number);

// Whether every row of a delivered image carries the stamp of image `number`, brightened by
// `shift`; when not, `shown` is the number its bottom row carries. GL-free.
bool stampMatches(const std::uint8_t* pixels, int size, int number, int shift, int& shown);

// The same for a depth image (floats): set bits at depth 0.25, clear ones at 0.75.
bool depthStampMatches(const std::uint8_t* pixels, int size, int number, int& shown);

// Passes of memcpy per size and repetition; the floor is the best pass's median.
inline constexpr int MEMCPY_PASSES = 5;

// MEMCPY_PASSES passes of copies timed memcpy calls of bytes, warm, source and destination at
// different page offsets; the median time of each pass, in milliseconds, appended to samples.
// The memory-speed floor is bytes over the smallest.
void measureMemcpy(std::size_t bytes, int copies, std::vector<double>& samples);
