#pragma once

// The files installed with the programs, found beside the program itself:
// PREFIX/bin/PROGRAM looks in PREFIX/share/moravel/..., PREFIX/lib/moravel/...,
// and the build tree mirrors that (BUILD/cli/moravel-render and BUILD/share,
// BUILD/lib), so a program finds its files wherever it was installed or built.

#include <string>

namespace moravel {

// The running program's own file (/proc/self/exe); empty when it cannot be told.
std::string programPath();

// PROGRAM/../relative for a program at programPath.
std::string besideProgramFolder(const std::string &programPath, const std::string &relative);

} // namespace moravel
