#pragma once

// The explorer page's files, read into memory once at the start: the page
// itself (share/moravel/explore, at "/" and "/explore/") and OpenSeadragon
// (share/moravel/openseadragon), compressed once as well.
// Requests are answered from this table alone, by the exact path, so no
// request reaches the file system, whatever '..', '%2e', '/' or NUL it holds.
//
// OpenSeadragon is found as moravel-render finds it (formats/viewer_assets.h),
// the page's own folder the same way: MORAVEL_EXPLORE_DIR when set, otherwise
// share/moravel/explore beside the program's own folder (PREFIX/bin/moravel-serve
// and PREFIX/share/moravel/explore; the build tree mirrors it).

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace moravel::serve {

// One file: its bytes, and for text a gzip form when that is smaller; each
// form with its strong entity tag, from its bytes (the same on every
// instance that serves the same file).
struct PageFile {
    std::string contentType;
    std::string bytes;
    std::string etag;
    std::optional<std::string> gzipped;
    std::string gzipEtag;
};

// The file with its tags and, for a text type, its gzip form.
PageFile pageFile(std::string contentType, std::string bytes);

class PageFiles {
public:
    // The files under the paths they are served at: "/" and "/explore/" for
    // the page, "/explore/NAME", "/openseadragon/NAME" and
    // "/openseadragon/images/NAME".
    const PageFile *find(std::string_view path) const;
    void add(std::string path, PageFile file) { m_files[std::move(path)] = std::move(file); }
    std::size_t size() const { return m_files.size(); }

private:
    std::map<std::string, PageFile, std::less<>> m_files;
};

struct PageFilesLoad {
    std::optional<PageFiles> files;
    std::string error;  // otherwise: which folder is missing or unreadable
};

inline constexpr const char *kExploreFolderVariable = "MORAVEL_EXPLORE_DIR";

// From the folders of the rule above.
PageFilesLoad loadPageFiles();
// From given folders.
PageFilesLoad loadPageFiles(const std::string &exploreFolder, const std::string &viewerFolder);

} // namespace moravel::serve
