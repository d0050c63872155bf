// The run as a timeline in the Trace Event Format (the JSON that Perfetto and chrome://tracing
// open): the main thread's track, on it each strategy's run at each size and repetition as a
// slice, in it each frame (warm-up and measured) as a slice, and in each frame its stages as
// slices of their own; strategy, size, repetition and frame are their arguments. Beside it a
// track for a strategy's own thread (the thread strategy's readback thread) with its stages,
// and one for the GPU's reads where its clock is read. The runner
// records into a TraceRecording whose storage is reserved before the first frame; the text is
// made afterwards, bounded in size and cut at a frame boundary. GL-free.
//     recording.reserve(frames, options.traceLimitKiB);  ...  recording.add(...);
//     const TraceText trace = formatTrace(report, limitBytes);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lab/stages.h"

struct LabReport;

struct TraceFrame {
    // Warm-up, measured, or one of the frames after those whose read the GPU's clock times.
    enum Kind : std::uint8_t { warmUp, measured, gpuTimed };
    std::uint32_t cell = 0;  // the index of its result in the report
    int repetition = 0;      // from 0
    int frame = 0;
    Kind kind = warmUp;
    std::int64_t begin = 0;  // counter ticks
    std::int64_t end = 0;
    std::uint32_t firstSpan = 0;
    std::uint32_t spanCount = 0;
};

// A read on the GPU's queue, from its GL_TIMESTAMP queries, on the CPU's clock.
struct TraceGpuRead {
    std::uint32_t cell = 0;
    int repetition = 0;
    int frame = 0;
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

class TraceRecording {
  public:
    // Turns recording on, for at most `frames` frames and what a trace of limitKiB can hold.
    void reserve(std::size_t frames, int limitKiB);
    bool enabled() const { return on; }
    // One iteration; beyond the reserved storage it is counted, not kept.
    void add(std::size_t cell, int repetition, int frame, TraceFrame::Kind kind, std::int64_t begin,
             std::int64_t end, const StageTimes& times);
    // Stages a thread of the strategy's own timed by the frame added last; kept only while
    // that frame is.
    void addWorker(std::span<const StageSpan> stages);
    // A GPU-timed read of a frame added before; kept only while that frame is.
    void addGpu(std::size_t cell, int repetition, int frame, std::int64_t begin, std::int64_t end);

    const std::vector<TraceFrame>& frames() const { return kept; }
    const std::vector<StageSpan>& spans() const { return stretches; }
    const std::vector<TraceGpuRead>& gpuReads() const { return reads; }
    // The worker stages and the index of the frame each was taken after.
    const std::vector<std::pair<std::size_t, StageSpan>>& workerStages() const { return workers; }
    std::size_t framesRun() const { return seen; }

  private:
    bool on = false;
    std::vector<TraceFrame> kept;
    std::vector<StageSpan> stretches;
    std::vector<TraceGpuRead> reads;
    std::vector<std::pair<std::size_t, StageSpan>> workers;
    std::size_t seen = 0;
    std::size_t frameCapacity = 0;
    std::size_t spanCapacity = 0;
    std::size_t workerCapacity = 0;
};

struct TraceText {
    std::string json;
    std::size_t framesWritten = 0;
    std::size_t framesRun = 0;
    bool cut = false;  // fewer frames written than run: the bound, or the recording's storage
};

// The trace of the report's recording, at most limitBytes long.
TraceText formatTrace(const LabReport& report, std::size_t limitBytes);
