#pragma once

// Everything one run of moravel-render is asked to do. The defaults are the
// main window's when it opens.

#include "cli/output_format.h"
#include "engine/rows/render_driver.h"

#include <cstdint>
#include <optional>
#include <string>

namespace moravel::cli {

// The Paint factors of the three channels.
struct PaintFactors {
    double red = 0;
    double green = 0;
    double blue = 0;
};

struct RenderOptions {
    PictureParams picture;              // the window's defaults
    std::optional<PaintFactors> paint;  // none: the grey picture
    std::optional<int> threads;         // none: the row pool's default
    bool quiet = false;
    std::string outputFile;
    OutputFormat format = OutputFormat::Bmp;
};

} // namespace moravel::cli
