#pragma once

// The picture format follows the output file's extension.

#include <optional>
#include <string_view>

namespace moravel::cli {

enum class OutputFormat { Bmp, Png, DeepZoom };

// ".bmp", ".png" or ".dzi" in any case at the end of the name; anything else has no format.
std::optional<OutputFormat> formatForFileName(std::string_view fileName);

} // namespace moravel::cli
