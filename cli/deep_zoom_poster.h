#pragma once

// A Deep Zoom poster as moravel-render writes it for -o NAME.dzi: the
// pyramid (NAME.dzi, NAME_files/), the page NAME.html that shows it, and
// the viewer's own files in NAME_files/viewer/, so that the folder works
// offline, from a web server or straight from disk. All or nothing: see
// formats/deep_zoom_output.h.

#include "cli/picture_description.h"
#include "formats/deep_zoom_output.h"
#include "formats/deep_zoom_writer.h"
#include "formats/picture_writer.h"

#include <memory>
#include <string>

namespace moravel::cli {

class DeepZoomPoster {
public:
    DeepZoomPoster(std::string dziPath, TileFormat tiles, PictureDescription description, std::string viewerFolder);

    // The temporary folder. Throws PictureWriteError.
    void open();

    // After open(): the writer of the pyramid's rows, from the top. Throws PictureWriteError.
    std::unique_ptr<RowWriter> makeWriter(const PictureInfo &info);

    // After the writer's finish(): the page and the viewer beside the
    // pyramid, everything moved into place. Throws PictureWriteError.
    void commit();

private:
    std::string m_dziPath;
    TileFormat m_tiles;
    PictureDescription m_description;
    std::string m_viewerFolder;
    DeepZoomOutput m_output;
};

// What the page shows and keeps (exposed for the tests).
std::vector<TextEntry> pageParameters(const PictureDescription &description);
std::vector<std::string> rerenderCommands(const PictureDescription &description, const std::string &pageName,
                                          const std::string &pictureName);

} // namespace moravel::cli
