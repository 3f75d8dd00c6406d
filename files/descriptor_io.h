#pragma once

// Writing to a file descriptor whole, with the system's reason on failure.
//
// A FIFO, a pipe or a device may never take the bytes (a reader that stopped
// reading) or never open (a FIFO nobody reads). A signal ends such a wait
// only when it comes during the system call; one that comes just before
// would leave the program waiting for good. So those waits are short polls
// that look at the program's stop request between them, and a write into
// them is no larger than the room a poll promised: nothing blocks there.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace moravel {

// The system's words for an errno value ("No space left on device").
std::string systemMessage(int error);

// The stop request that the waits above look at: the program's signal
// handler raises it (cli/interrupt.h). None by default.
void watchStopRequest(const std::atomic<bool> *stop);

// Writes all of data, going on after partial writes. Throws
// FileWriteError with the system's message, also for a write that a
// signal interrupted or the stop request ended ("Interrupted system call"):
// the caller looks at why.
void writeAll(int fd, const void *data, std::size_t size);

// The same at a given offset, leaving the file position alone.
void writeAllAt(int fd, const void *data, std::size_t size, std::uint64_t offset);

// Writes the whole of the file `from` (read from its start, its position
// left alone) into `to`, as writeAll does: a picture made in a scratch
// file, for the device or FIFO it goes to. Throws FileWriteError.
void copyWholeFile(int from, int to);

// Opens a FIFO or a device for writing (O_CLOEXEC, blocking once open),
// waiting for a FIFO's reader until one comes or the stop request is
// raised. Returns the descriptor, or -1 with errno (EINTR when stopped).
int openForWriting(const std::string &path);

} // namespace moravel
