#pragma once

// The file a picture is written to, replaced only once it is complete.
//
// A regular file (or a name that does not exist yet) is written through a
// temporary file in the same folder, flushed to disc (fsync) and put in the
// target's place by commit() in one step (exchanged with the old file,
// which is then removed): an existing file stays untouched until the whole
// picture is written, and nothing is left behind on a failure or an
// interruption. A symbolic link is written through, as editors do: the file
// it finally points to is replaced in its own folder (or made, for a link
// to a name not yet written), and the link stays. A target that is not a
// regular file - a device, a FIFO, directly or through a link - is never
// replaced: the picture is written into it directly (a FIFO or /dev/stdout
// receives it, /dev/full fails with "No space left on device").
//
// The temporary file, .NAME.XXXXXX, is held under a lock while the run
// lives, its name marked as ours (files/held_temporaries.h); open() first removes those of
// runs on the same name that did not end, and tells them (leftovers()).

#include "files/file_errors.h"
#include "files/output_target.h"
#include "files/replacing.h"
#include "files/temporary_names.h"

#include <string>
#include <vector>

namespace moravel {

// Whether a picture for path goes into it directly: a device or a FIFO (also through a link).
bool isWrittenDirectly(const std::string &path);

class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the temporary file unless committed; closes the descriptor
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Creates the temporary file or opens the device. Throws FileWriteError
    // with the system's reason ("Permission denied", "No such file or directory").
    void open();

    // What open() removed that runs which did not end had left: their paths.
    const std::vector<std::string> &leftovers() const { return m_leftovers; }

    // Valid after open().
    const OutputTarget &target() const { return m_target; }

    // Whether the picture goes straight into a device or FIFO.
    bool direct() const { return m_direct; }

    // After the writer's finish(): flushed and, for a regular file, put in
    // the target's place. keep, when given, is asked while the old file can
    // still come back (files/replacing.h): false puts it back and removes
    // the new one. Returns whether the new file stayed. Throws FileWriteError.
    bool commit(const KeepDecision &keep = {});

    const std::string &path() const { return m_path; }
    // The regular file that the picture replaces or makes: path() through its links.
    const std::string &finalName() const { return m_finalName; }

private:
    std::string m_path;
    std::string m_finalName;
    OutputTarget m_target;
    TemporaryName m_registered;  // the temporary file, for a program that must end at once
    int m_lock = -1;  // the temporary file's lock, held until it is gone or in place
    std::vector<std::string> m_leftovers;
    bool m_direct = false;
    bool m_committed = false;
};

} // namespace moravel
