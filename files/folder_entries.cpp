/*
 * Walks a directory in batches: next() hands out names straight from the object's buffer and calls
 * the kernel again only once its records are used up.
 */
#include "files/folder_entries.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace moravel {

namespace {

// The kernel's record of an entry, as getdents64 fills the buffer with them.
struct LinuxDirent {
    unsigned long long inode;
    long long offset;
    unsigned short length;
    unsigned char type;
    // Really runs on to a terminating zero, within the record's length.
    char name[1];
};

bool isDots(const char *name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

} // namespace

// A failed rewind makes next() return null from the first call.
FolderEntries::FolderEntries(int fd) : m_fd(fd) { m_failed = ::lseek(fd, 0, SEEK_SET) != 0; }

const char *FolderEntries::next()
{
    while (!m_failed) {
        if (m_at >= m_filled) {
            m_filled = ::syscall(SYS_getdents64, m_fd, m_buffer, sizeof m_buffer);
            m_at = 0;
            if (m_filled <= 0) {
                // Zero bytes means the end, not a failure.
                m_failed = m_filled < 0;
                return nullptr;
            }
        }
        const auto *entry = reinterpret_cast<const LinuxDirent *>(m_buffer + m_at);
        // Records vary in size, so each gives the step to its successor.
        m_at += entry->length;
        if (!isDots(entry->name))
            return entry->name;
    }
    return nullptr;
}

} // namespace moravel
