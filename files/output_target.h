#pragma once

// Where the bytes of an output go: an open descriptor owned by the caller
// (OutputFile, files/output_file.h), with what a writer may do with it.

#include <string>

namespace moravel {

struct OutputTarget {
    int fd = -1;            // open for reading and writing where possible
    bool seekable = false;  // a regular file (or a seekable device): writers may seek
    bool regular = false;   // a regular file (the temporary one): writers may also read back
    std::string path;       // the file the descriptor writes: the temporary file, or the device
};

} // namespace moravel
