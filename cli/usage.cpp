#include "cli/usage.h"

namespace moravel::cli {

std::string_view usageText()
{
    return R"(Usage: moravel-render [OPTION]... -o FILE
Render a Moravel fractal to a picture file: the same pixels that the window
shows after Count (and Paint) for the same parameters at that size.

  --kind KIND             julia (z -> z^3 + c), mandelbrot2 or mandelbrot3
                          (default julia)
  --view RE_MIN RE_MAX IM_MIN IM_MAX
                          the rectangle of the plane (default -1.4 1.4 -1.4 1.4);
                          column 0 lies on RE_MIN and row 0 on IM_MAX
  --c RE IM               the constant of the Julia set
                          (default 0.104945 0.788569)
  --iterations N          steps per point, a whole 32-bit number (default 100)
  --size WIDTHxHEIGHT     picture size in pixels (default 380x380), at most
                          32767 a side and 268435456 pixels in all
  --paint RED GREEN BLUE  colour the picture as Paint does, each channel the
                          grey level times its factor, wrapped to 8 bits
                          (default: the grey picture)
  --threads N             threads computing rows, 1 to 1024 (default: the
                          MORAVEL_THREADS variable, else one per processor)
  --quiet                 no progress bar
  -o FILE                 the picture to write: FILE.bmp, FILE.png, or
                          FILE.dzi, a Deep Zoom poster for web browsers (below)
  --tile-format FORMAT    the tiles of a Deep Zoom poster: png, the exact
                          pixels (default), or jpeg, smaller files
  --help                  show this help and exit
  --version               show the version and exit

Numbers use '.' as the decimal point and must be whole arguments. The view
bounds, c and the paint factors take anything a window field reads as a
number, "inf" and "nan" included; the picture then fails or comes out as it
does in the window.

A Deep Zoom poster is the picture as a pyramid of small tiles that a zooming
web viewer shows from the whole picture down to single pixels: FILE.dzi and
the tiles in FILE_files/, with FILE.html beside them, the page that shows it
(in OpenSeadragon, whose files go into FILE_files/viewer/) and tells the
parameters. The folder works from a web server or straight from disk.
"--from FILE.html" (or FILE.dzi) takes the parameters from the page.
moravel-render copies the viewer from the folder that the MORAVEL_VIEWER_DIR
variable names, else from ../share/moravel/openseadragon beside its own
folder.

Exit status: 0 when the picture was written, 1 when an arithmetic error, a
lack of memory or the file stopped it, 2 for a bad command line, 128 plus the
signal's number (130 for Ctrl-C) when interrupted. No file is written unless
the whole picture is.
)";
}

} // namespace moravel::cli
