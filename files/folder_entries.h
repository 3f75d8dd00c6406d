#pragma once

// A folder's entries read with system calls alone - no allocation, no lock
// - for code that a signal handler runs (files/temporary_names.h,
// cli/interrupt.cpp). "." and ".." are left out.
//
//   FolderEntries entries(fd);
//   while (const char *name = entries.next()) ...

namespace moravel {

class FolderEntries {
public:
    // From the folder's start; fd stays the caller's.
    explicit FolderEntries(int fd);
    FolderEntries(const FolderEntries &) = delete;
    FolderEntries &operator=(const FolderEntries &) = delete;

    // The next name, valid until the next call; null at the end or on an error.
    const char *next();
    // Whether the end came from a failed read.
    bool failed() const { return m_failed; }

private:
    int m_fd;
    long m_filled = 0;
    long m_at = 0;
    bool m_failed = false;
    alignas(8) char m_buffer[4096];
};

} // namespace moravel
