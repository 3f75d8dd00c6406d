#pragma once

// What moravel-render says on standard error: each line starts with the
// program's name, and goes out at once (a cluster job's log may be read
// while the run goes on).

#include <string>
#include <string_view>

namespace moravel::cli {

// text as it is, flushed.
void toStandardError(std::string_view text);

// "moravel-render: <context>message" on a line of its own; returns
// kExitFailure, so that a command can end with `return fail(...)`.
int reportFailure(std::string_view context, const std::string &message);

} // namespace moravel::cli
