#pragma once

// The parameters that travel with a picture file, so that it can be drawn
// again (--from) and its parts joined: everything that decides the pixels,
// and the part of the poster the file holds, if it is one.
//
// They are stored as text pairs (a PNG tEXt chunk each, lines of a TIFF's
// ImageDescription), every key beginning with "moravel.":
//
//   moravel.version=1
//   moravel.kind=mandelbrot2
//   moravel.view=-2 1 -1.5 1.5          re_min re_max im_min im_max
//   moravel.c=0.104945 0.788569
//   moravel.iterations=1000
//   moravel.size=3840x2160              the whole picture's, also in a part
//   moravel.paint=1 1 10                only in a painted picture
//   moravel.part=3/8                    only in a part
//
// Reals are the shortest decimal text that reads back as the same 64-bit
// value in the "C" locale ("0.1", "1e-300", "-0", "inf", "-inf"); a NaN is
// written as "nan(0xPAYLOAD)" or "-nan(0xPAYLOAD)", which strtod reads back
// bit for bit. Other pairs in the file are left alone.

#include "cli/picture_part.h"
#include "rows/render_driver.h"
#include "rows/row_painter.h"
#include "formats/picture_writer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moravel::cli {

struct PictureDescription {
    PictureParams picture;
    std::optional<PaintFactors> paint;  // none: the grey picture
    std::optional<PicturePart> part;    // none: the whole picture
};

// Whether two descriptions are of the same whole picture, bit for bit (a NaN
// equals a NaN of the same bits); the parts are not compared.
bool samePicture(const PictureDescription &a, const PictureDescription &b);

inline constexpr std::string_view kDescriptionVersion = "1";

// The pairs in the order above.
std::vector<TextEntry> descriptionText(const PictureDescription &description);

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

// The shortest exact text of a real, as described above.
std::string exactRealText(double value);

// "julia", "mandelbrot2", "mandelbrot3"; none for any other kind.
std::optional<std::int32_t> kindNamed(std::string_view name);
std::string kindName(std::int32_t kind);

} // namespace moravel::cli
