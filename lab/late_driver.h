// readback-lab --hostile: the strategies run through the late driver (lab/hostile/), which
// keeps every read's result as late as OpenGL allows, so that a strategy which only works
// because this driver finished early fails its check here too.
//     if (std::string refused = lateDriverRefusal(options.strategies); !refused.empty()) ...
//     installLateDriver(entryPoints);  // after the registry and the entry points are loaded
#pragma once

#include <span>
#include <string>
#include <vector>

#include "lab/catalogue.h"
#include "lab/lab_gl.h"

// Empty when the layer covers every one of those strategies (rows of `catalogue`); else one
// line naming the first it cannot cover and the function it does not know.
std::string lateDriverRefusal(const std::vector<std::string>& strategies,
                              std::span<const StrategyInfo> catalogue = strategyCatalogue());

// Swaps the layer into the entry-point table and into the functions the lab found by name.
void installLateDriver(LabEntryPoints& entryPoints);

// Takes it out again: the table's originals back, entryPoints as loaded.
void removeLateDriver(LabEntryPoints& entryPoints, const LabEntryPoints& loaded);

// What the environment's display says of a run through the layer, so that its figures are
// never read as the driver's own.
inline constexpr const char* LATE_DRIVER_LABEL = "late driver (--hostile, figures not comparable)";
