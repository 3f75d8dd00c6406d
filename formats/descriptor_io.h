#pragma once

// Writing to a file descriptor whole, with the system's reason on failure.

#include <cstddef>
#include <cstdint>
#include <string>

namespace moravel {

// The system's words for an errno value ("No space left on device").
std::string systemMessage(int error);

// Writes all of data, going on after partial writes. Throws
// PictureWriteError with the system's message, also for a write that a
// signal interrupted ("Interrupted system call"): the caller looks at why.
void writeAll(int fd, const void *data, std::size_t size);

// The same at a given offset, leaving the file position alone.
void writeAllAt(int fd, const void *data, std::size_t size, std::uint64_t offset);

} // namespace moravel
