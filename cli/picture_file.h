#pragma once

// Writing the picture atomically: into a temporary file beside the target,
// renamed over it only when everything has been written. A failure or an
// interruption leaves no partial file, and an existing file as it was.

#include "cli/output_format.h"
#include "cli/pictures.h"

#include <functional>
#include <memory>
#include <string>

namespace moravel::cli {

class StoppableSaveFile;

class PictureFile {
public:
    enum class Outcome { Saved, CannotCreate, Stopped };

    // keepGoing is asked while the bytes go out; false abandons the file.
    PictureFile(std::string fileName, OutputFormat format, std::function<bool()> keepGoing);
    ~PictureFile();  // removes the temporary file unless the picture was saved

    // Creates the temporary file; false when it cannot be made. Done before
    // a long render, so that a wrong folder is reported at once.
    bool open();

    Outcome write(const GreyPicture &picture);
    Outcome write(const ColourPicture &picture);

    const std::string &fileName() const { return m_fileName; }

private:
    template <class Picture> Outcome writeAndCommit(const Picture &picture);

    std::string m_fileName;
    OutputFormat m_format;
    std::function<bool()> m_keepGoing;
    std::unique_ptr<StoppableSaveFile> m_file;
};

} // namespace moravel::cli
