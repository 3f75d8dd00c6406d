#pragma once

// The registry of picture formats: every format the programs write or read,
// with its names and what it can hold, and the one place that chooses a
// writer, an output or a reader for a format or a file name. Choosing a
// format by -o, --format, or by what a picture must do (carry its
// parameters, be a part of a poster, go into memory) asks here.

#include "files/scratch_folder.h"
#include "formats/deep_zoom_descriptor.h"
#include "formats/picture_output.h"
#include "formats/picture_reader.h"
#include "formats/picture_writer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moravel {

enum class PictureFormat { Bmp, Png, Tiff, Exr, DeepZoom };

// What a format is and can do.
struct FormatTraits {
    PictureFormat format;
    std::span<const std::string_view> extensions;  // of its file names, the first one its name: "tif", "tiff"
    bool oneFile;    // one file, which may be a device or a FIFO; otherwise a folder of files with a descriptor
    bool holdsText;  // keeps the text pairs, and with them the parameters
    bool seeks;      // its writer seeks and reads back: for a device or a FIFO it is made in TMPDIR first
    bool readable;   // openPictureReader reads its rows: a part of a poster may be one
    bool inMemory;   // makeMemoryWriter writes it into memory
    bool usesTemporaryFolder;  // its writer keeps files in TMPDIR while it writes (temporaryFiles), into any target
    bool holdsCounts;  // its pixels are escape counts (PixelLayout::Counts), not grey levels or colours
};

// Whether writing the picture `path` in the format keeps files in TMPDIR:
// always for a format that uses the temporary folder, and for a format
// that seeks when the picture goes into a device or a FIFO.
bool needsTemporaryFolder(PictureFormat format, const std::string &path);

// Every format, in the order messages list them: bmp, png, tif, exr, dzi.
std::span<const FormatTraits> pictureFormats();
const FormatTraits &traitsOf(PictureFormat format);

// Whether a file of the format can be a part of a poster: it carries the
// parameters that the join checks and is read back by it.
inline bool canBePart(PictureFormat format) { return traitsOf(format).holdsText && traitsOf(format).readable; }

// The format whose extension ends the last part of the path, in any case
// (something must stand before the dot): ".png", ".tif", ".dzi" ...
std::optional<PictureFormat> formatForFileName(std::string_view fileName);
// The extensions that formatForFileName knows: ".bmp, .png, .tif, .tiff, .exr or .dzi".
std::string fileNameExtensionsText();

// A one-file format by one of its extensions, in any case, as --format
// names it for a device or a FIFO ("png", "TIF").
std::optional<PictureFormat> oneFileFormatNamed(std::string_view name);
// The names that oneFileFormatNamed knows: "bmp, png, tif, tiff or exr".
std::string oneFileFormatNamesText();

// Why the format cannot hold a picture of that size ("a bitmap file holds
// at most ..."), or nothing when it can. Checked before anything is drawn:
// the command line reports it as a usage error.
std::optional<std::string> pictureSizeProblem(PictureFormat format, std::int64_t width, std::int64_t height);

// The sizes of the reduced levels of a TIFF that the TIFF writer makes
// (vips_bridge/tiff_writer.h): each half the one above (rounded down), while
// either side of the one above is larger than a tile of 256 and neither is
// a single pixel.
struct LevelSize {
    std::uint64_t width, height;
};
std::vector<LevelSize> tiffReducedLevels(std::int64_t width, std::int64_t height);

// The most that the format's writer keeps in TMPDIR while it writes the
// picture, for a check of the room there before it starts: a TIFF's
// reduced levels, a file each, as their tiles would be uncompressed (and,
// for a device or a FIFO, the whole file); an OpenEXR file for a device or
// a FIFO, its blocks stored as they are; none for the formats and targets
// that keep nothing there (files/scratch_folder.h checks the room for them).
TemporaryFiles temporaryFiles(PictureFormat format, const PictureInfo &info, bool direct);

// The layout of the rows that a file of the format holds for a picture of
// that layout of colours: escape counts for the formats that hold them,
// the colours themselves for the others.
inline PixelLayout fileLayout(PictureFormat format, PixelLayout colours)
{
    return traitsOf(format).holdsCounts ? PixelLayout::Counts : colours;
}

// The writer of a one-file format into `target`. The size must be one the
// format can hold (pictureSizeProblem), and the layout the format's
// (fileLayout). `threads` is how many threads the
// encoder may compress on (0: one per processor); the bytes do not depend
// on it. Throws PictureWriteError, for a poster too (makePictureOutput).
std::unique_ptr<RowWriter> makeRowWriter(PictureFormat format, const PictureInfo &info, const OutputTarget &target,
                                         int threads = 0);

// The writer of a picture into `bytes`, which it fills, from empty, with
// the very bytes the format's file would hold; complete after finish(). For
// the formats whose traits say inMemory (PNG: the tiles a server sends);
// throws PictureWriteError for the others. `bytes` outlives the writer.
std::unique_ptr<RowWriter> makeMemoryWriter(PictureFormat format, const PictureInfo &info,
                                            std::vector<std::uint8_t> &bytes, int threads = 1);

// Where the picture named `path` goes in `format`: its temporary file, or
// a poster's temporary folder. Nothing is touched until open().
struct OutputChoices {
    TileFormat tiles = TileFormat::Png;  // for a Deep Zoom poster
};
std::unique_ptr<PictureOutput> makePictureOutput(const std::string &path, PictureFormat format,
                                                 OutputChoices choices = {});

// The reader of a picture's rows (the readable formats, told by their
// content, read as moravel-render writes them: formats/png_reader.h,
// formats/tiff_reader.h, formats/exr_reader.h). The file is opened once and
// must be a regular one (files/input_file.h); `stop` is the program's stop
// request, which ends a read that a signal interrupts. The escape counts of
// an OpenEXR file come row by row from its readCounts. Throws
// PictureReadError.
std::unique_ptr<PictureReader> openPictureReader(const std::string &path,
                                                 const std::atomic<bool> *stop = nullptr);

// The text pairs of any file that holds them, chosen by its name: a Deep
// Zoom poster's page (NAME.html, or the one beside NAME.dzi; at most
// kViewerPageLimit bytes), otherwise the picture's own (openPictureReader).
// Throws PictureReadError.
std::vector<TextEntry> pictureText(const std::string &path);

// The largest page of a poster that is read: the pages moravel-render
// writes take a few kilobytes.
inline constexpr std::size_t kViewerPageLimit = 1 << 20;

} // namespace moravel
