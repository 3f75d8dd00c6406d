/*
 * Judges the entries of a poster already on disk by comparing them with what moravel-render itself
 * would have written. foreignPosterEntry takes the descriptor, the page and the tiles folder in
 * that order and stops at the first objection. The descriptor is compared with a text rebuilt from
 * its own size and format, the page is recognised by marks in it, and the folder is judged by
 * names and kinds of entry without opening a file. Entries are looked at without following links,
 * so a link counts as neither a file nor a folder.
 */
#include "formats/poster_ownership.h"

#include "files/input_file.h"
#include "formats/deep_zoom_descriptor.h"
#include "formats/picture_description.h"
#include "formats/picture_reader.h"
#include "formats/viewer_page.h"
#include "view/single_quoted.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/stat.h>

namespace moravel {

namespace {

namespace fs = std::filesystem;

// Far more than a descriptor or a page holds; a larger file is not ours.
constexpr std::size_t kLongestDescriptor = 4096;
constexpr std::size_t kLongestPage = std::size_t(64) << 20;

// The file's content when it is a regular file of at most `longest` bytes,
// read through its one descriptor (a FIFO or a device put there is not read).
std::optional<std::string> contentUpTo(const std::string &path, std::size_t longest)
{
    try {
        return InputFile(path).readWhole(longest);
    } catch (const PictureReadError &) {
        // A refusal becomes none, which both callers treat like foreign content: a file that
        // cannot be read counts as not ours.
        return std::nullopt;
    }
}

std::string withoutSpace(const std::string &text)
{
    std::string kept;
    // isspace is undefined for negative values, which bytes above 127 are where char is signed.
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            kept += c;
    return kept;
}

bool allDigits(const std::string &text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of NAME="..." in text, or none.
std::optional<std::string> attribute(const std::string &text, const std::string &name)
{
    // A plain search, so Width also matches the end of a longer name such as TileWidth;
    // isOurDescriptor compares the whole text afterwards, so such a match cannot get a descriptor
    // accepted.
    const std::string start = name + "=\"";
    const std::size_t at = text.find(start);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t end = text.find('"', at + start.size());
    if (end == std::string::npos)
        return std::nullopt;
    return text.substr(at + start.size(), end - at - start.size());
}

// A tile as the writer names them: COLUMN_ROW.png or .jpg.
bool isTileName(const std::string &name)
{
    // For 12_7.png the underscore is at 2 and the dot at 4, so the row is the 4 - 2 - 1 = 1
    // character from 3. A dot before the underscore is refused first, as that length would wrap
    // round. A second dot ends up in the extension and fails there.
    const std::size_t underscore = name.find('_');
    const std::size_t dot = name.find('.');
    if (underscore == std::string::npos || dot == std::string::npos || dot < underscore)
        return false;
    const std::string extension = name.substr(dot + 1);
    return allDigits(name.substr(0, underscore)) && allDigits(name.substr(underscore + 1, dot - underscore - 1))
           && (extension == "png" || extension == "jpg");
}

bool isFolder(const fs::file_status &status) { return status.type() == fs::file_type::directory; }
bool isFile(const fs::file_status &status) { return status.type() == fs::file_type::regular; }

// The first entry below `folder` that is not the counterpart of an entry
// of the same kind in `model` (relative path), or none.
std::optional<std::string> foreignEntryBelow(const fs::path &folder, const fs::path &model, const std::string &shown)
{
    // Walks the folder and not the model, so a viewer file missing from the poster is no
    // objection, while one the viewer does not have is. Contents are not compared.
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const fs::file_status own = it->symlink_status(error);
        const fs::file_status theirs = fs::symlink_status(model / name, error);
        if (isFolder(own) && isFolder(theirs)) {
            if (auto foreign = foreignEntryBelow(it->path(), model / name, shown + "/" + name))
                return foreign;
        } else if (!(isFile(own) && isFile(theirs))) {
            // A name the model lacks has the status not_found there and ends up here, as do links
            // and a file standing where the model has a folder.
            return shown + "/" + name;
        }
    }
    // An error ends the walk early; naming the folder itself keeps one that cannot be read from
    // passing as ours.
    if (error)
        return shown;
    return std::nullopt;
}

// The first entry of a poster's NAME_files folder that is not ours, or none.
std::optional<std::string> foreignTileEntry(const fs::path &files, const std::string &shown,
                                            const std::string &viewerFolder)
{
    std::error_code error;
    for (fs::directory_iterator level(files, error), end; !error && level != end; level.increment(error)) {
        const std::string name = level->path().filename().string();
        const std::string shownEntry = shown + "/" + name;
        if (!isFolder(level->symlink_status(error)))
            return shownEntry;
        // Tested before the digits rule below, which this name would fail.
        if (name == "viewer") {
            if (auto foreign = foreignEntryBelow(level->path(), viewerFolder, shownEntry))
                return foreign;
            continue;
        }
        if (!allDigits(name))
            return shownEntry;
        for (fs::directory_iterator tile(level->path(), error); !error && tile != end; tile.increment(error)) {
            const std::string tileName = tile->path().filename().string();
            if (!isTileName(tileName) || !isFile(tile->symlink_status(error)))
                return shownEntry + "/" + tileName;
        }
    }
    if (error)
        return shown;
    return std::nullopt;
}

std::string notOurs(const std::string &shown, const std::string &what)
{
    return singleQuotedName(shown) + " is not " + what + " that moravel-render writes";
}

std::string instead(const std::string &shown, const char *kind, const char *what)
{
    return singleQuotedName(shown) + " is " + kind + ", not a poster's " + what;
}

} // namespace

bool isOurDescriptor(const std::string &text)
{
    const std::string plain = withoutSpace(text);
    const auto width = attribute(plain, "Width");
    const auto height = attribute(plain, "Height");
    const auto format = attribute(plain, "Format");
    // These checks also keep stoll below from throwing: digits only, and at most seven of them, so
    // 9999999 passes and 10000000 does not.
    if (!width || !height || !format || !allDigits(*width) || !allDigits(*height) || width->size() > 7
        || height->size() > 7 || (*format != "png" && *format != "jpg"))
        return false;
    // Overlap and tile size are taken from here and not from the text, so a descriptor with other
    // values differs from the expected one.
    DeepZoomDescriptor ours = deepZoomDescriptor(std::stoll(*width), std::stoll(*height),
                                                 *format == "png" ? TileFormat::Png : TileFormat::Jpeg);
    // Written without spaces, as plain has lost its own, down to the one after xml. The order of
    // the attributes counts as well.
    const std::string expected = "<?xmlversion=\"1.0\"encoding=\"UTF-8\"?>"
                                 "<Imagexmlns=\"http://schemas.microsoft.com/deepzoom/2008\"Format=\""
                                 + ours.format + "\"Overlap=\"" + std::to_string(ours.overlap) + "\"TileSize=\""
                                 + std::to_string(ours.tileSize) + "\"><SizeHeight=\"" + *height + "\"Width=\""
                                 + *width + "\"/></Image>";
    return plain == expected;
}

bool isOurPage(const std::string &text)
{
    if (!text.starts_with("<!DOCTYPE html>") || text.find("openseadragon.min.js\"></script>") == std::string::npos)
        return false;
    const std::string version = std::string(kDescriptionKeyPrefix) + "version";
    // The key alone decides; its value is not looked at, so the version a page names makes no
    // difference.
    for (const TextEntry &entry : viewerPageMetadata(text))
        if (entry.key == version)
            return true;
    return false;
}

std::optional<std::string> foreignPosterEntry(const std::string &folder, const std::string &shownFolder,
                                              const std::string &name, const std::string &viewerFolder)
{
    const fs::path base(folder);
    std::error_code error;

    const std::string descriptor = shownFolder + name + ".dzi";
    // A missing descriptor gives the status not_found and is no objection. A dangling link still
    // exists here, is not a regular file, and so is refused as not ours without being read.
    const fs::file_status descriptorStatus = fs::symlink_status(base / (name + ".dzi"), error);
    if (isFolder(descriptorStatus))
        return instead(descriptor, "a folder", "descriptor");
    if (fs::exists(descriptorStatus)) {
        const auto text = isFile(descriptorStatus) ? contentUpTo(base / (name + ".dzi"), kLongestDescriptor)
                                                   : std::nullopt;
        if (!text || !isOurDescriptor(*text))
            return notOurs(descriptor, "a descriptor");
    }

    const std::string page = shownFolder + name + ".html";
    const fs::file_status pageStatus = fs::symlink_status(base / (name + ".html"), error);
    if (isFolder(pageStatus))
        return instead(page, "a folder", "page");
    if (pageStatus.type() == fs::file_type::symlink)
        return instead(page, "a symbolic link", "page");
    if (fs::exists(pageStatus)) {
        const auto text = isFile(pageStatus) ? contentUpTo(base / (name + ".html"), kLongestPage) : std::nullopt;
        if (!text || !isOurPage(*text))
            return notOurs(page, "a page");
    }

    const std::string files = shownFolder + name + "_files";
    const fs::file_status filesStatus = fs::symlink_status(base / (name + "_files"), error);
    // Refused before the walk, since a directory iterator would follow the link and judge a folder
    // elsewhere.
    if (filesStatus.type() == fs::file_type::symlink)
        return instead(files, "a symbolic link", "folder");
    if (fs::exists(filesStatus) && !isFolder(filesStatus))
        return instead(files, "a file", "folder");
    if (isFolder(filesStatus)) {
        if (auto foreign = foreignTileEntry(base / (name + "_files"), files, viewerFolder))
            return singleQuotedName(*foreign) + " is not part of a poster that moravel-render writes";
    }
    return std::nullopt;
}

} // namespace moravel
