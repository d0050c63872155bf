// The stages an iteration of the lab's loop is split into, and their clock: each strategy
// times its calls into a StageTimes with StageScope, the runner adds the workload's own. GL-free.
//     StageTimes times;
//     { const StageScope stage(times, Stage::wait); glClientWaitSync(...); }
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "frame/stopwatch.h"

// The stages of one iteration of a strategy's loop, as the lab splits its time: drawing and
// submitting the image (the workload's own drawing), issuing the read, waiting for the GPU
// (fence waits and polls, and a map that must wait for a read in flight), mapping and unmapping
// a buffer whose contents are already there, copying or filtering the bytes into the output,
// and presenting. What the stages leave of the iteration is its "other" time.
enum class Stage { draw, read, wait, map, filter, present };
inline constexpr int STAGE_COUNT = 6;

// "draw", "read", "wait", "map", "filter", "present".
constexpr std::string_view stageName(Stage stage) {
    constexpr std::string_view NAMES[STAGE_COUNT] = {"draw", "read",   "wait",
                                                     "map",  "filter", "present"};
    return NAMES[static_cast<int>(stage)];
}

// One timed stretch of a stage, in ticks of the stopwatch's counter (frame/stopwatch.h).
struct StageSpan {
    Stage stage = Stage::draw;
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

// The stages of one iteration: each stretch in order (for the trace) and the ticks per stage.
// Fixed storage: nothing is allocated while a frame is timed. Stretches beyond MAX_SPANS still
// count in the totals.
class StageTimes {
  public:
    static constexpr int MAX_SPANS = 32;
    void clear() {
        count = 0;
        totals = {};
    }
    void add(Stage stage, std::int64_t begin, std::int64_t end) {
        totals[static_cast<std::size_t>(stage)] += end - begin;
        if (count < MAX_SPANS) {
            stretches[static_cast<std::size_t>(count++)] = {stage, begin, end};
        }
    }
    std::int64_t ticks(Stage stage) const { return totals[static_cast<std::size_t>(stage)]; }
    std::span<const StageSpan> spans() const {
        return {stretches.data(), static_cast<std::size_t>(count)};
    }

  private:
    std::array<StageSpan, MAX_SPANS> stretches{};
    std::array<std::int64_t, STAGE_COUNT> totals{};
    int count = 0;
};

// Times a stage from its making to its end of scope.
class StageScope {
  public:
    StageScope(StageTimes& into, Stage timed) : times(into), stage(timed), begin(readCounter()) {}
    ~StageScope() { times.add(stage, begin, readCounter()); }
    StageScope(const StageScope&) = delete;
    StageScope& operator=(const StageScope&) = delete;

  private:
    StageTimes& times;
    Stage stage;
    std::int64_t begin;
};
