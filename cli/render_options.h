#pragma once

// Everything one run of moravel-render is asked to do. The defaults are the
// main window's when it opens.

#include "cli/output_format.h"
#include "engine/escape.h"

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
    std::int32_t kind = kJulia;
    double re_min = -1.4;
    double re_max = 1.4;
    double im_min = -1.4;
    double im_max = 1.4;
    double re_c = 0.104945;
    double im_c = 0.788569;
    std::int32_t iterations = 100;
    std::int32_t width = 380;
    std::int32_t height = 380;
    std::optional<PaintFactors> paint;  // none: the grey picture
    std::optional<int> threads;         // none: the row pool's default
    bool quiet = false;
    std::string outputFile;
    OutputFormat format = OutputFormat::Bmp;
};

} // namespace moravel::cli
