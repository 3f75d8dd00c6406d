#pragma once

// How every message of ours names a file, an option or a value. (Not
// "quoted": std::quoted would be found for a std::string argument.)

#include <string>
#include <string_view>

namespace moravel {

// text in single quotes: "'poster.png'".
inline std::string singleQuoted(std::string_view text) { return "'" + std::string(text) + "'"; }

} // namespace moravel
