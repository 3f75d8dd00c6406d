#pragma once

// What the files layer throws: a file that could not be made, written or
// put in place, or one that could not be opened or read. what() is the
// cause in the system's words where the system gave one (strerror of
// errno: "No space left on device", "Permission denied"), or in ours ("a
// directory, not a file"). The picture files above take them by the names
// their callers know (FileWriteError, FileReadError).

#include <stdexcept>

namespace moravel {

class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FileReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace moravel
