#include "lab/trace.h"

#include <algorithm>
#include <cstdio>

#include "lab/report.h"

namespace {

// The least text a frame takes in the trace: its own slice. The recording keeps no more frames
// than the bound could hold at that, and room for this many stages each on average.
constexpr std::size_t MIN_FRAME_BYTES = 160;
constexpr std::size_t SPANS_PER_FRAME = 8;

std::string micros(std::int64_t ticks) {
    static const double perMicro = static_cast<double>(counterFrequency()) / 1e6;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ticks) / perMicro);
    return text;
}

// A JSON string of a name the lab made (strategy names, stage names): no escapes needed, but
// kept safe all the same.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return out + "\"";
}

// The tracks: the main thread's, and the GPU's where its clock is read.
constexpr int MAIN_TRACK = 1;
constexpr int GPU_TRACK = 2;
constexpr int WORKER_TRACK = 3;

std::string slice(const std::string& name, const char* category, std::int64_t begin,
                  std::int64_t end, std::int64_t origin, const std::string& arguments,
                  int track = MAIN_TRACK) {
    return "{\"name\": " + quoted(name) + ", \"cat\": \"" + category +
           "\", \"ph\": \"X\", \"pid\": 1, \"tid\": " + std::to_string(track) +
           ", \"ts\": " + micros(begin - origin) + ", \"dur\": " + micros(end - begin) +
           (arguments.empty() ? "" : ", \"args\": {" + arguments + "}") + "}";
}

}  // namespace

void TraceRecording::reserve(std::size_t frames, int limitKiB) {
    on = true;
    const std::size_t bound = static_cast<std::size_t>(limitKiB) * 1024 / MIN_FRAME_BYTES;
    frameCapacity = std::min(frames, bound);
    spanCapacity = frameCapacity * SPANS_PER_FRAME;
    kept.reserve(frameCapacity);
    stretches.reserve(spanCapacity);
    reads.reserve(frameCapacity / 4);
    // A strategy's thread times a few stages a frame, and only one strategy has one.
    workerCapacity = frameCapacity * SPANS_PER_FRAME / 2;
    workers.reserve(workerCapacity);
}

void TraceRecording::add(std::size_t cell, int repetition, int frame, TraceFrame::Kind kind,
                         std::int64_t begin, std::int64_t end, const StageTimes& times) {
    if (!on) {
        return;
    }
    ++seen;
    // Once one frame is dropped, every later one is too: the trace stays whole up to a frame.
    if (kept.size() + 1 < seen || kept.size() >= frameCapacity ||
        stretches.size() + times.spans().size() > spanCapacity) {
        return;
    }
    TraceFrame record;
    record.cell = static_cast<std::uint32_t>(cell);
    record.repetition = repetition;
    record.frame = frame;
    record.kind = kind;
    record.begin = begin;
    record.end = end;
    record.firstSpan = static_cast<std::uint32_t>(stretches.size());
    record.spanCount = static_cast<std::uint32_t>(times.spans().size());
    stretches.insert(stretches.end(), times.spans().begin(), times.spans().end());
    kept.push_back(record);
}

void TraceRecording::addWorker(std::span<const StageSpan> stages) {
    if (!on || stages.empty() || kept.empty() || kept.size() < seen ||
        workers.size() + stages.size() > workerCapacity) {
        return;
    }
    for (const StageSpan& stage : stages) {
        workers.emplace_back(kept.size() - 1, stage);
    }
}

void TraceRecording::addGpu(std::size_t cell, int repetition, int frame, std::int64_t begin,
                            std::int64_t end) {
    if (!on || kept.size() < seen) {
        return;
    }
    // Few: GPU_TIMED_FRAMES a run at most, after its measured frames.
    reads.push_back({static_cast<std::uint32_t>(cell), repetition, frame, begin, end});
}

TraceText formatTrace(const LabReport& report, std::size_t limitBytes) {
    const TraceRecording& recording = report.trace;
    const std::vector<TraceFrame>& frames = recording.frames();
    TraceText trace;
    trace.framesRun = recording.framesRun();
    const std::int64_t origin = frames.empty() ? 0 : frames.front().begin;
    std::string& out = trace.json;
    out =
        "{\"displayTimeUnit\": \"ms\", \"traceEvents\": [\n"
        "{\"name\": \"process_name\", \"ph\": \"M\", \"pid\": 1, \"args\": {\"name\": "
        "\"readback-lab\"}},\n"
        "{\"name\": \"thread_name\", \"ph\": \"M\", \"pid\": 1, \"tid\": 1, \"args\": {\"name\": "
        "\"main thread: " +
        workloadLabel(report.settings.workload, report.environment.windowed) + " workload\"}}";
    const std::vector<TraceGpuRead>& reads = recording.gpuReads();
    std::size_t nextRead = 0;
    if (!reads.empty()) {
        out +=
            ",\n{\"name\": \"thread_name\", \"ph\": \"M\", \"pid\": 1, \"tid\": 2, \"args\": "
            "{\"name\": \"GPU: the reads of the GPU-timed frames, by GL_TIMESTAMP or the Vulkan "
            "device's "
            "timestamps\"}}";
    }
    const auto& workers = recording.workerStages();
    std::size_t nextWorker = 0;
    if (!workers.empty()) {
        out +=
            ",\n{\"name\": \"thread_name\", \"ph\": \"M\", \"pid\": 1, \"tid\": 3, \"args\": "
            "{\"name\": \"the thread strategy's readback thread\"}}";
    }
    // The closing part, with room kept for the last run's slice.
    constexpr std::size_t CLOSING_BYTES = 1024;
    std::size_t runStart = 0;
    const auto runSlice = [&](std::size_t first, std::size_t last) {
        const TraceFrame& f = frames[first];
        const StrategyResult& r = report.results.at(f.cell);
        return ",\n" + slice(r.strategy + " " + std::to_string(r.size) + ", repetition " +
                                 std::to_string(f.repetition + 1),
                             "run", f.begin, frames[last].end, origin,
                             "\"strategy\": " + quoted(r.strategy) +
                                 ", \"size\": " + std::to_string(r.size) +
                                 ", \"repetition\": " + std::to_string(f.repetition + 1));
    };
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const TraceFrame& f = frames[i];
        const StrategyResult& r = report.results.at(f.cell);
        const bool newRun =
            i == 0 || f.cell != frames[i - 1].cell || f.repetition != frames[i - 1].repetition;
        std::string text;
        if (newRun && i > 0) {
            text += runSlice(runStart, i - 1);
        }
        const char* category = f.kind == TraceFrame::measured   ? "frame"
                               : f.kind == TraceFrame::gpuTimed ? "gpu-timed"
                                                                : "warm-up";
        text +=
            ",\n" +
            slice("frame " + std::to_string(f.frame), category, f.begin, f.end, origin,
                  "\"strategy\": " + quoted(r.strategy) + ", \"size\": " + std::to_string(r.size) +
                      ", \"repetition\": " + std::to_string(f.repetition + 1) +
                      ", \"frame\": " + std::to_string(f.frame) +
                      ", \"measured\": " + (f.kind == TraceFrame::measured ? "true" : "false"));
        for (std::uint32_t k = 0; k < f.spanCount; ++k) {
            const StageSpan& span = recording.spans()[f.firstSpan + k];
            text += ",\n" + slice(std::string(stageName(span.stage)), "stage", span.begin, span.end,
                                  origin, "");
        }
        std::size_t readsAfter = nextRead;
        for (; readsAfter < reads.size() && reads[readsAfter].cell == f.cell &&
               reads[readsAfter].repetition == f.repetition && reads[readsAfter].frame == f.frame;
             ++readsAfter) {
            const TraceGpuRead& read = reads[readsAfter];
            text += ",\n" + slice("GPU read", "gpu", read.begin, read.end, origin,
                                  "\"strategy\": " + quoted(r.strategy) +
                                      ", \"frame\": " + std::to_string(f.frame),
                                  GPU_TRACK);
        }
        std::size_t workersAfter = nextWorker;
        for (; workersAfter < workers.size() && workers[workersAfter].first == i; ++workersAfter) {
            const StageSpan& span = workers[workersAfter].second;
            text += ",\n" + slice(std::string(stageName(span.stage)), "worker", span.begin,
                                  span.end, origin, "", WORKER_TRACK);
        }
        if (out.size() + text.size() + CLOSING_BYTES > limitBytes) {
            break;
        }
        if (newRun) {
            runStart = i;
        }
        nextRead = readsAfter;
        nextWorker = workersAfter;
        out += text;
        trace.framesWritten = i + 1;
    }
    if (trace.framesWritten > 0) {
        out += runSlice(runStart, trace.framesWritten - 1);
    }
    trace.cut = trace.framesWritten < trace.framesRun;
    out += "\n], \"otherData\": {\"frames_run\": " + std::to_string(trace.framesRun) +
           ", \"frames_written\": " + std::to_string(trace.framesWritten) +
           ", \"cut\": " + (trace.cut ? "true" : "false") +
           ", \"limit_bytes\": " + std::to_string(limitBytes) + "}}\n";
    return trace;
}
