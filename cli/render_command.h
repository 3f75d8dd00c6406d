#pragma once

// One run of moravel-render once the command line has been read: render,
// colour, write, with progress and interruption; the exit status out.

#include "cli/render_options.h"

namespace moravel::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;      // an arithmetic error, no memory, the file
inline constexpr int kExitUsage = 2;        // a bad command line
inline constexpr int kExitSignalBase = 128; // plus the signal's number

int runRender(const RenderOptions &options);

} // namespace moravel::cli
