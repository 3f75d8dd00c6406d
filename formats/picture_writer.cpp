/*
 * Picks a picture format from a file name's extension, judges whether a size fits that format, and
 * builds the matching row writer. The steps do not call one another: makeRowWriter does not itself
 * ask pictureSizeProblem, so that check is the caller's to make first.
 */
#include "formats/picture_writer.h"

#include "formats/bmp_codec.h"
#include "formats/bmp_writer.h"
#include "formats/png_writer.h"
#include "formats/tiff_writer.h"

#include <algorithm>
#include <cctype>

namespace moravel {

std::optional<PictureFormat> formatForFileName(std::string_view fileName)
{
    // For out/.png the slash is at 3 and the dot at 4, so nothing stands before the dot and no
    // format is found; for a.b/pic the dot at 1 lies before the slash at 3.
    const std::size_t dot = fileName.rfind('.');
    const std::size_t slash = fileName.rfind('/');
    // The dot must belong to the last part of the path, and something must stand before it.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)
        || dot == (slash == std::string_view::npos ? 0 : slash + 1))
        return std::nullopt;
    std::string extension(fileName.substr(dot + 1));
    // tolower is undefined for negative values, hence the unsigned char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "bmp")
        return PictureFormat::Bmp;
    if (extension == "png")
        return PictureFormat::Png;
    if (extension == "tif" || extension == "tiff")
        return PictureFormat::Tiff;
    return std::nullopt;
}

std::optional<std::string> pictureSizeProblem(PictureFormat format, std::int64_t width, std::int64_t height)
{
    // The range comes first, so that the cast of height to unsigned below never meets a negative
    // number.
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide)
        return "a picture has 1 to " + std::to_string(kMaxPictureSide) + " pixels a side";
    if (format == PictureFormat::Bmp && !bmp24LargeFileSize(width, height))
        return "a bitmap file holds at most " + std::to_string(kMaxBmpFileBytes) + " bytes, and "
               + std::to_string(width) + "x" + std::to_string(height) + " needs "
               + std::to_string(bmp24RowBytes(width) * std::uint64_t(height) + 54)
               + " (write a .png or .tif instead)";
    return std::nullopt;
}

std::unique_ptr<RowWriter> makeRowWriter(PictureFormat format, const PictureInfo &info, const OutputTarget &target,
                                         int threads)
{
    switch (format) {
    case PictureFormat::Bmp: return makeBmpWriter(info, target);
    case PictureFormat::Png: return makePngWriter(info, target, threads);
    case PictureFormat::Tiff: return makeTiffWriter(info, target, threads);
    }
    // Reached only by a value that matches none of the cases.
    throw PictureWriteError("unknown picture format");
}

} // namespace moravel
