#pragma once

// The texts that moravel-render prints about itself.

#include <string_view>

namespace moravel::cli {

inline constexpr std::string_view kProgramName = "moravel-render";
inline constexpr std::string_view kVersionLine = "moravel-render 2.0";
inline constexpr std::string_view kHelpHint = "Try 'moravel-render --help'.";

// The full --help text, ending in a newline.
std::string_view usageText();

} // namespace moravel::cli
