#pragma once

// What moravel-render says on standard error: each line starts with the
// program's name, and goes out at once (a cluster job's log may be read
// while the run goes on).

#include "view/single_quoted.h"

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace moravel::cli {

// text as it is, flushed.
void toStandardError(std::string_view text);

// "moravel-render: <context>message" on a line of its own; returns
// kExitFailure, so that a command can end with `return fail(...)`.
int reportFailure(std::string_view context, const std::string &message);

// Says in one line what was removed that runs which did not end had left
// (nothing when nothing was): "moravel-render: <context>removed what runs
// that did not end left: NAME, NAME".
void reportLeftovers(std::string_view context, const std::vector<std::string> &paths);

// text on standard output, all of it: kExitSuccess; or, when it cannot be
// written there, "moravel-render: Cannot write WHAT to standard output:
// REASON" ("No space left on device", "standard output is closed") and
// kExitFailure.
int writeToStandardOutput(std::string_view text, std::string_view what);

// The message of an exception that ended a command: a lack of memory, or a
// thread that could not be started, is "Out of system resources".
std::string messageOf(const std::exception &error);

// After an interrupted command has removed its unfinished file: says so
// (or that the picture was written, for a signal after its commit), then
// ends the program by the signal; returns 128 plus its number only if the
// signal could not end it.
int endInterrupted();

} // namespace moravel::cli
