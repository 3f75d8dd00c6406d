#pragma once

// The command line as a pure function: the arguments in, what to do out.

#include "formats/picture_description_file.h"
#include "cli/render_options.h"
#include "rows/row_pool.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace moravel::cli {

struct ParsedCommandLine {
    enum class Action { Render, Join, ShowHelp, ShowVersion, Reject };
    Action action = Action::Reject;
    RenderOptions options;  // for Render
    JoinOptions join;       // for Join
    std::string error;      // for Reject: one line naming the bad argument
};

using DescriptionReader = std::function<DescriptionFromFile(const std::string &fileName)>;

// The arguments after the program name. Options may come in any order and a
// repeated one takes its last value; "--help" and "--version" act as soon as
// they are met. "--from FILE" makes the picture and paint recorded in FILE
// the defaults, wherever it stands; the other options given override them.
// A first argument "join" reads the join's arguments instead.
ParsedCommandLine parseArguments(std::span<const std::string_view> arguments,
                                 const DescriptionReader &readDescriptionFrom = descriptionInFile);

// The most threads --threads takes; more would only cost memory.
inline constexpr int kMaxThreads = kMostRowThreads;

} // namespace moravel::cli
