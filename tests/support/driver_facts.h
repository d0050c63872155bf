// Test support: what the test display's driver offers, asked of the driver itself, so that one
// test holds on every driver the tests run on (tools/driver.sh): zink's GLX lists swap control,
// llvmpipe's under Xvfb does not.
#pragma once

#include <string>

namespace readback::test {

// Whether the GLX extension string of the display's default screen lists GLX_EXT_swap_control,
// the answer the program's start-up acts on. False without a display.
bool displayListsSwapControl();

// The driver the run was started with (READBACK_DRIVER), llvmpipe when unset.
std::string selectedDriver();

}  // namespace readback::test
