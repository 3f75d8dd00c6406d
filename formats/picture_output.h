#pragma once

// Where a picture's rows go, replaced only once the whole picture is there:
// one file through its temporary file (files/output_file.h), or a Deep
// Zoom poster through its temporary folder (formats/deep_zoom_poster.h).
// The registry makes the one that a format needs (makePictureOutput in
// formats/picture_formats.h); formats/picture_writer.h shows a whole write.

#include "files/replacing.h"
#include "formats/picture_writer.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace moravel {

// The page of a poster cannot be made: the viewer it copies was not found.
// what() says where it was looked for (formats/viewer_assets.h).
class ViewerNotFoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PictureOutput {
public:
    // Before commit(): removes everything written, and leaves what was
    // there before as it was.
    virtual ~PictureOutput() = default;
    PictureOutput() = default;
    PictureOutput(const PictureOutput &) = delete;
    PictureOutput &operator=(const PictureOutput &) = delete;

    // The temporary file or folder, made before a long render so that a
    // wrong folder is reported at once. Throws PictureWriteError with the
    // system's reason, and ViewerNotFoundError for a poster without its viewer.
    virtual void open() = 0;

    // After open(): what it removed that runs which did not end had left
    // beside the output (their temporary files or folders), by path.
    virtual std::vector<std::string> leftovers() const = 0;

    // After open(): the writer of the rows (threads as for makeRowWriter).
    // Once only. Throws PictureWriteError.
    virtual std::unique_ptr<RowWriter> makeWriter(const PictureInfo &info, int threads) = 0;

    // After the writer's finish() and its end: everything flushed to disc
    // and moved into place. keep, when given, is asked once the new picture
    // holds its name while the old one can still come back
    // (files/replacing.h): false puts the old one back. Returns whether
    // the new picture stayed. Throws PictureWriteError.
    virtual bool commit(const KeepDecision &keep) = 0;
    void commit() { commit(KeepDecision{}); }
};

} // namespace moravel
