#pragma once

// Standard input, output and error as the program found them. One that was
// closed when the program started gets a stand-in at once, before anything
// is opened: otherwise the next file the program or a library opens would
// take its number, and a message meant for standard error, or a picture
// meant for standard output, would go into that file. A stand-in lets no
// byte through (the wrong end of a pipe of its own: reads and writes fail),
// and a name that leads to it (/dev/stdout, /proc/self/fd/1) is told as
// what it is: "standard output is closed".

#include <optional>
#include <string>
#include <sys/stat.h>

namespace moravel {

// Looks at descriptors 0, 1 and 2 and puts a stand-in where one is closed.
// First thing in main, while the program has one thread; once only.
void guardStandardDescriptors();

// Whether descriptor fd (0, 1 or 2) was closed when the program started.
bool closedAtStart(int fd);

// "standard input is closed", "standard output is closed" or "standard
// error is closed" for a descriptor closed at start.
std::string closedStandardMessage(int fd);

// The message above when status is that of a stand-in (a file opened or
// looked at by a name that leads to it); none otherwise.
std::optional<std::string> closedStandardDescriptor(const struct stat &status);

} // namespace moravel
