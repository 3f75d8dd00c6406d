#pragma once

// The file a picture is written to, replaced only once it is complete.
//
// A regular file (or a name that does not exist yet) is written through a
// temporary file in the same folder, flushed to disc (fsync) and renamed
// over the target by commit(): an existing file stays untouched until the
// whole picture is written, and nothing is left behind on a failure or an
// interruption. A target that is not a regular file - a device, a FIFO,
// directly or through a symbolic link - is never replaced: the picture is
// written into it directly (a FIFO or /dev/stdout receives it, /dev/full
// fails with "No space left on device").

#include "formats/picture_writer.h"

#include <string>

namespace moravel {

class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the temporary file unless committed; closes the descriptor
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Creates the temporary file or opens the device. Throws PictureWriteError
    // with the system's reason ("Permission denied", "No such file or directory").
    void open();

    // Valid after open().
    const OutputTarget &target() const { return m_target; }

    // Whether the picture goes straight into a device or FIFO.
    bool direct() const { return m_direct; }

    // After the writer's finish(): flushed and, for a regular file, renamed
    // over the target. Throws PictureWriteError.
    void commit();

    const std::string &path() const { return m_path; }

private:
    std::string m_path;
    std::string m_finalName;  // the regular file the temporary one is renamed to
    OutputTarget m_target;
    bool m_direct = false;
    bool m_committed = false;
};

} // namespace moravel
