// The catalogue's rows are the one place a strategy is described: names unique and short enough
// for the tables, a reference for every check that is itself a self-checked row, and a factory.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "lab/catalogue.h"
#include "lab/lab_gl.h"

TEST(LabCatalogue, RowsAreCompleteAndTheirReferencesAreRows) {
    std::set<std::string_view> names;
    for (const StrategyInfo& info : strategyCatalogue()) {
        SCOPED_TRACE(std::string(info.name));
        EXPECT_TRUE(names.insert(info.name).second) << "name given twice";
        EXPECT_FALSE(info.summary.empty());
        EXPECT_NE(info.make, nullptr);
        EXPECT_EQ(findStrategy(info.name), &info);
        const StrategyInfo* reference = findStrategy(info.reference);
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(reference->reference, reference->name) << "a reference checks against itself";
    }
    EXPECT_EQ(findStrategy("pbo-5"), nullptr);
    EXPECT_LE(longestStrategyName(), 13u) << "--list and the table line names up in 14 columns";
}

TEST(LabCatalogue, ContextVersionsParseFromTheStartOfTheVersionString) {
    const std::pair<const char*, GlVersion> cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", {4, 5}},
        {"4.6 (Compatibility Profile) Mesa 22.3.6", {4, 6}},
        {"3.0 Mesa", {3, 0}},
        {"", {}},
        {"OpenGL ES 3.2 Mesa", {}},
        {"4", {}},
        {"4.x", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseGlVersion(text), expected) << text;
    }
    EXPECT_LT((GlVersion{4, 5}), (GlVersion{4, 6}));
    EXPECT_LT((GlVersion{3, 3}), (GlVersion{4, 0}));
}
