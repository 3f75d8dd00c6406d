/*
 * Holds the whole help text as one string literal and hands out a view of it. Nothing is computed:
 * defaults, limits and exit statuses are written out by hand, so a change to an option, to the
 * plan or to the progress display has to be repeated here. The 30 seconds of the log line, for
 * instance, are ProgressBar::kLogInterval, and the lines described under --check are put together
 * by planText and checkRender. The order given for --threads, the option before the environment,
 * is the one planRender applies. That a .exr is never painted matches the streaming sink, which
 * drops the paint for a file of counts.
 */
#include "cli/usage.h"

namespace moravel::cli {

// The view points into a string literal, which lives as long as the program, so a caller may keep
// it without copying. The text already ends with a newline. The row formula under --part makes
// neighbouring parts meet exactly, because the end of part K and the start of part K+1 are the
// same floor. With H = 380 and N = 3, part 0 has rows 0 to 125, part 1 rows 126 to 252 and part 2
// rows 253 to 379: 126, 127 and 127 rows, 380 together. This is what lets join refuse parts that
// miss or repeat rows.
std::string_view usageText()
{
    // In a raw string every line break and space is printed as it stands, so the column of the
    // descriptions is kept by hand, and the text starts right after the opening parenthesis to
    // avoid a blank first line. A closing parenthesis directly followed by a double quote would
    // end the literal early, so new wording must not contain that pair. Some figures worked out: a
    // grey level of 200 with a paint factor of 2 gives 400, which wraps to 144; --zoom 1 spans 4
    // in height, 2 either side of the centre; SIGTERM is signal 15, so a shell reports 143.
    return R"(Usage: moravel-render [OPTION]... -o FILE
  or:  moravel-render join [--quiet] [--format FORMAT] [--tile-format FORMAT] -o FILE PART...
Render a Moravel fractal to a picture file: the same pixels that the window
shows after Count (and Paint) for the same parameters at that size.

  --kind KIND             julia (z -> z^3 + c), mandelbrot2 or mandelbrot3
                          (default julia)
  --view RE_MIN RE_MAX IM_MIN IM_MAX
                          the rectangle of the plane (default -1.4 1.4 -1.4 1.4);
                          column 0 lies on RE_MIN and row 0 on IM_MAX
  --center RE IM          a deep view: the centre, exact decimals of any
                          length (default 0 0); drawn in the deep arithmetic
  --zoom Z                a deep view's zoom: the picture's height spans 4/Z
                          about the centre (default 1), e.g. 1e1000
  --escape E              a deep view's escape bound on |z|^2 (default 2, as
                          the window's; 4 is the community's)
  --reference RE IM       a deep view's reference point, whose orbit the
                          pixels follow (default the centre)
  --steps STEPS           a deep view's steps: bilinear (default) or single
  --c RE IM               the constant of the Julia set
                          (default 0.104945 0.788569)
  --iterations N          steps per point, a whole 32-bit number (default 100)
  --size WIDTHxHEIGHT     picture size in pixels (default 380x380), at most
                          1000000 a side; a .bmp file holds at most 4 GiB
  --paint RED GREEN BLUE  colour the picture as Paint does, each channel the
                          grey level times its factor, wrapped to 8 bits
                          (default: the grey picture)
  --from FILE             take the picture and paint recorded in FILE (a .png,
                          .tif, .exr, .dzi or .html that moravel-render wrote)
                          as the defaults; the options given override them,
                          wherever they stand
  --part K/N              render part K of N (0 <= K < N <= the height): rows
                          floor(K*H/N) to floor((K+1)*H/N)-1 of the picture
                          that the other options describe, to a .png, .tif
                          or .exr
  --threads N             threads computing rows, 1 to 1024 (default: the
                          MORAVEL_THREADS variable, else one per processor
                          the process may run on)
  --quiet                 no progress: neither the bar on a terminal nor the
                          line every 30 seconds in a log
  --check                 check the command line and print the plan without
                          rendering: output, format, rows (the first and one
                          past the last), file size, threads, the coarse
                          pass of the progress, the text pairs, and for a
                          .dzi the viewer's folder; the exit status
                          is the render's for a bad command line or a missing
                          viewer
  -o FILE                 the picture to write: FILE.png, FILE.tif (tiled
                          BigTIFF with reduced levels), FILE.bmp, FILE.exr
                          (OpenEXR: the escape counts, below), or FILE.dzi, a
                          Deep Zoom poster for web browsers (below)
  --format FORMAT         png, tif, bmp or exr whatever the name, for a device
                          or a FIFO such as -o /dev/stdout
  --tile-format FORMAT    the tiles of a Deep Zoom poster: png, the exact
                          pixels (default), or jpeg (quality 85, the colour
                          at half resolution), smaller files, above all for
                          pictures full of detail
  --help                  show this help and exit
  --version               show the version and exit

Numbers use '.' as the decimal point and must be whole arguments. The view
bounds, c and the paint factors take anything a window field reads as a
number, "inf" and "nan" included; the picture then fails or comes out as it
does in the window. A deep view's centre, zoom and reference point are exact
decimals (digits, one point, an exponent: no inf, nan or hexadecimal), and
--view cannot be given with them.

The rows go to the file as they are computed, so the memory depends on the
width, not the height. A file is written beside the target and renamed over
it once complete, so an existing file stays as it was until then; a device or
a FIFO is written into directly. Progress goes to standard error: a bar on a
terminal, otherwise a line every 30 seconds for longer runs. Its share and
time left follow the work: a coarse pass over a thousandth of the pixels
first estimates what each row costs, and the run measures what a step and a
pixel take as it goes.

Every .png, .tif and .exr records its parameters (the "moravel." text
pairs), so that --from can draw it again and join can check the parts.
A .exr holds no colours but each pixel's escape count (channel N, UINT; the
iterations for a point that never escaped) and the squared modulus of the z
its orbit ended at (channel Z2, FLOAT): the paint is among its pairs only.
Parts of .exr join into a .exr alone. "join" streams
parts, given in any order, into the whole picture: byte for byte the file
that one run writes. When the parts are not all of one picture, or miss or
repeat rows, or cannot be read, it names them, writes nothing and exits 1.

A Deep Zoom poster is the picture as a pyramid of small tiles that a zooming
web viewer shows from the whole picture down to single pixels: FILE.dzi and
the tiles in FILE_files/, with FILE.html beside them, the page that shows it
(in OpenSeadragon, whose files go into FILE_files/viewer/) and tells the
parameters. The folder works from a web server or straight from disk.
moravel-render copies the viewer from the folder that the MORAVEL_VIEWER_DIR
variable names, else from ../share/moravel/openseadragon beside its own
folder.

Exit status: 0 when the picture was written, 1 when an arithmetic error, a
lack of memory or the file stopped it (the message says why), 2 for a bad
command line. Ctrl-C or SIGTERM stops the run, removes the unfinished file
and ends the program by that signal (a shell reports 128 plus its number, 130
for Ctrl-C); a second one ends it at once. No file is written unless the whole
picture is.
)";
}

} // namespace moravel::cli
