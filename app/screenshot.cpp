#include "app/screenshot.h"

#include <iostream>
#include <locale>
#include <sstream>

#include "app/state.h"
#include "image/bmp_image.h"

namespace {

constexpr const char* SCREENSHOT_FILE = "screenshot.bmp";

}  // namespace

void saveScreenshot() {
    measureTimer.start();
    BmpImage image;
    const bool saved =
        image.save(SCREENSHOT_FILE, IMAGE_WIDTH, IMAGE_HEIGHT, CHANNEL_COUNT, hostPixels);
    // The interval covers the image object and the whole write, not the printing.
    measureTimer.stop();

    // A stream of its own gives the default number format (six significant digits, general
    // notation) whatever another line has left std::cout set to.
    std::ostringstream line;
    line.imbue(std::locale::classic());
    if (saved) {
        line << "Saved " << SCREENSHOT_FILE << " (Elapsed " << measureTimer.elapsedMillis()
             << " ms)";
    } else {
        line << "Failed to save " << SCREENSHOT_FILE << ": " << image.getErrorMessage();
    }
    std::cout << line.str() << std::endl;
}
