#pragma once

// What a deep picture's run checks before it starts and tells after it: the
// memory of its reference orbits and bilinear steps, refused at once when
// the process cannot hold it, and a view whose every pixel escapes at the
// first step.

#include "deep/deep_setup.h"

#include <optional>
#include <string>

namespace moravel::cli {

// The line that refuses the set-up's orbits and tables when they do not fit
// in the memory this process may take (the address-space limit, its
// control groups' room, the machine's memory); none when they fit.
std::optional<std::string> deepMemoryProblem(const deep::DeepSetup &setup);

// The note of a view whose every pixel escapes at the first step: its bound
// and, where one shows the view, that bound.
std::string everyPixelEscapesNote(const deep::DeepSetup &setup);

} // namespace moravel::cli
