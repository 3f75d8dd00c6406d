#pragma once

// Whether a Deep Zoom poster already in a folder is one that moravel-render
// wrote, so that a new poster may replace it: NAME.dzi must be a descriptor
// as our writer makes them, NAME.html a page that ours are
// (formats/viewer_page.h), and NAME_files/ hold nothing but the levels'
// tiles and the viewer's files. Anything else is the user's, and a poster
// of that name is refused before anything is touched.

#include <optional>
#include <string>

namespace moravel {

// The first entry of the poster DIR/NAME that is not ours, as the reason
// for refusing it ("'DIR/NAME_files/notes.txt' is not part of a poster that
// moravel-render writes"); none when each entry that exists is ours (or
// none does). shownFolder starts the names in the reason ("" or "DIR/");
// viewerFolder holds the viewer's files that every poster has a copy of.
std::optional<std::string> foreignPosterEntry(const std::string &folder, const std::string &shownFolder,
                                              const std::string &name, const std::string &viewerFolder);

// The descriptor of a pyramid as our writer makes them: the Deep Zoom
// image of some size, its tiles as we make them; whitespace aside.
bool isOurDescriptor(const std::string &text);

// A page that viewerPageHtml wrote: OpenSeadragon's script and our text pairs.
bool isOurPage(const std::string &text);

} // namespace moravel
