// What a lab run says about where it ran: the driver's strings, the extensions the strategies
// may need, the CPU, the settings that change timing, and the lab's own version and revision.
//     Environment e = describeEnvironment(registry, swapControlUsed);
// The GL strings need a current context; the rest is read from the system.
#pragma once

#include "glext/extension_registry.h"
#include "lab/report.h"

Environment describeEnvironment(const ExtensionRegistry& registry, bool swapControlUsed);
