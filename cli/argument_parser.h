#pragma once

// The command line as a pure function: the arguments in, what to do out.

#include "cli/render_options.h"

#include <span>
#include <string>
#include <string_view>

namespace moravel::cli {

struct ParsedCommandLine {
    enum class Action { Render, ShowHelp, ShowVersion, Reject };
    Action action = Action::Reject;
    RenderOptions options;  // for Render
    std::string error;      // for Reject: one line naming the bad argument
};

// The arguments after the program name. Options may come in any order and a
// repeated one takes its last value; "--help" and "--version" act as soon as
// they are met.
ParsedCommandLine parseArguments(std::span<const std::string_view> arguments);

// The most threads --threads takes; more would only cost memory.
inline constexpr int kMaxThreads = 1024;

} // namespace moravel::cli
