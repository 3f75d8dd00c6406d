// The module's face: the image library that formats/image_library.h
// declares, made of this folder's libvips writers.

#include "formats/image_library.h"
#include "vips_bridge/deep_zoom_writer.h"
#include "vips_bridge/tiff_writer.h"

namespace moravel {

namespace {

// Holds no state, so one object can serve every call; each writer made belongs to the caller.
class VipsImageLibrary : public ImageLibrary {
public:
    std::unique_ptr<RowWriter> tiffWriter(const PictureInfo &info, const OutputTarget &target, int threads) override
    {
        return makeTiffWriter(info, target, threads);
    }

    std::unique_ptr<RowWriter> deepZoomWriter(const PictureInfo &info, TileFormat tiles, const std::string &folder,
                                              const std::string &name, int threads) override
    {
        return makeDeepZoomWriter(info, tiles, folder, name, threads);
    }
};

} // namespace

} // namespace moravel

// C linkage keeps the symbol's name unmangled, so it can be looked up by that plain name.
extern "C" moravel::ImageLibrary *moravel_image_library(int version)
{
    // Built on the first call and kept by the module: callers must not delete it.
    static moravel::VipsImageLibrary library;
    // Another version gets null, never an object with a different interface.
    return version == moravel::kImageLibraryVersion ? &library : nullptr;
}
