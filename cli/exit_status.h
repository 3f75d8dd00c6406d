#pragma once

// How moravel-render ends: the statuses its manual page lists.

namespace moravel::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;      // an arithmetic error, no memory, the file
inline constexpr int kExitUsage = 2;        // a bad command line
inline constexpr int kExitSignalBase = 128; // plus the signal's number

} // namespace moravel::cli
