#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/micro_bench.h"
#include "glext/entry_points.h"
#include "glext/extension_registry.h"
#include "glext/platform.h"

namespace {

// A driver that lists every extension of the group table among as many unrelated names as a
// desktop driver offers (about 250 OpenGL and 30 GLX names), so that every row is loaded.
const std::string& fakeGlNames() {
    static const std::string names = [] {
        std::string all;
        int count = 0;
        for (const glext::EntryPointGroup& row : glext::groupTable()) {
            all.append(row.extension).append(" ");
            ++count;
        }
        for (int i = 0; count < 250; ++i, ++count) {
            all.append("GL_VENDOR_unrelated_extension_").append(std::to_string(i)).append(" ");
        }
        return all;
    }();
    return names;
}

const std::string& fakeGlxNames() {
    static const std::string names = [] {
        std::string all;
        for (const glext::EntryPointGroup& row : glext::windowSystemGroupTable()) {
            all.append(row.extension).append(" ");
        }
        for (int i = 0; i < 30; ++i) {
            all.append("GLX_VENDOR_unrelated_").append(std::to_string(i)).append(" ");
        }
        return all;
    }();
    return names;
}

int displayToken = 0;

void dummyEntryPoint() {}

const char* queryGlxNames(glext::XDisplay* /*display*/, int /*screen*/) {
    return fakeGlxNames().c_str();
}

// The GLX back end's window-system string function over the fake's answers.
glext::Platform fakePlatform() {
    glext::Platform platform = glext::windowSystemPlatform();
    platform.name = "fake";
    platform.extensionString = []() -> const char* { return fakeGlNames().c_str(); };
    platform.currentDevice = []() -> void* { return &displayToken; };
    platform.currentDrawable = []() -> std::uintptr_t { return 0x2a; };
    platform.screenOf = [](void* /*device*/) { return 0; };
    platform.lookup = [](const char* name) -> glext::ProcAddress {
        if (std::string_view(name) == "glXQueryExtensionsString") {
            return reinterpret_cast<glext::ProcAddress>(&queryGlxNames);
        }
        return &dummyEntryPoint;
    };
    return platform;
}

void buildAgainstFake(benchmark::State& state) {
    glext::setPlatform(fakePlatform());
    for (auto _ : state) {
        ExtensionRegistry registry;
        benchmark::DoNotOptimize(&registry);
    }
    glext::restoreDefaultPlatform();
}

// What start-up pays on this machine: the driver's extension strings and one
// glXGetProcAddressARB per function of every listed row.
void buildAgainstDriver(benchmark::State& state) {
    glext::restoreDefaultPlatform();
    for (auto _ : state) {
        ExtensionRegistry registry;
        benchmark::DoNotOptimize(&registry);
    }
}

}  // namespace

namespace bench {

void registerRegistryBenchmarks(bool withDriver) {
    benchmark::RegisterBenchmark("registry/fake_platform", buildAgainstFake)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    if (withDriver) {
        benchmark::RegisterBenchmark("registry/driver", buildAgainstDriver)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
}

}  // namespace bench
