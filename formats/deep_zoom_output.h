#pragma once

// Where a Deep Zoom poster is written: DIR/NAME.dzi, DIR/NAME_files/ and
// DIR/NAME.html for an output named DIR/NAME.dzi.
//
// Everything is written into a temporary folder beside them
// (DIR/.NAME.dzi-XXXXXX) and moved into place by commit() once complete:
// the tiles' folder first, then the page, the descriptor last. Existing
// ones stay untouched until then and are replaced one by one; a failure or
// an interruption leaves nothing behind.

#include <string>

namespace moravel {

class DeepZoomOutput {
public:
    explicit DeepZoomOutput(std::string dziPath);
    ~DeepZoomOutput();  // removes the temporary folder and anything left in it
    DeepZoomOutput(const DeepZoomOutput &) = delete;
    DeepZoomOutput &operator=(const DeepZoomOutput &) = delete;

    // Makes the temporary folder. Throws PictureWriteError with the system's reason.
    void open();

    // After open(): the temporary folder to write NAME.dzi, NAME_files/ and NAME.html into.
    const std::string &folder() const { return m_folder; }
    // NAME: the output's file name without ".dzi".
    const std::string &name() const { return m_name; }

    // Flushed to disc and moved into place. Throws PictureWriteError.
    void commit();

private:
    void moveIntoPlace(const std::string &entry);

    std::string m_directory;  // DIR
    std::string m_name;
    std::string m_folder;
};

// NAME.dzi -> NAME.html; the page written beside the pyramid.
std::string viewerPagePathFor(const std::string &dziPath);

} // namespace moravel
