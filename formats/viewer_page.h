#pragma once

// The page beside a Deep Zoom pyramid that shows it in OpenSeadragon.
//
// The descriptor's fields are written into the page itself, so the browser
// fetches only the tiles, as images: that works from a web server and
// straight from disk alike (browsers refuse a page on disk reading another
// file, the .dzi, as data). Every address in it is relative to the page.
//
// The viewer's own buttons stay free at the top left and its navigator at
// the top right; the page's panel sits at the bottom left and never reaches
// them, open or collapsed, on a wide screen or a phone's (where it starts
// collapsed). It tells the region on screen as a --view, updated as the
// user pans and zooms, with the commands that render that region.

#include "formats/deep_zoom_descriptor.h"
#include "formats/picture_writer.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace moravel {

struct ViewerPage {
    std::string title;               // the picture's name
    std::string pyramidName;         // NAME of NAME.dzi and NAME_files/, beside the page
    DeepZoomDescriptor descriptor;
    std::string viewerFolder;        // OpenSeadragon's files, relative to the page
    std::vector<TextEntry> parameters;  // shown as a table: what the picture is
    std::vector<std::string> rerender;  // commands that render it again
    std::vector<TextEntry> metadata;    // kept in <meta name="KEY" content="VALUE"> for programs
    // The plane's rectangle that the picture shows (re_min, re_max, im_min,
    // im_max), for the region on screen; none, or not finite: no region.
    std::optional<std::array<double, 4>> plane;
    // Commands that render the region on screen, each followed on the page
    // by "--view RE_MIN RE_MAX IM_MIN IM_MAX --size WxH -o regionFile".
    std::vector<std::string> regionCommands;
    std::string regionFile;             // as the shell reads it
};

// The whole HTML document. Text is escaped; names are percent-encoded in
// addresses, so any file name works.
std::string viewerPageHtml(const ViewerPage &page);

// The name and content of every <meta> element of a page that has both, in
// order: the metadata and "viewport" of a page that viewerPageHtml wrote,
// among whatever else an edited page holds (other <meta> elements,
// attributes in any order and quoting, comments).
std::vector<TextEntry> viewerPageMetadata(const std::string &html);

// A file name as one segment of a relative address: "my poster#2" -> "my%20poster%232".
std::string addressSegment(const std::string &name);

} // namespace moravel
