/*
 * Works out where a file's rows lie within the whole picture, and tells why a key cannot name a
 * text attribute; both are plain functions that keep no state.
 */
#include "formats/exr_layout.h"

#include <algorithm>

namespace moravel {

ExrWindows exrWindowsOf(const PictureInfo &info)
{
    // Without a wholeHeight the file is the whole picture. Rows 32 to 81 of a 100x200 picture give
    // 99, 199, 32, 81.
    const std::int64_t whole = info.wholeHeight > 0 ? info.wholeHeight : info.height;
    return {std::int32_t(info.width - 1), std::int32_t(whole - 1), std::int32_t(info.firstRow),
            std::int32_t(info.firstRow + info.height - 1)};
}

std::optional<std::string> exrAttributeNameProblem(std::string_view key)
{
    if (key.empty())
        return "an attribute's name is not empty";
    if (key.size() > kExrNameLimit)
        return "an attribute's name has at most " + std::to_string(kExrNameLimit) + " bytes";
    if (key.find('\0') != std::string_view::npos)
        return "an attribute's name holds no NUL";
    if (std::find(kExrRequiredAttributes.begin(), kExrRequiredAttributes.end(), key) != kExrRequiredAttributes.end())
        return "the file's own attribute " + std::string(key) + " has that name";
    return std::nullopt;
}

} // namespace moravel
