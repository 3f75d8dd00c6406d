#pragma once

// What libvips does for the formats - the writing of TIFF files and Deep
// Zoom pyramids - behind one interface. It is implemented by a module of
// its own (vips_bridge/, the file moravel-vips.so), which is loaded by name
// on first use (files/program_module.h tells where it is looked for): a
// program that writes a PNG or a bitmap, or reads a picture
// (formats/png_reader.h, formats/tiff_reader.h), never loads libvips and the
// dozens of libraries it brings, and starts in a few milliseconds.

#include "files/program_module.h"
#include "formats/deep_zoom_descriptor.h"
#include "formats/picture_writer.h"

#include <memory>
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

// The module's one entry point, ImageLibrary *moravel_image_library(int
// version): its library when it implements interface version `version`,
// nothing otherwise.
inline constexpr int kImageLibraryVersion = 3;
inline constexpr ProgramModule kImageModule{"the image library", "MORAVEL_IMAGE_MODULE",
                                            "lib/moravel/modules/moravel-vips.so", "moravel_image_library"};

// The module cannot be used: what() names the file and says why.
using ImageLibraryError = ProgramModuleError;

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

} // namespace moravel
