#pragma once

// Where a Deep Zoom poster is written: DIR/NAME.dzi, DIR/NAME_files/ and
// DIR/NAME.html for an output named DIR/NAME.dzi (through a symbolic link,
// beside the descriptor it points to).
//
// Everything is written into a temporary folder beside them
// (DIR/.NAME.dzi-XXXXXX) under fixed names - poster.dzi, poster_files/,
// poster.html, which no library reads as anything but a name - and moved
// into place by commit() once complete. An old poster is replaced only when
// it is ours (the check given), entry by entry, each swapped with the old
// one in one step; until the last, every step can be taken back, so a
// commit that fails (or a stop request that comes meanwhile) leaves the
// old poster whole. The old entries, swapped into the temporary folder,
// go with it. A failure or an interruption leaves nothing behind; the
// temporary folder is held under a lock while the run lives
// (files/held_temporaries.h), and open() first removes those that runs of
// the same poster which did not end had left (leftovers()).

#include "files/replacing.h"
#include "files/temporary_names.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace moravel {

class DeepZoomOutput {
public:
    // Given the poster's folder, the folder as messages show it ("" or
    // "DIR/") and NAME: why an existing poster of that name is not ours to
    // replace, or none (formats/poster_ownership.h).
    using ForeignCheck =
        std::function<std::optional<std::string>(const std::string &folder, const std::string &shownFolder,
                                                 const std::string &name)>;

    DeepZoomOutput(std::string dziPath, ForeignCheck foreign);
    ~DeepZoomOutput();  // removes the temporary folder and anything left in it
    DeepZoomOutput(const DeepZoomOutput &) = delete;
    DeepZoomOutput &operator=(const DeepZoomOutput &) = delete;

    // Checks the names and the poster already there, and makes the
    // temporary folder. Throws PictureWriteError: the system's reason, or
    // why the poster there is not ours.
    void open();

    // After open(): the temporary folder to write kEntryName.dzi,
    // kEntryName_files/ and kEntryName.html into.
    const std::string &folder() const { return m_folder; }
    static constexpr const char *kEntryName = "poster";
    // NAME: the output's file name without ".dzi".
    const std::string &name() const { return m_name; }

    // What open() removed that runs which did not end had left: their paths.
    const std::vector<std::string> &leftovers() const { return m_leftovers; }

    // Flushed to disc and moved into place; keep as for OutputFile::commit.
    // Returns whether the new poster stayed. Throws PictureWriteError.
    bool commit(const KeepDecision &keep = {});

private:
    std::string m_directory;  // DIR
    std::string m_shownDirectory;  // DIR/ as the messages show it, or ""
    std::string m_descriptorLeaf;  // NAME.dzi (or the name a link points to)
    std::string m_name;
    ForeignCheck m_foreign;
    std::string m_folder;
    TemporaryName m_registered;
    int m_lock = -1;  // the temporary folder's lock file, held until the folder is gone
    std::vector<std::string> m_leftovers;
};

// NAME.dzi -> NAME.html; the page written beside the pyramid.
std::string viewerPagePathFor(const std::string &dziPath);

} // namespace moravel
