#include "cli/usage.h"

namespace moravel::cli {

std::string_view usageText()
{
    return R"(Usage: moravel-render [OPTION]... -o FILE
  or:  moravel-render join [--quiet] [--format FORMAT] -o FILE PART...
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
  --from FILE             take the picture and paint recorded in FILE (a .png
                          or .tif that moravel-render wrote) as the defaults;
                          the options given override them, wherever they stand
  --part K/N              render part K of N (0 <= K < N <= the height): rows
                          floor(K*H/N) to floor((K+1)*H/N)-1 of the picture
                          that the other options describe, to a .png or .tif
  --threads N             threads computing rows, 1 to 1024 (default: the
                          MORAVEL_THREADS variable, else one per processor)
  --quiet                 no progress bar
  -o FILE                 the picture to write: FILE.bmp or FILE.png
  --help                  show this help and exit
  --version               show the version and exit

Numbers use '.' as the decimal point and must be whole arguments. The view
bounds, c and the paint factors take anything a window field reads as a
number, "inf" and "nan" included; the picture then fails or comes out as it
does in the window.

Every .png and .tif records its parameters (the "moravel." text pairs), so
that --from can draw it again and join can check the parts. "join" streams
parts, given in any order, into the whole picture: byte for byte the file
that one run writes. When the parts are not all of one picture, or miss or
repeat rows, or cannot be read, it names them, writes nothing and exits 1.

Exit status: 0 when the picture was written, 1 when an arithmetic error, a
lack of memory or the file stopped it, 2 for a bad command line, 128 plus the
signal's number (130 for Ctrl-C) when interrupted. No file is written unless
the whole picture is.
)";
}

} // namespace moravel::cli
