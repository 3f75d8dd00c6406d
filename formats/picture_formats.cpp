/*
 * Maps file names to picture formats, and formats to the objects that write or read them. One
 * constant table holds what each format can do, and the name lookups, the message texts, the
 * estimate of temporary space and the layout check all take their answers from it. Writers and
 * outputs are chosen by format, whereas a reader is chosen by the first bytes of the opened file,
 * so a wrong extension does not mislead it. Stored text is the exception: there the name decides
 * first, because a poster keeps its text in a page and not in a picture. Nothing here changes
 * shared state.
 */
#include "formats/picture_formats.h"

#include "files/input_file.h"
#include "files/output_file.h"
#include "formats/bmp_codec.h"
#include "formats/bmp_writer.h"
#include "formats/deep_zoom_output.h"
#include "formats/deep_zoom_poster.h"
#include "formats/exr_reader.h"
#include "formats/exr_writer.h"
#include "formats/image_library.h"
#include "formats/png_reader.h"
#include "formats/png_writer.h"
#include "formats/tiff_reader.h"
#include "formats/viewer_page.h"
#include "view/single_quoted.h"

#include <algorithm>
#include <cctype>

namespace moravel {

namespace {

// The table below holds spans onto these arrays, so they must last as long as it does. Spellings
// must be lower case, since lookups lower the caller's text and then compare exactly.
constexpr std::string_view kBmpExtensions[] = {"bmp"};
constexpr std::string_view kPngExtensions[] = {"png"};
constexpr std::string_view kTiffExtensions[] = {"tif", "tiff"};
constexpr std::string_view kExrExtensions[] = {"exr"};
constexpr std::string_view kDeepZoomExtensions[] = {"dzi"};

// Format, extensions, one file, holds text, seeks, readable, in memory, uses the temporary folder, holds counts.
constexpr FormatTraits kFormats[] = {
    {PictureFormat::Bmp, kBmpExtensions, true, false, false, false, false, false, false},
    {PictureFormat::Png, kPngExtensions, true, true, false, true, true, false, false},
    {PictureFormat::Tiff, kTiffExtensions, true, true, true, true, false, true, false},
    // A device or a FIFO gets the file from a scratch file in TMPDIR.
    {PictureFormat::Exr, kExrExtensions, true, true, true, true, false, false, true},
    // The parameters in the page beside the pyramid.
    {PictureFormat::DeepZoom, kDeepZoomExtensions, false, true, false, false, false, false, false},
};

// The TIFF writer's tiles (vips_bridge/tiff_writer.cpp): each level is
// stored in whole tiles of this side, and the levels go on halving while
// either side is larger.
constexpr std::uint64_t kTiffTileSide = 256;

// An upper estimate for one level, with partly filled edge tiles counted whole. For 257x100 at 3
// bytes a pixel: 2 columns by 1 row, a tile of 196608 bytes that may grow to 196868, so 2 * 196868
// + 4096 = 397832.
std::uint64_t paddedTiffLevelBytes(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel)
{
    // Adding the side less one before dividing rounds up: 256 pixels need one column, 257 need
    // two.
    const std::uint64_t columns = (width + kTiffTileSide - 1) / kTiffTileSide;
    const std::uint64_t rows = (height + kTiffTileSide - 1) / kTiffTileSide;
    // Each tile, should deflate not shrink it, grows by zlib's bound at worst; and the level's own directory.
    const std::uint64_t tile = kTiffTileSide * kTiffTileSide * bytesPerPixel;
    return columns * rows * (tile + tile / 1000 + 64) + 4096;
}

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can be.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The first row of the table with a matching extension wins, so no extension may stand in two
// rows. An empty extension matches none.
std::optional<PictureFormat> formatWithExtension(std::string_view extension, bool oneFileOnly)
{
    const std::string lower = lowerCase(extension);
    for (const FormatTraits &traits : kFormats)
        if ((traits.oneFile || !oneFileOnly)
            && std::find(traits.extensions.begin(), traits.extensions.end(), lower) != traits.extensions.end())
            return traits.format;
    return std::nullopt;
}

// "a, b, c or d" of the extensions of the formats that `take` takes, each
// with `prefix`.
template <typename Take> std::string extensionsText(std::string_view prefix, Take take)
{
    // Names are gathered first because the joining word depends on which one is last. A single
    // name gets no separator, as the test for the first comes before the test for the last.
    std::vector<std::string> names;
    for (const FormatTraits &traits : kFormats)
        if (take(traits))
            for (const std::string_view extension : traits.extensions)
                names.push_back(std::string(prefix) + std::string(extension));
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

// One file through its temporary file.
class FileOutput : public PictureOutput {
public:
    FileOutput(const std::string &path, PictureFormat format) : m_file(path), m_format(format) {}

    void open() override { m_file.open(); }
    std::vector<std::string> leftovers() const override { return m_file.leftovers(); }

    std::unique_ptr<RowWriter> makeWriter(const PictureInfo &info, int threads) override
    {
        return makeRowWriter(m_format, info, m_file.target(), threads);
    }

    // Overriding this overload hides the base's commit() without arguments; the using declaration
    // below makes it visible again.
    bool commit(const KeepDecision &keep) override { return m_file.commit(keep); }
    using PictureOutput::commit;

private:
    OutputFile m_file;
    PictureFormat m_format;
};

// A Deep Zoom poster keeps its parameters in its page.
std::vector<TextEntry> textOfViewerPage(const std::string &pageName)
{
    return viewerPageMetadata(InputFile(pageName).readWhole(kViewerPageLimit));
}

// The page beside NAME.dzi, NAME.html; the descriptor itself must be a file.
std::vector<TextEntry> textBesideDescriptor(const std::string &dziName)
{
    // Opened for its errors alone, and outside the try, so that a failure here is reported about
    // the descriptor itself and not about its page.
    InputFile descriptor(dziName);
    const std::string pageName = viewerPagePathFor(dziName);
    try {
        return textOfViewerPage(pageName);
    } catch (const PictureReadError &error) {
        // The caller named only the descriptor, so the message adds which other file failed.
        throw PictureReadError("its page " + singleQuotedName(pageName) + ": " + error.what());
    }
}

} // namespace

std::span<const FormatTraits> pictureFormats() { return kFormats; }

bool needsTemporaryFolder(PictureFormat format, const std::string &path)
{
    // So a TIFF always needs the folder, an OpenEXR file only when its target is written directly,
    // and a PNG never.
    const FormatTraits &traits = traitsOf(format);
    return traits.usesTemporaryFolder || (traits.seeks && isWrittenDirectly(path));
}

const FormatTraits &traitsOf(PictureFormat format)
{
    for (const FormatTraits &traits : kFormats)
        if (traits.format == format)
            return traits;
    return kFormats[0];  // every format is in the table
}

std::optional<PictureFormat> formatForFileName(std::string_view fileName)
{
    // Only the last dot counts: "a.old.png" is a PNG. "out.d/pic" has its dot before the slash and
    // gives none, and so do ".png" and "dir/.png", where the dot opens the name.
    const std::size_t dot = fileName.rfind('.');
    const std::size_t slash = fileName.rfind('/');
    // The dot must belong to the last part of the path, and something must stand before it.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)
        || dot == (slash == std::string_view::npos ? 0 : slash + 1))
        return std::nullopt;
    return formatWithExtension(fileName.substr(dot + 1), false);
}

std::string fileNameExtensionsText()
{
    return extensionsText(".", [](const FormatTraits &) { return true; });
}

// The true leaves out formats that are not one file, so "dzi" gives none here although
// formatForFileName accepts it.
std::optional<PictureFormat> oneFileFormatNamed(std::string_view name) { return formatWithExtension(name, true); }

std::string oneFileFormatNamesText()
{
    return extensionsText("", [](const FormatTraits &traits) { return traits.oneFile; });
}

std::optional<std::string> pictureSizeProblem(PictureFormat format, std::int64_t width, std::int64_t height)
{
    // Checked before the bitmap's size, so the arithmetic below sees only sides within the limit.
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide)
        return "a picture has 1 to " + std::to_string(kMaxPictureSide) + " pixels a side";
    if (format == PictureFormat::Bmp && !bmp24LargeFileSize(width, height))
        return "a bitmap file holds at most " + std::to_string(kMaxBmpFileBytes) + " bytes, and "
               + std::to_string(width) + "x" + std::to_string(height) + " needs "
               + std::to_string(bmp24RowBytes(width) * std::uint64_t(height) + 54)
               + " (write a .png or .tif instead)";
    return std::nullopt;
}

std::vector<LevelSize> tiffReducedLevels(std::int64_t width, std::int64_t height)
{
    std::vector<LevelSize> levels;
    // Negative sides become 0 before the unsigned conversion; otherwise they would turn into huge
    // numbers and the loop would run on them.
    LevelSize level{std::uint64_t(std::max<std::int64_t>(width, 0)), std::uint64_t(std::max<std::int64_t>(height, 0))};
    // Another level while a side is larger than a tile and both are larger than a pixel.
    while ((level.width > kTiffTileSide || level.height > kTiffTileSide) && level.width > 1 && level.height > 1) {
        // The condition looks at the level above, so the last level may be smaller than a tile.
        // 1000x600 gives 500x300 and 250x150, then stops; 600x3 gives 300x1 and stops at the
        // single row; 200x200 gives none.
        level = {level.width / 2, level.height / 2};
        levels.push_back(level);
    }
    return levels;
}

// Each file added raises the total, while largest keeps the biggest single one. Both stay as
// TemporaryFiles starts them when the format keeps nothing in the folder.
TemporaryFiles temporaryFiles(PictureFormat format, const PictureInfo &info, bool direct)
{
    TemporaryFiles files;
    if (format == PictureFormat::Exr && direct)
        files.total = files.largest = exrFileBound(info);
    if (!traitsOf(format).usesTemporaryFolder)
        return files;
    const auto bpp = std::uint64_t(bytesPerPixel(info.layout));
    const auto add = [&files](std::uint64_t bytes) {
        files.total += bytes;
        files.largest = std::max(files.largest, bytes);
    };
    // Only a direct target needs the full-size picture in the folder as well; the reduced levels
    // are counted for either kind of target.
    if (direct)
        add(paddedTiffLevelBytes(std::uint64_t(info.width), std::uint64_t(info.height), bpp));
    for (const LevelSize &level : tiffReducedLevels(info.width, info.height))
        add(paddedTiffLevelBytes(level.width, level.height, bpp));
    return files;
}

std::unique_ptr<RowWriter> makeRowWriter(PictureFormat format, const PictureInfo &info, const OutputTarget &target,
                                         int threads)
{
    // The layout must agree with the format in both directions, and this is settled before any
    // writer is made, so no encoder starts on rows of the wrong kind.
    const bool counts = info.layout == PixelLayout::Counts;
    if (counts != traitsOf(format).holdsCounts)
        throw PictureWriteError(counts ? "a ." + std::string(traitsOf(format).extensions.front())
                                             + " file holds grey levels or colours, not escape counts"
                                       : std::string("an OpenEXR file holds escape counts, not grey levels or colours"));
    // Every enumerator has its case and there is no default, so a compiler that checks switches
    // can point out a newly added format. DeepZoom leaves the switch for the throw below.
    switch (format) {
    case PictureFormat::Bmp: return makeBmpWriter(info, target);
    case PictureFormat::Png: return makePngWriter(info, target, threads);
    case PictureFormat::Tiff: return imageLibrary<PictureWriteError>().tiffWriter(info, target, threads);
    case PictureFormat::Exr: return makeExrWriter(info, target, threads);
    case PictureFormat::DeepZoom: break;
    }
    throw PictureWriteError("a Deep Zoom poster is a folder of files, not one file");
}

std::unique_ptr<RowWriter> makeMemoryWriter(PictureFormat format, const PictureInfo &info,
                                            std::vector<std::uint8_t> &bytes, int threads)
{
    if (format == PictureFormat::Png && info.layout != PixelLayout::Counts)
        return makePngWriter(info, bytes, threads);
    throw PictureWriteError("only a PNG picture is written into memory");
}

std::unique_ptr<PictureOutput> makePictureOutput(const std::string &path, PictureFormat format, OutputChoices choices)
{
    // The tile choice matters only to a poster; for a single file it is ignored.
    if (format == PictureFormat::DeepZoom)
        return std::make_unique<DeepZoomPoster>(path, choices.tiles);
    return std::make_unique<FileOutput>(path, format);
}

std::unique_ptr<PictureReader> openPictureReader(const std::string &path, const std::atomic<bool> *stop)
{
    // The same open file is examined and then moved into the reader, so the bytes that chose the
    // reader and the rows it reads come from one opening, even if the name is replaced meanwhile.
    InputFile file(path, stop);
    std::uint8_t head[8] = {};
    const std::size_t got = file.readAt(0, head, sizeof head);
    // A file shorter than 8 bytes gives a shorter span, so the tests see only bytes that were
    // really read.
    const std::span<const std::uint8_t> start(head, got);
    if (startsLikePng(start))
        return openPngReader(std::move(file));
    if (startsLikeTiff(start))
        return openTiffReader(std::move(file));
    if (startsLikeExr(start))
        return openExrReader(std::move(file));
    throw PictureReadError("not a PNG, TIFF or OpenEXR picture");
}

std::vector<TextEntry> pictureText(const std::string &path)
{
    // The lowered copy serves only the comparison; the file is opened by the name as given, since
    // case can matter there. More than 5 characters means that ".html" alone is not taken for a
    // page.
    const std::string name = lowerCase(path);
    if (name.size() > 5 && name.ends_with(".html"))
        return textOfViewerPage(path);
    if (formatForFileName(path) == PictureFormat::DeepZoom)
        return textBesideDescriptor(path);
    // The reader lives until the end of this statement, and returning by value copies its pairs
    // before it goes.
    return openPictureReader(path)->text();
}

} // namespace moravel
