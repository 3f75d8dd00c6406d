/*
 * Builds the HTML page that shows a Deep Zoom pyramid in OpenSeadragon, and reads the name and
 * content pairs of such a page back. viewerPageHtml fills a fixed page from a ViewerPage; the
 * caller's texts go through the escaper that suits their place: escapedHtml or wholeWords in
 * markup, scriptString in a script, addressSegment for the pyramid's name in a URL.
 * viewerPageMetadata undoes what metadataTags wrote, so escapedHtml and unescapedHtml must cover
 * the same characters. No state is kept between calls.
 */
#include "formats/viewer_page.h"

#include "view/strict_number.h"

#include <cstdio>
#include <string_view>

namespace moravel {

namespace {

// Makes text fit for element content and for attribute values in either kind of quotes. The
// ampersand has to be escaped too, or a text that already reads &lt; would come back from the page
// as a bare less-than sign.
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

// The inverse of escapedHtml for the five entities it writes; other entities stay as they stand.
std::string unescapedHtml(const std::string &text)
{
    static const struct {
        std::string_view entity;
        char c;
    } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    // A single pass whose output is not scanned again, so each escape is undone once: &amp;lt;
    // gives &lt; and not the character that this would name in turn.
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto &e : entities) {
            if (text.compare(i, e.entity.size(), e.entity) == 0) {
                out += e.c;
                i += e.entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// Escaped text whose words a line never breaks, not even after a hyphen
// ("--size"): each word in a span that does not wrap, the spaces between.
std::string wholeWords(const std::string &text)
{
    std::string out;
    std::size_t start = 0;
    // The bound includes text.size() so that the step past the last word ends the loop: with no
    // space left, space becomes text.size() and start one more than that. Empty text runs through
    // once and adds nothing.
    while (start <= text.size()) {
        std::size_t space = text.find(' ', start);
        if (space == std::string::npos)
            space = text.size();
        // Of two spaces in a row, the empty word between them gets no span, but both spaces are
        // kept, so the text content of the result equals the input.
        if (space > start)
            out += "<span class=\"w\">" + escapedHtml(text.substr(start, space - start)) + "</span>";
        if (space < text.size())
            out += ' ';
        start = space + 1;
    }
    return out;
}

constexpr std::string_view kMetaStart = "<meta name=\"";
constexpr std::string_view kMetaMiddle = "\" content=\"";
constexpr std::string_view kMetaEnd = "\">";

// The double quotes around both values are why escapedHtml must turn a quote into an entity:
// viewerPageMetadata takes the value up to the next bare quote. Newlines inside a value are kept
// as they are.
std::string metadataTags(const std::vector<TextEntry> &metadata)
{
    std::string tags;
    for (const TextEntry &entry : metadata)
        tags += std::string(kMetaStart) + escapedHtml(entry.key) + std::string(kMetaMiddle) + escapedHtml(entry.value)
                + std::string(kMetaEnd) + "\n";
    return tags;
}

std::string commandBlocks(const std::vector<std::string> &commands)
{
    std::string blocks;
    for (const std::string &command : commands)
        blocks += "  <code class=\"rerender\">" + wholeWords(command) + "</code>\n";
    return blocks;
}

// Values are split into unbreakable words because they may hold long options or numbers; keys are
// only escaped.
std::string parameterRows(const std::vector<TextEntry> &parameters)
{
    std::string rows;
    for (const TextEntry &entry : parameters)
        rows += "      <tr><th>" + escapedHtml(entry.key) + "</th><td>" + wholeWords(entry.value) + "</td></tr>\n";
    return rows;
}

// The picture's plane and the commands of the region, for the page's script.
std::string regionScript(const ViewerPage &page)
{
    // Without a plane the other two constants are not defined either. That works because
    // showRegion in the page returns on a null plane before it uses them.
    if (!page.plane)
        return "  const plane = null;\n";
    // The order of the four bounds is fixed: the page's script unpacks the array as reMin, reMax,
    // imMin, imMax.
    const auto &[reMin, reMax, imMin, imMax] = *page.plane;
    std::string commands;
    for (const std::string &command : page.regionCommands)
        commands += (commands.empty() ? "" : ", ") + scriptString(command);
    // Width and height are those of the full picture, by which the script divides the plane's
    // extent to get the size of one pixel.
    return "  const plane = { bounds: [" + exactRealText(reMin) + ", " + exactRealText(reMax) + ", "
           + exactRealText(imMin) + ", " + exactRealText(imMax) + "], width: " + std::to_string(page.descriptor.width)
           + ", height: " + std::to_string(page.descriptor.height) + " };\n  const regionCommands = [" + commands
           + "];\n  const regionFile = " + scriptString(page.regionFile) + ";\n";
}

// The blocks are left empty for showRegion to fill whenever the view changes. It pairs the i-th
// block with regionCommands[i], so there must be exactly one block for each command that
// regionScript writes.
std::string regionCommandBlocks(const ViewerPage &page)
{
    if (!page.plane || page.regionCommands.empty())
        return "";
    std::string blocks = "  <p>To render the region on screen as a picture of its own (<span class=\"w\">--size</span> "
                         "sets its size):</p>\n";
    for (std::size_t i = 0; i < page.regionCommands.size(); ++i)
        blocks += "  <code class=\"region-command\"></code>\n";
    return blocks;
}

} // namespace

namespace {

// The white space that separates attributes in HTML. Unlike std::isspace, it does not depend on
// the locale and leaves out the vertical tab.
bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// HTML ignores the case of ASCII letters in tag and attribute names; other bytes, such as those of
// UTF-8 letters, stay as they are.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The attributes of the tag whose name ends at `at`, up to its '>', which
// `at` is left after; false when the page ends first.
bool readAttributes(const std::string &html, std::size_t &at, std::vector<TextEntry> &attributes)
{
    for (;;) {
        // A slash between attributes counts as a separator, so <meta ... /> is read like <meta
        // ...>.
        while (at < html.size() && (isHtmlSpace(html[at]) || html[at] == '/'))
            ++at;
        if (at >= html.size())
            return false;
        if (html[at] == '>') {
            ++at;
            return true;
        }
        std::string name;
        // Names are stored in lower case, which lets viewerPageMetadata find NAME= by comparing
        // with name.
        while (at < html.size() && !isHtmlSpace(html[at]) && html[at] != '=' && html[at] != '>' && html[at] != '/')
            name += lowerAscii(html[at++]);
        while (at < html.size() && isHtmlSpace(html[at]))
            ++at;
        std::string value;
        if (at < html.size() && html[at] == '=') {
            ++at;
            while (at < html.size() && isHtmlSpace(html[at]))
                ++at;
            // A quoted value runs to the next quote of the same kind, so it may hold spaces, a >
            // or the other quote. A missing closing quote means the page ended inside the tag.
            if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
                const std::size_t end = html.find(html[at], at + 1);
                if (end == std::string::npos)
                    return false;
                value = html.substr(at + 1, end - at - 1);
                at = end + 1;
            } else {
                // An unquoted value ends at white space or >, but not at a slash: content=a/b
                // gives a/b.
                while (at < html.size() && !isHtmlSpace(html[at]) && html[at] != '>')
                    value += html[at++];
            }
        }
        // Entities are decoded only now, after the value's end is known, so a &quot; inside it
        // could not end it early. An attribute without = is kept with an empty value.
        attributes.push_back({std::move(name), unescapedHtml(value)});
    }
}

} // namespace

std::vector<TextEntry> viewerPageMetadata(const std::string &html)
{
    // Every <meta> element with a name and a content, whatever else the page
    // holds and in whatever order their attributes come; not in comments.
    std::vector<TextEntry> pairs;
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string::npos) {
        // Comments are skipped whole, so a meta tag that is commented out is not reported. The
        // search resumes at the closing mark, which holds no < itself; an unclosed comment ends
        // the search.
        if (html.compare(at, 4, "<!--") == 0) {
            at = html.find("-->", at + 4);
            if (at == std::string::npos)
                break;
            continue;
        }
        ++at;
        std::size_t end = at;
        // The length test comes first and keeps the index within the four letters.
        while (end < html.size() && end - at < 4 && lowerAscii(html[end]) == "meta"[end - at])
            ++end;
        // The name must end right after its four letters, which rejects tags such as <metadata>.
        // The search then goes on just behind the < already seen.
        if (end - at < 4 || end >= html.size() || !(isHtmlSpace(html[end]) || html[end] == '/' || html[end] == '>'))
            continue;
        at = end;
        std::vector<TextEntry> attributes;
        // A tag cut off by the end of the page is dropped, and the pairs found before it are still
        // returned.
        if (!readAttributes(html, at, attributes))
            break;
        // The first attribute of a given name wins, as in HTML. The pointer stays valid because
        // the list is no longer changed.
        const auto value = [&attributes](std::string_view name) -> const std::string * {
            for (const TextEntry &attribute : attributes)
                if (attribute.key == name)
                    return &attribute.value;
            return nullptr;
        };
        // A tag with only one of the two, such as the page's charset tag, is passed over. The
        // page's own viewport tag has both, so it is among the pairs returned.
        if (const std::string *name = value("name"), *content = value("content"); name && content)
            pairs.push_back({*name, *content});
    }
    return pairs;
}

// Percent-encodes a name as one segment of a URL path. A slash is encoded too, so separators have
// to be added after the call, as viewerPageHtml does with _files/.
std::string addressSegment(const std::string &name)
{
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // The characters a URL may hold unencoded, spelled out as ranges so that the locale has no
        // say in them.
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                                || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            char escape[4];
            // Works byte by byte: a space becomes %20, and a UTF-8 letter of two bytes becomes two
            // escapes. Three characters and the terminating zero fill the array exactly.
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            out += escape;
        }
    }
    return out;
}

std::string viewerPageHtml(const ViewerPage &page)
{
    const DeepZoomDescriptor &dz = page.descriptor;
    // File names are appended directly to this, so it must end in a slash. An empty folder stays
    // empty, since a slash alone would point to the root of the server and not to the page's own
    // folder.
    const std::string viewer = page.viewerFolder.empty() || page.viewerFolder.back() == '/' ? page.viewerFolder
                                                                                             : page.viewerFolder + "/";
    // Only escaped, because a title element shows tags as plain text; the panel's summary uses
    // wholeWords on the same title.
    const std::string title = escapedHtml(page.title);
    // The page's fixed text is in raw strings, each of which ends at the first closing parenthesis
    // followed by a double quote. Text added to the page must avoid that pair, which is why the
    // matchMedia call uses single quotes. The order of the parts matters as well: the viewer's
    // script is loaded before the script that calls it, and the panel exists before it is moved
    // into the viewer.
    return R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)" + title + R"(</title>
)" + metadataTags(page.metadata) + R"(
<style>
  html, body { margin: 0; height: 100%; background: #000; color: #eee; font: 14px sans-serif; }
  #viewer { position: absolute; inset: 0; }
  /* The viewer's buttons are at the top left, its navigator at the top right: the panel stays below both. */
  #panel { position: absolute; left: 8px; bottom: 8px; box-sizing: border-box; z-index: 1;
           max-width: min(40em, calc(100% - 16px)); max-height: calc(100% - 72px); overflow: auto;
           background: rgba(0, 0, 0, 0.8); border-radius: 6px; padding: 6px 10px; }
  /* Lines break between words only; a word too long for the line scrolls with its block. */
  #panel, #panel * { overflow-wrap: normal; word-break: normal; hyphens: none; }
  #panel .w { white-space: nowrap; }
  #region code { font-family: monospace; user-select: all; }
  #region[hidden] { display: none; }
  #about summary { cursor: pointer; font-weight: bold; margin-top: 2px; }
  #about p { margin: 8px 0 0; color: #aaa; }
  #about table { border-collapse: collapse; margin: 6px 0; }
  #about th { text-align: left; font-weight: normal; color: #aaa; padding: 1px 12px 1px 0; vertical-align: top; }
  #about td { font-family: monospace; }
  #about code { display: block; white-space: pre-wrap; overflow-x: auto; background: #222;
                padding: 4px 6px; margin-top: 4px; user-select: all; }
</style>
</head>
<body>
<div id="viewer"></div>
<div id="panel">
  <div id="region" hidden>On screen: <code id="view"></code></div>
  <details id="about" open>
  <summary>)" + wholeWords(page.title) + R"(</summary>
)" + regionCommandBlocks(page) + R"(  <table>
)" + parameterRows(page.parameters) + R"(  </table>
  <p>To render the whole picture again, as one file or at another size (<span class="w">--size</span>):</p>
)" + commandBlocks(page.rerender) + R"(  </details>
</div>
<script>
  // On a phone's screen the picture comes first: the panel starts collapsed.
  if (window.matchMedia('(max-width: 600px)').matches)
    document.getElementById("about").open = false;
</script>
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
    navigatorPosition: "TOP_RIGHT"
  });
  // The panel lives in the viewer's own element, which full-page mode keeps
  // on the page while it hides everything else.
  window.viewer.element.appendChild(document.getElementById("panel"));

  // The region on screen as moravel-render's --view (column 0 on RE_MIN, row 0
  // on IM_MAX), each bound to a tenth of a screen pixel, with the commands
  // that render it at the screen's size.
)" + regionScript(page) + R"(  function boundText(value, pixel) {
    if (value === 0 || !(pixel > 0))
      return String(value);
    const digits = Math.min(17, Math.max(1, Math.ceil(Math.log10(Math.abs(value) / pixel)) + 2));
    return String(Number(value.toPrecision(digits)));
  }
  // The words of a command, each kept whole on its line (see the style).
  function showWords(element, text) {
    element.replaceChildren(...text.split(" ").flatMap((word, i) => {
      const span = document.createElement("span");
      span.className = "w";
      span.textContent = word;
      return i ? [" ", span] : [span];
    }));
  }
  function showRegion() {
    const item = window.viewer.world.getItemAt(0);
    if (!plane || !item)
      return;
    const bounds = window.viewer.viewport.getBounds(true);
    const topLeft = item.viewportToImageCoordinates(bounds.getTopLeft());
    const bottomRight = item.viewportToImageCoordinates(bounds.getBottomRight());
    const [reMin, reMax, imMin, imMax] = plane.bounds;
    const dx = (reMax - reMin) / plane.width, dy = (imMax - imMin) / plane.height;
    const screen = window.viewer.viewport.getContainerSize();
    const width = Math.max(1, Math.round(screen.x)), height = Math.max(1, Math.round(screen.y));
    const view = [reMin + topLeft.x * dx, reMin + bottomRight.x * dx, imMax - bottomRight.y * dy, imMax - topLeft.y * dy];
    const pixel = Math.min(Math.abs(view[1] - view[0]) / width, Math.abs(view[3] - view[2]) / height);
    const words = "--view " + view.map((bound) => boundText(bound, pixel)).join(" ");
    showWords(document.getElementById("view"), words);
    document.getElementById("region").hidden = false;
    const tail = " " + words + " --size " + width + "x" + height + " -o " + regionFile;
    document.querySelectorAll("#about .region-command").forEach((code, i) => {
      showWords(code, regionCommands[i] + tail);
    });
  }
  for (const event of ["open", "viewport-change", "resize"])
    window.viewer.addHandler(event, showRegion);
</script>
</body>
</html>
)";
}

} // namespace moravel
