/*
 * Builds the in-memory table that page requests are looked up in. Two folders are walked, each
 * regular file is read whole and stored under a URL prefix plus its relative path, and the load
 * succeeds only if index.html and openseadragon.min.js turned up. A problem travels back as text
 * in PageFilesLoad, with files left empty. Pointers from find lead into the table, so it has to
 * outlive them.
 */
#include "serve/page_files.h"

#include "formats/viewer_assets.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace moravel::serve {

namespace {

namespace fs = std::filesystem;

std::string contentTypeOf(const fs::path &file)
{
    const std::string extension = file.extension().string();
    if (extension == ".html")
        return "text/html; charset=utf-8";
    if (extension == ".js")
        return "text/javascript; charset=utf-8";
    if (extension == ".css")
        return "text/css; charset=utf-8";
    if (extension == ".png")
        return "image/png";
    if (extension == ".svg")
        return "image/svg+xml";
    return "text/plain; charset=utf-8";
}

bool readWhole(const fs::path &file, std::string &bytes)
{
    // A file that cannot be opened leaves in failed without eof, which makes the result false. An
    // empty file sets the fail bit on text alone, so it still counts as read, with no bytes.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    bytes = text.str();
    return bool(in) || in.eof();
}

// Every regular file below folder, served under prefix + its relative path.
std::optional<std::string> addFolder(PageFiles &files, const fs::path &folder, const std::string &prefix)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return "cannot find the folder '" + folder.string() + "'";
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        PageFile file{contentTypeOf(it->path()), {}};
        if (!readWhole(it->path(), file.bytes))
            return "cannot read '" + it->path().string() + "'";
        // With the prefix /openseadragon/, the file images/a.png below folder is served as
        // /openseadragon/images/a.png; generic_string keeps the separators slashes.
        files.add(prefix + fs::relative(it->path(), folder, error).generic_string(), std::move(file));
    }
    if (error)
        return "cannot read the folder '" + folder.string() + "': " + error.message();
    return std::nullopt;
}

std::string programFolder()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

std::string exploreFolder(const std::string &program)
{
    // A variable set to nothing counts as unset and falls through to the default folder.
    if (const char *value = std::getenv(kExploreFolderVariable); value && *value)
        return value;
    return (fs::path(program).parent_path() / "share" / "moravel" / "explore").string();
}

} // namespace

const PageFile *PageFiles::find(std::string_view path) const
{
    const auto found = m_files.find(path);
    return found == m_files.end() ? nullptr : &found->second;
}

PageFilesLoad loadPageFiles(const std::string &exploreFolder, const std::string &viewerFolder)
{
    PageFiles files;
    if (auto problem = addFolder(files, exploreFolder, "/explore/"))
        return {std::nullopt, *problem};
    if (auto problem = addFolder(files, viewerFolder, "/openseadragon/"))
        return {std::nullopt, *problem};
    const PageFile *page = files.find("/explore/index.html");
    if (!page)
        return {std::nullopt, "the folder '" + exploreFolder + "' holds no index.html"};
    if (!files.find("/openseadragon/openseadragon.min.js"))
        return {std::nullopt, "the folder '" + viewerFolder + "' holds no openseadragon.min.js"};
    // add takes its file by value, so the page is copied and stays available as
    // /explore/index.html too.
    files.add("/", *page);
    return {std::move(files), {}};
}

PageFilesLoad loadPageFiles()
{
    const ViewerAssets viewer = findViewerAssets();
    if (!viewer.folder)
        return {std::nullopt, viewer.error};
    return loadPageFiles(exploreFolder(programFolder()), *viewer.folder);
}

} // namespace moravel::serve
