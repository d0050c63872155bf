// Proves the lab's command line: the defaults, both spellings of every option, the catalogue's
// order kept whatever order strategies are named in, and a one-line refusal naming the fault for
// every bad option or value; and the percentiles the results are summarised with.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lab/catalogue.h"
#include "lab/options.h"
#include "lab/stats.h"

namespace {

// Command lines are given as lists of words and judged by what parseOptions returns: an empty
// error with the options filled in, or an error text holding an expected fragment. parse supplies
// the program's name and the argv array, so cases hold only the words after it. Defaults and usage
// are compared with strategyCatalogue() itself, so a new strategy is covered without an edit here.
// The last test stands apart and checks spreadOf on samples small enough to work out by hand.
OptionsResult parse(std::vector<std::string> words) {
    words.insert(words.begin(), "readback-lab");
    std::vector<const char*> argv;
    // The pointers are taken only once words is complete, because a later insertion could move the
    // strings and leave them dangling. No null pointer follows the last word, unlike in main's
    // argv, so parseOptions has to go by the count.
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    return parseOptions(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

TEST(LabOptions, DefaultsAreEveryStrategyAt512InTheFrameWorkload) {
    const OptionsResult parsed = parse({});
    ASSERT_EQ(parsed.error, "");
    const LabOptions& o = parsed.options;
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(o.strategies.size(), strategyCatalogue().size());
    for (std::size_t i = 0; i < o.strategies.size(); ++i) {
        EXPECT_EQ(o.strategies[i], strategyCatalogue()[i].name);
    }
    EXPECT_EQ(o.sizes, std::vector<int>{512});
    EXPECT_EQ(o.workload, Workload::frame);
    // The counts are held to bounds, not to values, so their defaults can change without touching
    // this test; a warmup of zero is allowed.
    EXPECT_GT(o.frames, 0);
    EXPECT_GE(o.warmup, 0);
    EXPECT_GT(o.repeats, 0);
    EXPECT_TRUE(o.csvPath.empty() && o.jsonPath.empty() && o.svgPath.empty());
    EXPECT_FALSE(o.help || o.version || o.list);
}

TEST(LabOptions, EveryOptionTakesItsValueAsTheNextWordOrAfterAnEqualsSign) {
    for (const bool joined : {false, true}) {
        auto option = [&](const std::string& name, const std::string& value) {
            return joined ? std::vector<std::string>{name + "=" + value}
                          : std::vector<std::string>{name, value};
        };
        std::vector<std::string> words;
        for (const auto& [name, value] :
             std::vector<std::pair<std::string, std::string>>{{"--strategies", "texture,pbo-2"},
                                                              {"--sizes", "1024,256"},
                                                              {"--workload", "read"},
                                                              {"--frames", "7"},
                                                              {"--warmup", "0"},
                                                              {"--repeats", "2"},
                                                              {"--csv", "a.csv"},
                                                              {"--json", "b.json"},
                                                              {"--svg", "c.svg"},
                                                              {"--platform", "egl"},
                                                              {"--device", "3"},
                                                              {"--seed", "42"},
                                                              {"--trace", "t.json"},
                                                              {"--trace-limit", "512K"}}) {
            const std::vector<std::string> more = option(name, value);
            words.insert(words.end(), more.begin(), more.end());
        }
        const OptionsResult parsed = parse(words);
        SCOPED_TRACE(joined ? "joined" : "separate");
        ASSERT_EQ(parsed.error, "");
        const LabOptions& o = parsed.options;
        EXPECT_EQ(o.strategies, (std::vector<std::string>{"pbo-2", "texture"}));
        EXPECT_EQ(o.sizes, (std::vector<int>{1024, 256}));
        EXPECT_EQ(o.workload, Workload::read);
        EXPECT_EQ(o.frames, 7);
        EXPECT_EQ(o.warmup, 0);
        EXPECT_EQ(o.repeats, 2);
        EXPECT_EQ(o.csvPath, "a.csv");
        EXPECT_EQ(o.jsonPath, "b.json");
        EXPECT_EQ(o.svgPath, "c.svg");
        EXPECT_TRUE(o.platformGiven);
        EXPECT_EQ(o.platform, LabPlatform::egl);
        EXPECT_EQ(o.device, 3);
        EXPECT_EQ(o.seed, 42);
        EXPECT_EQ(o.tracePath, "t.json");
        EXPECT_EQ(o.traceLimitKiB, 512);
    }
    EXPECT_EQ(parse({"--trace-limit", "2"}).options.traceLimitKiB, 2048) << "MiB without a K";
    EXPECT_GE(parse({}).options.repeats, MIN_RANKED_REPETITIONS) << "a default run is ranked";
    EXPECT_FALSE(parse({}).options.platformGiven);
    EXPECT_EQ(parse({}).options.device, -1);
    EXPECT_EQ(parse({"--size", "4096"}).options.sizes, std::vector<int>{4096});
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"-h"}).options.help);
    EXPECT_TRUE(parse({"--version"}).options.version);
    EXPECT_TRUE(parse({"--list"}).options.list);
    EXPECT_TRUE(parse({"--hostile"}).options.hostile);
    EXPECT_FALSE(parse({}).options.hostile);
}

TEST(LabOptions, RefusesEveryBadOptionOrValueNamingIt) {
    struct Case {
        std::vector<std::string> words;
        const char* named;  // the error must contain this
    };
    const Case cases[] = {
        {{"--size", "0"}, "--size"},
        {{"--size", "100000"}, "100000"},
        {{"--sizes", "255"}, "256 to 4096"},
        {{"--sizes", "512,"}, "--sizes"},
        {{"--sizes", "512,512"}, "twice"},
        {{"--sizes", "5l2"}, "5l2"},
        {{"--frames", "-1"}, "--frames"},
        {{"--frames", "0"}, "--frames"},
        {{"--frames", "1e3"}, "1e3"},
        {{"--warmup", "-1"}, "--warmup"},
        {{"--repeats", "0"}, "--repeats"},
        {{"--frames"}, "wants a value"},
        {{"--strategies", "direct,pbo-9"}, "pbo-9"},
        {{"--strategies", ""}, "unknown strategy"},
        {{"--strategies", "pbo-2,pbo-2"}, "twice"},
        {{"--workload", "gpu"}, "gpu"},
        {{"--platform", "x11"}, "x11"},
        {{"--platform", "EGL"}, "glx, egl or wgl"},
        {{"--device", "-1"}, "--device"},
        {{"--device", "64"}, "--device"},
        {{"--json="}, "--json"},
        {{"--bogus"}, "--bogus"},
        {{"--frames=5", "extra"}, "extra"},
        {{"--seed", "-1"}, "--seed"},
        {{"--trace="}, "--trace"},
        {{"--trace-limit", "0"}, "--trace-limit"},
        {{"--trace-limit", "63K"}, "63K"},
        {{"--trace-limit", "4097"}, "4097"},
        {{"--trace-limit", "1M"}, "1M"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& w : c.words) {
            joined += w + " ";
        }
        SCOPED_TRACE(joined);
        const OptionsResult parsed = parse(c.words);
        EXPECT_NE(parsed.error.find(c.named), std::string::npos) << parsed.error;
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line";
    }
}

TEST(LabOptions, UsageNamesEveryOptionAndStrategy) {
    const std::string usage = usageText();
    for (const char* option :
         {"--strategies", "--sizes", "--workload", "--frames", "--warmup", "--repeats", "--seed",
          "--csv", "--json", "--svg", "--trace", "--trace-limit", "--platform", "--device",
          "--list", "--hostile", "--version", "--help", "tools/lab.sh"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    for (const StrategyInfo& info : strategyCatalogue()) {
        EXPECT_NE(usage.find(std::string(info.name)), std::string::npos) << info.name;
    }
}

TEST(LabStats, MedianAndPercentilesInterpolateBetweenRanks) {
    // The values are unsorted on purpose of the ranks: sorted they are 1 to 5 at positions 0 to 4.
    // The 5th percentile lies at 0.05 * 4 = 0.2, which gives 1.2, and the 95th at 3.8, which gives
    // 4.8.
    const std::vector<double> values = {5, 1, 4, 2, 3};
    const Spread s = spreadOf(values);
    EXPECT_DOUBLE_EQ(s.median, 3.0);
    EXPECT_DOUBLE_EQ(s.p5, 1.2);
    EXPECT_DOUBLE_EQ(s.p95, 4.8);
    const std::vector<double> one = {7};
    EXPECT_DOUBLE_EQ(spreadOf(one).p5, 7.0);
    // No samples give NaN, which is unequal even to itself and so needs isnan.
    EXPECT_TRUE(std::isnan(spreadOf(std::vector<double>{}).median));
}
