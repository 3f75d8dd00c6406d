#pragma once

// What libvips does for the formats - the writing of TIFF files and Deep
// Zoom pyramids - behind one interface. It is implemented by a module of
// its own (vips_bridge/, the file moravel-vips.so), which is loaded by name
// on first use: a program that writes a PNG or a bitmap, or reads a
// picture (formats/png_reader.h, formats/tiff_reader.h), never loads libvips
// and the dozens of libraries it brings, and starts in a few milliseconds.
//
// The module is looked for
//   1. at $MORAVEL_IMAGE_MODULE, when set (the file itself);
//   2. at lib/moravel/modules/moravel-vips.so beside the program's own
//      folder (files/program_files.h): the installed layout
//      (PREFIX/bin/moravel-render, PREFIX/lib/moravel/modules/moravel-vips.so),
//      which the build tree mirrors (BUILD/cli/moravel-render and
//      BUILD/lib/moravel/modules/moravel-vips.so).
// A module that is missing, or is no module of ours or of another version,
// is an error with the file's name and the reason, never a crash.

#include "formats/deep_zoom_descriptor.h"
#include "formats/picture_writer.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace moravel {

class ImageLibrary {
public:
    virtual ~ImageLibrary() = default;

    // formats/tiff_writer.h of the module: tiled BigTIFF with its pyramid.
    virtual std::unique_ptr<RowWriter> tiffWriter(const PictureInfo &info, const OutputTarget &target,
                                                  int threads) = 0;
    // A Deep Zoom pyramid FOLDER/NAME.dzi and FOLDER/NAME_files/; threads
    // as for tiffWriter (the rows' threads, which the save makes room for).
    virtual std::unique_ptr<RowWriter> deepZoomWriter(const PictureInfo &info, TileFormat tiles,
                                                      const std::string &folder, const std::string &name,
                                                      int threads) = 0;
};

// The module's one entry point, a C function of this name and type. It
// returns its library when it implements interface version `version`,
// nothing otherwise.
inline constexpr const char *kImageLibraryEntry = "moravel_image_library";
inline constexpr int kImageLibraryVersion = 3;
using ImageLibraryEntry = ImageLibrary *(*)(int version);

inline constexpr const char *kImageModuleVariable = "MORAVEL_IMAGE_MODULE";
// Beside the program's folder.
inline constexpr const char *kImageModuleFile = "lib/moravel/modules/moravel-vips.so";

// The module cannot be used: what() names the file and says why.
class ImageLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The library, the module loaded on the first call (from any thread); the
// same error on every call when it cannot be loaded. Throws ImageLibraryError.
ImageLibrary &imageLibrary();

// The same, its failure thrown as the caller's own error (PictureWriteError
// for a writer).
template <typename Error> ImageLibrary &imageLibrary()
{
    try {
        return imageLibrary();
    } catch (const ImageLibraryError &error) {
        throw Error(error.what());
    }
}

// Where the module is looked for, by the rule above, for a given variable
// value (null: not set) and program path. (Exposed for the tests.)
std::string imageModulePath(const char *variable, const std::string &programPath);

} // namespace moravel
