#pragma once

// What the process may still take of the system, so that a writer over a
// library that cannot fail gracefully (libvips: GLib ends the program when
// an allocation or a thread fails, and libvips 8.14 crashes when a TIFF
// save fails) can refuse a picture before it starts rather than die half-way.

#include <cstdint>
#include <optional>
#include <string>

namespace moravel {

// Throws std::bad_alloc - which the programs report as "Out of system
// resources" - when `addressSpace` more bytes of address space do not fit
// under RLIMIT_AS, or `resident` more bytes of memory do not fit under the
// memory limit of the control groups the process is in.
void ensureMemoryRoom(std::uint64_t addressSpace, std::uint64_t resident);

// The memory the control groups of the process may still give it: the
// least, over its group and those above it, of limit minus use (cgroup v2
// memory.max and memory.current, v1 memory.limit_in_bytes and
// memory.usage_in_bytes); none without a limit. The files are looked for
// under the given roots (the tests' own; the system's by default).
std::optional<std::uint64_t> controlGroupMemoryRoom(const std::string &processGroups = "/proc/self/cgroup",
                                                    const std::string &groupsRoot = "/sys/fs/cgroup");

// Throws FileWriteError ("Too many open files") when fewer than `count`
// more file descriptors can be opened.
void ensureFreeDescriptors(int count);

// Under a finite RLIMIT_AS, called before threads start: one malloc arena
// for all threads and thread stacks of at most kLimitedThreadStack, so
// that what threads take of the address space is small and the same on
// every run (each arena of glibc's keeps 64 MiB, each default stack 8 MiB).
void fitToAddressSpaceLimit();
inline constexpr std::uint64_t kLimitedThreadStack = std::uint64_t(2) << 20;

} // namespace moravel
