#include "formats/viewer_page.h"

#include <cstdio>

namespace moravel {

namespace {

std::string escapedHtml(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// A JavaScript string literal that stays one inside an HTML script element.
std::string scriptString(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string parameterRows(const std::vector<TextEntry> &parameters)
{
    std::string rows;
    for (const TextEntry &entry : parameters)
        rows += "      <tr><th>" + escapedHtml(entry.key) + "</th><td>" + escapedHtml(entry.value) + "</td></tr>\n";
    return rows;
}

} // namespace

std::string addressSegment(const std::string &name)
{
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                                || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            out += escape;
        }
    }
    return out;
}

std::string viewerPageHtml(const ViewerPage &page)
{
    const DeepZoomDescriptor &dz = page.descriptor;
    const std::string viewer = page.viewerFolder.empty() || page.viewerFolder.back() == '/' ? page.viewerFolder
                                                                                             : page.viewerFolder + "/";
    const std::string title = escapedHtml(page.title);
    return R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)" + title + R"(</title>
<style>
  html, body { margin: 0; height: 100%; background: #000; color: #eee; font: 14px sans-serif; }
  #viewer { position: absolute; inset: 0; }
  #about { position: absolute; top: 8px; left: 8px; max-width: min(34em, calc(100% - 32px));
           background: rgba(0, 0, 0, 0.75); border-radius: 6px; padding: 6px 10px; }
  #about summary { cursor: pointer; font-weight: bold; }
  #about table { border-collapse: collapse; margin: 6px 0; }
  #about th { text-align: left; font-weight: normal; color: #aaa; padding: 1px 12px 1px 0; vertical-align: top; }
  #about td { font-family: monospace; word-break: break-all; }
  #about code { display: block; white-space: pre-wrap; word-break: break-all; background: #222;
                padding: 4px 6px; margin-top: 4px; user-select: all; }
</style>
</head>
<body>
<div id="viewer"></div>
<details id="about" open>
  <summary>)" + title + R"(</summary>
  <table>
)" + parameterRows(page.parameters) + R"(  </table>
  To render it again, at any size or as a single file:
  <code id="rerender">)" + escapedHtml(page.rerender) + R"(</code>
</details>
<script src=")" + escapedHtml(viewer) + R"(openseadragon.min.js"></script>
<script>
  // The descriptor's fields, so that only the tiles are fetched (see the .dzi beside this page).
  const pyramid = {
    Image: {
      xmlns: "http://schemas.microsoft.com/deepzoom/2008",
      Url: )" + scriptString(addressSegment(page.pyramidName) + "_files/") + R"(,
      Format: )" + scriptString(dz.format) + R"(,
      Overlap: ")" + std::to_string(dz.overlap) + R"(",
      TileSize: ")" + std::to_string(dz.tileSize) + R"(",
      Size: { Width: ")" + std::to_string(dz.width) + R"(", Height: ")" + std::to_string(dz.height) + R"(" }
    }
  };
  window.viewer = OpenSeadragon({
    id: "viewer",
    prefixUrl: )" + scriptString(viewer + "images/") + R"(,
    tileSources: pyramid,
    // The canvas draws tiles loaded from disk too, and keeps each pixel a sharp square when zoomed past 1:1.
    drawer: "canvas",
    imageSmoothingEnabled: false,
    maxZoomPixelRatio: 32,
    showNavigator: true,
    navigatorPosition: "BOTTOM_RIGHT"
  });
</script>
</body>
</html>
)";
}

} // namespace moravel
