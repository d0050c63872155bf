#include "lab/catalogue.h"

#include <algorithm>

// The rows themselves, strategyCatalogue(), are in lab/strategies.cpp beside their classes.

const StrategyInfo* findStrategy(std::string_view name) {
    for (const StrategyInfo& info : strategyCatalogue()) {
        if (info.name == name) {
            return &info;
        }
    }
    return nullptr;
}

std::size_t longestStrategyName() {
    std::size_t longest = 0;
    for (const StrategyInfo& info : strategyCatalogue()) {
        longest = std::max(longest, info.name.size());
    }
    return longest;
}
