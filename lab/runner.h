// A lab run on the current context: for every repetition, every size and every selected
// strategy in turn (so a busy machine hits all of them alike), warm-up frames, measured frames
// and, in the first repetition, check frames whose images are compared with what the direct
// read delivers for the same frame. Beside them, memcpy of the same bytes between two buffers
// allocated like the output gives the memory-speed floor. Nothing is allocated inside a
// measured frame: every sample store is reserved before the first one.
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

// Frames in the check of each strategy and size, after its measured frames.
inline constexpr int CHECK_FRAMES = 8;
// The animation follows the frame number, not the clock, so that every strategy renders the
// same images: this many degrees a frame.
inline constexpr float DEGREES_PER_FRAME = 2.0f;

// Told before each strategy run: how many runs are done, how many in all, and what comes next.
using Progress = std::function<void(int done, int total, const std::string& next)>;

LabReport runLab(const LabOptions& options, const Environment& environment,
                 const ExtensionRegistry& registry, const LabEntryPoints& entryPoints,
                 const Progress& progress);

// The off-screen pass of frame `frame` into the target: readback-demo's pass (renderScene), the
// mesh turned as the frame number says.
void renderImage(const LabTarget& target, int frame);

// Passes of memcpy per size and repetition; the floor is the best pass's median.
inline constexpr int MEMCPY_PASSES = 5;

// MEMCPY_PASSES passes of copies timed memcpy calls of bytes, warm, source and destination at
// different page offsets; the median time of each pass, in milliseconds, appended to samples.
// The memory-speed floor is bytes over the smallest.
void measureMemcpy(std::size_t bytes, int copies, std::vector<double>& samples);
