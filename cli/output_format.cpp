#include "cli/output_format.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace moravel::cli {

std::optional<OutputFormat> formatForFileName(std::string_view fileName)
{
    const std::size_t dot = fileName.rfind('.');
    const std::size_t slash = fileName.rfind('/');
    // The dot must belong to the last part of the path, and something must stand before it.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)
        || dot == (slash == std::string_view::npos ? 0 : slash + 1))
        return std::nullopt;
    std::string extension(fileName.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "bmp")
        return OutputFormat::Bmp;
    if (extension == "png")
        return OutputFormat::Png;
    if (extension == "dzi")
        return OutputFormat::DeepZoom;
    return std::nullopt;
}

} // namespace moravel::cli
