/*
 * Puts together a zoomable poster: the tiles, a copy of the viewer's files and an HTML page that
 * shows the picture's parameters and the commands to render it again. The order is open(), then
 * makeWriter() and its rows, then commit(). open() finds the viewer and has the temporary folder
 * made, makeWriter() directs the tiles there and keeps the picture's description, and commit()
 * adds viewer and page before DeepZoomOutput moves everything into place. The free functions
 * derive the page's contents from the description's text entries.
 */
#include "formats/deep_zoom_poster.h"

#include "formats/image_library.h"
#include "formats/picture_description.h"
#include "formats/poster_ownership.h"
#include "formats/viewer_assets.h"
#include "formats/viewer_page.h"
#include "view/strict_number.h"

#include "files/descriptor_io.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace moravel {

namespace {

namespace fs = std::filesystem;

// A word the shell takes as it is, or the word in single quotes.
std::string shellWord(const std::string &word)
{
    // An empty word is quoted too, as '' : left bare, it would vanish from the command line.
    const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                                "0123456789._/+-,=:@%") == std::string::npos;
    if (plain)
        return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, stands escaped
    // and opens it again: it's becomes 'it'\''s'.
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

[[noreturn]] void failWith(int error) { throw PictureWriteError(systemMessage(error)); }

// A new file in the poster's temporary folder, written whole; the failure
// in the system's words, as for the pictures (its name is ours, not the
// user's to read).
void writeTextFile(const fs::path &path, const std::string &text)
{
    // O_EXCL makes a name that already exists an error instead of writing over it or through a
    // link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        failWith(errno);
    try {
        writeAll(fd, text.data(), text.size());
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Some file systems report a failed write only on closing, so the result counts here.
    if (::close(fd) != 0)
        failWith(errno);
}

void copyFile(const fs::path &from, const fs::path &to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        failWith(errno);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        // Saved first, since close() may change errno.
        const int error = errno;
        ::close(in);
        failWith(error);
    }
    try {
        char buffer[65536];
        ssize_t got;
        while ((got = ::read(in, buffer, sizeof buffer)) > 0)
            writeAll(out, buffer, std::size_t(got));
        // Thrown inside the try block, so that the handler below closes both descriptors.
        if (got < 0)
            failWith(errno);
    } catch (...) {
        ::close(in);
        ::close(out);
        throw;
    }
    ::close(in);
    if (::close(out) != 0)
        failWith(errno);
}

// The viewer's files, folders and all; a failed write says why in the
// system's words ("File too large", "No space left on device").
void copyViewer(const fs::path &from, const fs::path &to)
{
    // mkdir() makes the last folder of the path alone: its parent must exist, and the folder
    // itself must not.
    if (::mkdir(to.c_str(), 0777) != 0)
        failWith(errno);
    std::error_code error;
    // With an error code the iterator does not throw: a folder that cannot be read ends the loop,
    // and the check after it turns the error into a PictureWriteError like the other failures.
    for (fs::directory_iterator entry(from, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->is_directory(error))
            copyViewer(entry->path(), to / entry->path().filename());
        else
            copyFile(entry->path(), to / entry->path().filename());
    }
    if (error)
        throw PictureWriteError(error.message());
}

} // namespace

// Strips the description prefix from the keys and keeps the order of the entries. Keys without the
// prefix pass unchanged, and "version" is dropped with or without it. spelledOutCommand() uses the
// resulting names as option names.
std::vector<TextEntry> pageParameters(const std::vector<TextEntry> &text)
{
    const std::string kindKey = std::string(kDescriptionKeyPrefix) + "kind";
    const auto kind = std::find_if(text.begin(), text.end(), [&](const TextEntry &e) { return e.key == kindKey; });
    // The Mandelbrot sets start from z = 0 with c the point itself: no constant of theirs.
    const bool julia = kind == text.end() || kind->value == kindName(kJulia);
    std::vector<TextEntry> shown;
    for (const TextEntry &entry : text) {
        const bool ours = entry.key.starts_with(kDescriptionKeyPrefix);
        std::string name = entry.key.substr(ours ? kDescriptionKeyPrefix.size() : 0);
        // A "c" that came without the prefix is not the constant and stays, whatever the kind.
        if (name != "version" && !(ours && name == "c" && !julia))
            shown.push_back({std::move(name), entry.value});
    }
    return shown;
}

namespace {

// The program and the options of the shown pairs, but those left out.
std::string spelledOutCommand(const std::vector<TextEntry> &text, const std::set<std::string> &leftOut)
{
    std::string spelledOut(kRenderProgram);
    for (const TextEntry &entry : pageParameters(text)) {
        if (leftOut.contains(entry.key))
            continue;
        spelledOut += " --" + entry.key;
        // An empty value passes the loop once and gives the argument ''. For "1.5 2" the spaces
        // are found at 3 and, as the end, at 5; start then becomes 6, past the size, and the loop
        // stops.
        std::size_t start = 0;
        // "-1.4 1.4 -1.4 1.4": one argument per number.
        while (start <= entry.value.size()) {
            std::size_t space = entry.value.find(' ', start);
            if (space == std::string::npos)
                space = entry.value.size();
            spelledOut += " " + shellWord(entry.value.substr(start, space - start));
            start = space + 1;
        }
    }
    return spelledOut;
}

} // namespace

// Two ways to the same picture: the first command reads the parameters from the page, the second
// spells them out and needs no page. Only "part" is left out of the second.
std::vector<std::string> rerenderCommands(const std::vector<TextEntry> &text, const std::string &pageName,
                                          const std::string &pictureName)
{
    const std::string program(kRenderProgram);
    return {program + " --from " + shellWord(pageName) + " -o " + shellWord(pictureName),
            spelledOutCommand(text, {"part"}) + " -o " + shellWord(pictureName)};
}

// Neither command names an output; commit() gives the page a file name separately, as regionFile.
// The spelled-out one also lacks "view" and "size", so it does not fix the region or its
// dimensions.
std::vector<std::string> regionCommands(const std::vector<TextEntry> &text, const std::string &pageName)
{
    return {std::string(kRenderProgram) + " --from " + shellWord(pageName),
            spelledOutCommand(text, {"part", "view", "size"})};
}

// Reads the first four numbers of the "view" entry. The result is empty when there is no such
// entry, or when it holds fewer than four numbers or one that is not finite.
std::optional<std::array<double, 4>> planeOfView(const std::vector<TextEntry> &text)
{
    const std::string viewKey = std::string(kDescriptionKeyPrefix) + "view";
    for (const TextEntry &entry : text) {
        if (entry.key != viewKey)
            continue;
        std::array<double, 4> plane{};
        std::size_t start = 0;
        for (double &bound : plane) {
            // After the last number start is one past the size: "1 2 3" has size 5, and the fourth
            // round finds start at 6. Without this check substr() would throw.
            if (start > entry.value.size())
                return std::nullopt;
            // Without a further space find() gives npos, the largest value, so min() picks the end
            // of the text.
            const std::size_t end = std::min(entry.value.find(' ', start), entry.value.size());
            const auto value = parseReal(std::string_view(entry.value).substr(start, end - start));
            if (!value || !std::isfinite(*value))
                return std::nullopt;
            bound = *value;
            start = end + 1;
        }
        return plane;
    }
    return std::nullopt;
}

// The check captures this and reads m_viewerFolder when it runs, not here, where the folder is
// still unknown.
DeepZoomPoster::DeepZoomPoster(std::string dziPath, TileFormat tiles)
    : m_tiles(tiles),
      m_output(std::move(dziPath), [this](const std::string &folder, const std::string &shown, const std::string &name) {
          return foreignPosterEntry(folder, shown, name, m_viewerFolder);
      })
{
}

void DeepZoomPoster::open()
{
    // Looked for before anything is made on disc, so a missing viewer leaves no temporary folder
    // to clear away.
    const ViewerAssets viewer = findViewerAssets();
    if (!viewer.folder)
        throw ViewerNotFoundError(viewer.error);
    // Set before m_output.open(), which already runs the check that reads it.
    m_viewerFolder = *viewer.folder;
    m_output.open();
}

std::unique_ptr<RowWriter> DeepZoomPoster::makeWriter(const PictureInfo &info, int threads)
{
    // commit() builds the page from this copy, so it has to come after this call. The folder
    // passed below is empty until open() has run.
    m_picture = info;
    return imageLibrary<PictureWriteError>().deepZoomWriter(info, m_tiles, m_output.folder(),
                                                            DeepZoomOutput::kEntryName, threads);
}

bool DeepZoomPoster::commit(const KeepDecision &keep)
{
    const std::string &name = m_output.name();
    const fs::path folder = m_output.folder();
    const std::string entry = DeepZoomOutput::kEntryName;
    // Inside the tiles' folder, the viewer moves into place in the same rename as the tiles. That
    // folder must exist by now, since copyViewer() makes only "viewer" itself.
    copyViewer(m_viewerFolder, folder / (entry + "_files") / "viewer");

    // The files are written under the fixed entry name, but the page refers to them by the
    // poster's final name, which holds once the output has been moved into place.
    ViewerPage page;
    page.title = name;
    page.pyramidName = name;
    page.descriptor = deepZoomDescriptor(m_picture.width, m_picture.height, m_tiles);
    page.viewerFolder = addressSegment(name + "_files") + "/viewer/";
    page.parameters = pageParameters(m_picture.text);
    page.rerender = rerenderCommands(m_picture.text, name + ".html", name + ".png");
    page.metadata = m_picture.text;
    page.plane = planeOfView(m_picture.text);
    page.regionCommands = regionCommands(m_picture.text, name + ".html");
    // Quoted for the shell, as it is meant for a command line.
    page.regionFile = shellWord(name + "-region.png");
    writeTextFile(folder / (entry + ".html"), viewerPageHtml(page));
    // Comes last, because it flushes and moves what the folder holds at that moment. It returns
    // false when keep declines and the moves have been taken back.
    return m_output.commit(keep);
}

} // namespace moravel
