#pragma once

// What an OpenEXR file of moravel-render holds, for its writer
// (formats/exr_writer.h) and its strict reader (formats/exr_reader.h): the
// windows of its rows and the names its text pairs may take as attributes.

#include "formats/picture_writer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moravel {

// The windows of a picture's file, inclusive: x from 0 in both; the data
// window holds the file's rows, the display window the whole picture.
struct ExrWindows {
    std::int32_t displayMaxX = 0;
    std::int32_t displayMaxY = 0;
    std::int32_t dataMinY = 0;
    std::int32_t dataMaxY = 0;
};
ExrWindows exrWindowsOf(const PictureInfo &info);

// The attributes every OpenEXR file has, which no text pair may be.
inline constexpr std::array<std::string_view, 8> kExrRequiredAttributes = {
    "channels", "compression", "dataWindow", "displayWindow", "lineOrder",
    "pixelAspectRatio", "screenWindowCenter", "screenWindowWidth"};

// The longest attribute name of a file without OpenEXR's long names.
inline constexpr std::size_t kExrNameLimit = 31;

// Why a text pair's key cannot name a string attribute of the file (empty,
// longer than 31 bytes, a NUL in it, a required attribute's name), or
// nothing when it can.
std::optional<std::string> exrAttributeNameProblem(std::string_view key);

} // namespace moravel
