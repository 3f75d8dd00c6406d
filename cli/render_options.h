#pragma once

// What the command line asks of moravel-render, as read (cli/argument_parser.h)
// and before it is resolved into a plan (cli/render_plan.h). The defaults
// are the main window's when it opens.

#include "deep/deep_view.h"
#include "formats/deep_zoom_descriptor.h"
#include "formats/picture_formats.h"
#include "formats/picture_part.h"
#include "rows/render_driver.h"
#include "rows/row_painter.h"

#include <optional>
#include <string>
#include <vector>

namespace moravel::cli {

// What render and join both write: the options they share.
struct OutputOptions {
    std::string outputFile;                        // -o
    PictureFormat format = PictureFormat::Bmp;     // by --format, else by the file name
    std::optional<PictureFormat> requestedFormat;  // --format, when given
    TileFormat tileFormat = TileFormat::Png;       // for a Deep Zoom poster
    bool quiet = false;
};

// One render.
struct RenderOptions : OutputOptions {
    PictureParams picture;              // the window's defaults
    std::optional<PaintFactors> paint;  // none: the grey picture
    std::optional<PicturePart> part;    // none: the whole picture
    std::optional<int> threads;         // none: the row pool's default
    bool checkOnly = false;             // --check: print the plan, render nothing
    // A deep view's location (--center, --zoom, --escape, --reference,
    // --steps, or --from a deep picture): drawn in the deep arithmetic.
    std::optional<deep::DeepLocation> deep;
    bool viewGiven = false;             // --view on the command line
    bool deepGiven = false;             // one of the deep options on the command line
    bool centreOrZoomGiven = false;     // --center or --zoom on the command line
};

// moravel-render join: the parts of one picture into the whole.
struct JoinOptions : OutputOptions {
    std::vector<std::string> partFiles;  // in any order
};

} // namespace moravel::cli
