#pragma once

// Where the programs find OpenSeadragon, the viewer that moravel-render
// copies beside every Deep Zoom poster and a tile server serves: the folder
// that holds openseadragon.min.js and its images/ (the buttons).
//
//   1. $MORAVEL_VIEWER_DIR, when set (it must then hold the files);
//   2. share/moravel/openseadragon beside the program's own folder: the
//      installed layout (PREFIX/bin/moravel-render and
//      PREFIX/share/moravel/openseadragon), which the build tree mirrors
//      (BUILD/cli/moravel-render and BUILD/share/moravel/openseadragon).

#include <optional>
#include <string>

namespace moravel {

inline constexpr const char *kViewerFolderVariable = "MORAVEL_VIEWER_DIR";

struct ViewerAssets {
    std::optional<std::string> folder;  // found
    std::string error;                  // otherwise: where they were looked for
};

ViewerAssets findViewerAssets();

// The rule above for a given variable value (null: not set) and program path.
ViewerAssets findViewerAssets(const char *variable, const std::string &programPath);

} // namespace moravel
