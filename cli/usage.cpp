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
                          1000000 a side; a .bmp file holds at most 4 GiB
  --paint RED GREEN BLUE  colour the picture as Paint does, each channel the
                          grey level times its factor, wrapped to 8 bits
                          (default: the grey picture)
  --threads N             threads computing rows, 1 to 1024 (default: the
                          MORAVEL_THREADS variable, else one per processor)
  --quiet                 no progress: neither the bar on a terminal nor the
                          line every 30 seconds in a log
  -o FILE                 the picture to write: FILE.png, FILE.tif (tiled
                          BigTIFF with reduced levels) or FILE.bmp
  --format FORMAT         png, tif or bmp whatever the name, for a device or
                          a FIFO such as -o /dev/stdout
  --help                  show this help and exit
  --version               show the version and exit

Numbers use '.' as the decimal point and must be whole arguments. The view
bounds, c and the paint factors take anything a window field reads as a
number, "inf" and "nan" included; the picture then fails or comes out as it
does in the window.

The rows go to the file as they are computed, so the memory depends on the
width, not the height. A file is written beside the target and renamed over
it once complete, so an existing file stays as it was until then; a device or
a FIFO is written into directly. Progress goes to standard error: a bar on a
terminal, otherwise a line every 30 seconds for longer runs.

Exit status: 0 when the picture was written, 1 when an arithmetic error, a
lack of memory or the file stopped it (the message says why), 2 for a bad
command line. Ctrl-C or SIGTERM stops the run, removes the unfinished file
and ends the program by that signal (a shell reports 128 plus its number, 130
for Ctrl-C); a second one ends it at once. No file is written unless the whole
picture is.
)";
}

} // namespace moravel::cli
