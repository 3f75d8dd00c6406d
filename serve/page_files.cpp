/*
 * Walks two folders, turns their regular files into PageFile entries with content type, entity
 * tags and an optional gzip form, and keeps them in a map under the paths they are served at.
 * loadPageFiles() finds the folders and passes them to the two-argument form, which fills the
 * table and then checks that the page and the viewer script are in it. The first problem met ends
 * the load with an error line and no table.
 */
#include "serve/page_files.h"

#include "formats/viewer_assets.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace moravel::serve {

namespace {

namespace fs = std::filesystem;

std::string contentTypeOf(const fs::path &file)
{
    // The match is exact and case-sensitive; an extension without a line here falls through to
    // plain text, which isText then lets pageFile compress.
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

bool isText(const std::string &contentType)
{
    return contentType.starts_with("text/") || contentType.starts_with("image/svg+xml")
           || contentType.starts_with("application/json");
}

// A strong entity tag from the bytes: their 64-bit FNV-1a hash and length.
std::string tagOf(const std::string &bytes, const char *form)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    // The cast keeps a byte above 0x7f from being sign-extended, which would alter the upper bits
    // of the hash.
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    // The longest tag is 40 characters: two quotes, 16 hash digits, a dash, at most 16 length
    // digits and "-gzip".
    char text[64];
    std::snprintf(text, sizeof text, "\"%016llx-%zx%s\"", static_cast<unsigned long long>(hash), bytes.size(), form);
    return text;
}

std::optional<std::string> gzipOf(const std::string &bytes)
{
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(12), libdeflate_free_compressor);
    if (!compressor)
        throw std::bad_alloc();
    std::string out(libdeflate_gzip_compress_bound(compressor.get(), bytes.size()), '\0');
    const std::size_t size = libdeflate_gzip_compress(compressor.get(), bytes.data(), bytes.size(), out.data(), out.size());
    // A size of 0 means the output did not fit. A result no smaller than the input, as for an
    // empty file, is dropped, so the file keeps its plain form alone.
    if (size == 0 || size >= bytes.size())
        return std::nullopt;
    out.resize(size);
    return out;
}

// An empty file counts as read: inserting no characters sets the fail bit of text, while the
// result is judged by in, which fails when the file does not open.
bool readWhole(const fs::path &file, std::string &bytes)
{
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
        std::string bytes;
        if (!readWhole(it->path(), bytes))
            return "cannot read '" + it->path().string() + "'";
        // generic_string puts '/' between folders, so images/a.png below the viewer's folder
        // becomes "/openseadragon/images/a.png".
        files.add(prefix + fs::relative(it->path(), folder, error).generic_string(),
                  pageFile(contentTypeOf(it->path()), std::move(bytes)));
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
    // An empty variable counts as unset. Without it, a program folder /opt/m/bin gives
    // /opt/m/share/moravel/explore.
    if (const char *value = std::getenv(kExploreFolderVariable); value && *value)
        return value;
    return (fs::path(program).parent_path() / "share" / "moravel" / "explore").string();
}

} // namespace

PageFile pageFile(std::string contentType, std::string bytes)
{
    PageFile file;
    // Tags and gzip form are taken before bytes is moved away below.
    file.etag = tagOf(bytes, "");
    if (isText(contentType))
        file.gzipped = gzipOf(bytes);
    // Both tags hash the uncompressed bytes; the suffix keeps them apart, since two encodings of
    // one file must not share a strong tag.
    if (file.gzipped)
        file.gzipEtag = tagOf(bytes, "-gzip");
    file.contentType = std::move(contentType);
    file.bytes = std::move(bytes);
    return file;
}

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
    // add takes the file by value, so each path holds its own copy. Inserting into a std::map
    // moves no element, so page stays valid for the second call.
    files.add("/", *page);
    files.add("/explore/", *page);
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
