// Framebuffer completeness check: asks the driver whether a framebuffer object can be
// rendered to and prints a one-line verdict. Leaves the framebuffer bound.
#pragma once

#include <cstdint>

// True exactly when the driver reports the framebuffer complete.
bool verifyFramebuffer(std::uint32_t framebufferName);

// The verdict line for a status value, "[ERROR] ..." for every status but complete.
const char* framebufferStatusMessage(std::uint32_t status);
