// The screenshot command of the lowercase s key: writes the processed image (hostPixels) to
// "screenshot.bmp" in the working directory and reports on standard output how long it took,
// or why it failed.
#pragma once

void saveScreenshot();
