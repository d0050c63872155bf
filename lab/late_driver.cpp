#include "lab/late_driver.h"

#include <algorithm>

#include "lab/hostile/hostile_driver.h"

std::string lateDriverRefusal(const std::vector<std::string>& strategies,
                              std::span<const StrategyInfo> catalogue) {
    for (const std::string& name : strategies) {
        const auto info = std::find_if(catalogue.begin(), catalogue.end(),
                                       [&](const StrategyInfo& row) { return row.name == name; });
        if (info == catalogue.end()) {
            continue;
        }
        for (const std::string_view function : info->needs.functions) {
            if (!hostile::covers(function)) {
                return "--hostile: the late driver cannot cover " + name + ": it calls " +
                       std::string(function) + ", which the layer does not know";
            }
        }
    }
    return "";
}

void installLateDriver(LabEntryPoints& entryPoints) {
    hostile::installOverTable();
    for (auto& [name, address] : entryPoints.functions) {
        address = hostile::wrap(name, address);
    }
}

void removeLateDriver(LabEntryPoints& entryPoints, const LabEntryPoints& loaded) {
    hostile::uninstall();
    entryPoints = loaded;
}
