#pragma once

// A poster's page as the writer makes it, from fuzz input: the input cut at
// its NULs into a title and pairs of key and value, so that any bytes reach
// every field the page repeats.

#include "formats/deep_zoom_descriptor.h"
#include "formats/viewer_page.h"

#include <string>
#include <vector>

namespace moravel::fuzzing {

// The input's pieces between NULs; at least one.
inline std::vector<std::string> piecesAtNuls(const std::string &text)
{
    std::vector<std::string> pieces(1);
    for (const char c : text) {
        if (c == '\0')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

// Pieces 0-1, 2-3, ... as pairs, from `first` on.
inline std::vector<TextEntry> pairsOf(const std::vector<std::string> &pieces, std::size_t first = 0)
{
    std::vector<TextEntry> pairs;
    for (std::size_t i = first; i + 1 < pieces.size(); i += 2)
        pairs.push_back({pieces[i], pieces[i + 1]});
    return pairs;
}

// The page of a 300 x 200 pyramid named `name`, titled `title`, holding `pairs`.
inline std::string writtenPage(const std::vector<TextEntry> &pairs, const std::string &name, const std::string &title)
{
    ViewerPage page;
    page.title = title;
    page.pyramidName = name;
    page.descriptor = deepZoomDescriptor(300, 200, TileFormat::Png);
    page.viewerFolder = "viewer";
    page.parameters = pairs;
    page.rerender = {title};
    page.metadata = pairs;
    return viewerPageHtml(page);
}

} // namespace moravel::fuzzing
