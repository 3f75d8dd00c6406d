#pragma once

// A file the program reads - a part of a poster, a picture or a page for
// --from - opened once by its name and from then on read only through its
// descriptor, so that what was checked is what is read. Only a regular file
// is read: anything else is refused at once with its kind named, before a
// byte is read (a FIFO would block, /dev/zero never ends). Nothing here
// parses the name beyond handing it to open().

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace moravel {

// What tells a file as it was opened from another file, or from itself
// changed since: the same device and inode, size and time of change.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t changedNanoseconds = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

class InputFile {
public:
    // Opens the file and checks that it is a regular one. `stop`, when given,
    // is the program's stop request (raised by a signal handler): a read that
    // a signal interrupts then ends the read with FileReadError instead of
    // going on. Throws FileReadError: the system's words ("No such file or
    // directory", "Permission denied") or the kind of thing it is ("a
    // directory, not a file").
    explicit InputFile(const std::string &path, const std::atomic<bool> *stop = nullptr);
    ~InputFile();
    InputFile(InputFile &&other) noexcept;
    InputFile &operator=(InputFile &&) = delete;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // The file's size and identity when it was opened.
    std::uint64_t size() const { return std::uint64_t(m_status.st_size); }
    FileIdentity identity() const;

    // Up to `count` bytes at `offset` into `buffer`; fewer only where the file
    // ends. Throws FileReadError with the system's words.
    std::size_t readAt(std::uint64_t offset, void *buffer, std::size_t count) const;

    // The whole file, when it holds at most `limit` bytes; otherwise throws
    // FileReadError("larger than LIMIT bytes"). Reads at most limit + 1
    // bytes, whatever the file's size claims.
    std::string readWhole(std::size_t limit) const;

private:
    int m_fd = -1;
    struct stat m_status {};
    const std::atomic<bool> *m_stop = nullptr;
};

// What a file of this mode is, for a message: "a directory", "a FIFO", "a
// character device", "a block device", "a socket", "a symbolic link".
const char *fileKindName(mode_t mode);

} // namespace moravel
