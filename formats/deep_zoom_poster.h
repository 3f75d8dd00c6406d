#pragma once

// A Deep Zoom poster, as -o NAME.dzi writes it: the pyramid (NAME.dzi,
// NAME_files/), the page NAME.html that shows it, and the viewer's own files
// in NAME_files/viewer/, so that the folder works offline, from a web server
// or straight from disk. All or nothing, and an old poster is replaced only
// when it is ours: see formats/deep_zoom_output.h and formats/poster_ownership.h.
//
// The page shows the picture's parameters (the text pairs of the writer's
// PictureInfo, formats/picture_description.h), the commands that render it
// again and those that render the region on screen, and keeps the pairs for
// --from.

#include "formats/deep_zoom_descriptor.h"
#include "formats/deep_zoom_output.h"
#include "formats/picture_output.h"

#include <memory>
#include <string>
#include <vector>

namespace moravel {

class DeepZoomPoster : public PictureOutput {
public:
    DeepZoomPoster(std::string dziPath, TileFormat tiles);

    // The viewer found (formats/viewer_assets.h) and the temporary folder made.
    void open() override;
    std::vector<std::string> leftovers() const override { return m_output.leftovers(); }
    // The writer of the pyramid's rows; the libvips save picks its own
    // threads, and makes room for the rows' `threads` too.
    std::unique_ptr<RowWriter> makeWriter(const PictureInfo &info, int threads) override;
    // The page and the viewer beside the pyramid, everything moved into place.
    bool commit(const KeepDecision &keep) override;
    using PictureOutput::commit;

private:
    TileFormat m_tiles;
    std::string m_viewerFolder;
    PictureInfo m_picture;  // what the page tells: the size and the text pairs
    DeepZoomOutput m_output;
};

// What the page shows of the text pairs: every pair but the version, and
// the constant c only for the Julia set, keys without "moravel.". (Exposed
// for the tests.)
std::vector<TextEntry> pageParameters(const std::vector<TextEntry> &text);

// The commands that render the picture again: from the page, and spelled out.
std::vector<std::string> rerenderCommands(const std::vector<TextEntry> &text, const std::string &pageName,
                                          const std::string &pictureName);

// The commands that render a region of the picture, before its --view and
// --size: from the page, and spelled out.
std::vector<std::string> regionCommands(const std::vector<TextEntry> &text, const std::string &pageName);

// The plane's rectangle of the pairs' view, when it is there and finite.
std::optional<std::array<double, 4>> planeOfView(const std::vector<TextEntry> &text);

} // namespace moravel
