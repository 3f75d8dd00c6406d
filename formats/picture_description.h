#pragma once

// The parameters that travel with a picture file, so that it can be drawn
// again (--from) and its parts joined: everything that decides the pixels,
// and the part of the poster the file holds, if it is one. They are text
// pairs whose keys begin with "moravel."; README.md describes the form
// ("The parameters travel with the picture"), and this file reads and
// writes it.

#include "deep/deep_view.h"
#include "formats/picture_part.h"
#include "formats/picture_writer.h"
#include "rows/render_driver.h"
#include "rows/row_painter.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moravel {

struct PictureDescription {
    PictureParams picture;              // for a deep picture: its kind, c, iterations and size
    std::optional<PaintFactors> paint;  // none: the grey picture
    std::optional<PicturePart> part;    // none: the whole picture
    // A deep picture's location, drawn in the deep arithmetic (picture's
    // view bounds are then not used); none: the view bounds, in the
    // ordinary arithmetic.
    std::optional<deep::DeepLocation> deep;
};

// Whether two descriptions are of the same whole picture, bit for bit (a NaN
// equals a NaN of the same bits); the parts are not compared.
bool samePicture(const PictureDescription &a, const PictureDescription &b);

// Version 1 describes pictures by their view bounds, version 2 deep
// pictures by their centre and zoom: a reader of version 1 refuses those.
inline constexpr std::string_view kDescriptionVersion = "1";
inline constexpr std::string_view kDeepDescriptionVersion = "2";
inline constexpr std::string_view kDescriptionKeyPrefix = "moravel.";

// The program that draws a description: the commands on a poster's page name it.
inline constexpr std::string_view kRenderProgram = "moravel-render";

// The pairs in README's order: version, kind, view (or, for a deep picture,
// center, zoom, escape, then reference and steps where given), c,
// iterations, size, then paint and part where the picture has them.
std::vector<TextEntry> descriptionText(const PictureDescription &description);

// The layout of the picture's rows: grey levels, or colours when painted.
PixelLayout layoutOf(const PictureDescription &description);

struct DescriptionReading {
    enum class Result { Read, Missing, Damaged };
    Result result = Result::Missing;
    PictureDescription description;  // for Read
    std::string problem;             // for Damaged: what is wrong, e.g. "moravel.iterations is 'x'"
};

// The description among a file's text pairs. Missing when no key begins
// with "moravel."; Damaged when a key is unknown, repeated or missing, a
// value is not what the form says, or the version is not ours.
DescriptionReading readDescription(const std::vector<TextEntry> &text);

// "julia", "mandelbrot2", "mandelbrot3"; none for any other kind.
std::optional<std::int32_t> kindNamed(std::string_view name);
std::string kindName(std::int32_t kind);

} // namespace moravel
