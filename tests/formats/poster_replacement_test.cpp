// A poster's replacement: a stop request at the commit's last step puts the
// old poster back whole; and what makes a poster there ours to replace.

#include "formats/deep_zoom_output.h"
#include "formats/poster_ownership.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace moravel {
namespace {

namespace fs = std::filesystem;

// Lays an old poster by hand in a temporary folder, has DeepZoomOutput commit a new one over it
// and turns that down at the last moment, so that the folder can be compared with how it stood
// before. Apart from that, isOurDescriptor and isOurPage are given an accepted text and near
// misses of it. The Folder has to outlive the output working in it, since its destructor deletes
// the whole tree.
class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "moravel-replacement-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs the string's own
        // writable buffer, and the pattern holds the real folder's path afterwards.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~Folder() { fs::remove_all(m_path); }
    std::string file(const std::string &name) const { return (m_path / name).string(); }
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

// The stream is a temporary that is flushed and closed at the end of the statement, so the text
// can be read back on the next line. Its folder has to exist already.
void write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

std::string contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> namesIn(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    // A directory is walked in no fixed order, so two listings can only be compared once sorted.
    // Folders are listed too, which makes an empty one left behind show.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Replacement, APosterThatMayNotStayPutsTheOldOneBackWhole)
{
    Folder folder;
    write(folder.file("p.dzi"), "old descriptor");
    write(folder.file("p.html"), "old page");
    fs::create_directories(folder.path() / "p_files" / "0");
    write(folder.file("p_files/0/0_0.png"), "old tile");
    const std::vector<std::string> before = namesIn(folder.path());

    {
        DeepZoomOutput output(folder.file("p.dzi"), {});
        output.open();
        const std::string entry = DeepZoomOutput::kEntryName;
        write(output.folder() + "/" + entry + ".dzi", "new descriptor");
        write(output.folder() + "/" + entry + ".html", "new page");
        fs::create_directories(output.folder() + "/" + entry + "_files/0");
        write(output.folder() + "/" + entry + "_files/0/0_0.png", "new tile");
        // The callback runs while the new files already stand under the poster's own names. Its
        // false is what makes commit undo the replacement and return false.
        const bool kept = output.commit([&] {
            EXPECT_EQ(contentOf(folder.file("p.dzi")), "new descriptor");
            EXPECT_EQ(contentOf(folder.file("p.html")), "new page");
            EXPECT_EQ(contentOf(folder.file("p_files/0/0_0.png")), "new tile");
            return false;
        });
        EXPECT_FALSE(kept);
    }
    // Compared after the output's destructor has run, so anything it left behind would count as an
    // extra name. The names cannot tell old files from new, hence the contents below.
    EXPECT_EQ(namesIn(folder.path()), before);
    EXPECT_EQ(contentOf(folder.file("p.dzi")), "old descriptor");
    EXPECT_EQ(contentOf(folder.file("p.html")), "old page");
    EXPECT_EQ(contentOf(folder.file("p_files/0/0_0.png")), "old tile");
}

TEST(PosterOwnership, OurDescriptorsAndPagesAndNoneElse)
{
    const std::string ours = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\"\n"
                             "  Format=\"jpg\"\n  Overlap=\"1\"\n  TileSize=\"254\"\n  >\n"
                             "  <Size \n    Height=\"30\"\n    Width=\"4000\"\n  />\n</Image>\n";
    EXPECT_TRUE(isOurDescriptor(ours));
    const struct {
        const char *what;
        std::string from, to;
    } changes[] = {
        {"another tile size", "TileSize=\"254\"", "TileSize=\"256\""},
        {"another overlap", "Overlap=\"1\"", "Overlap=\"0\""},
        {"another format", "Format=\"jpg\"", "Format=\"webp\""},
        {"a size that is no number", "Width=\"4000\"", "Width=\"40x0\""},
        {"another element", "<Size ", "<Sized "},
        {"more inside", "</Image>", "<Extra/></Image>"},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        std::string other = ours;
        // Replaces the first match only. A row whose `from` is not in the text would make replace
        // throw std::out_of_range, so a stale row cannot pass unnoticed.
        other.replace(other.find(c.from), c.from.size(), c.to);
        EXPECT_FALSE(isOurDescriptor(other));
    }
    const std::string page = "<!DOCTYPE html>\n<html>\n<meta name=\"moravel.version\" content=\"1\">\n"
                             "<script src=\"p_files/viewer/openseadragon.min.js\"></script>\n";
    EXPECT_TRUE(isOurPage(page));
    // Here the script is missing; the next page lacks the version tag, and the last one the
    // doctype.
    EXPECT_FALSE(isOurPage("<!DOCTYPE html>\n<meta name=\"moravel.version\" content=\"1\">\n"));
    EXPECT_FALSE(isOurPage("<!DOCTYPE html>\n<script src=\"openseadragon.min.js\"></script>\n"));
    EXPECT_FALSE(isOurPage("<html>\n<meta name=\"moravel.version\" content=\"1\">\n"
                           "<script src=\"openseadragon.min.js\"></script>\n"));
}

} // namespace
} // namespace moravel
