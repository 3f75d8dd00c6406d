#pragma once

// Everything one run of moravel-render is asked to do. The defaults are the
// main window's when it opens.

#include "cli/picture_description.h"
#include "rows/render_driver.h"
#include "formats/deep_zoom_writer.h"
#include "formats/picture_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace moravel::cli {

struct RenderOptions {
    PictureParams picture;              // the window's defaults
    std::optional<PaintFactors> paint;  // none: the grey picture
    std::optional<PicturePart> part;    // none: the whole picture
    std::optional<int> threads;         // none: the row pool's default
    bool quiet = false;
    std::string outputFile;
    PictureFormat format = PictureFormat::Bmp;      // by --format, else by the file name
    std::optional<PictureFormat> requestedFormat;  // --format, when given
    TileFormat tileFormat = TileFormat::Png;        // for a Deep Zoom poster
};

// What the picture file records about itself.
inline PictureDescription descriptionOf(const RenderOptions &options)
{
    return {options.picture, options.paint, options.part};
}

// moravel-render join: the parts of one picture into the whole.
struct JoinOptions {
    std::vector<std::string> partFiles;  // in any order
    bool quiet = false;
    std::string outputFile;
    PictureFormat format = PictureFormat::Bmp;
    TileFormat tileFormat = TileFormat::Png;  // for a Deep Zoom poster
};

} // namespace moravel::cli
