#pragma once

// PNG and TIFF files made byte by byte by the tests themselves, after the
// formats' own definitions and independent of our writers and readers: the
// layout moravel-render writes, and every way to leave it or damage it (a
// chunk, a tag, a tile, a stream edited before or after its checksums).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moravel::test {

// Rows from the top, `channels` bytes a pixel, one after another.
struct CraftedPixels {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int channels = 1;
    std::string bytes = {};
};

// A picture in which no two neighbours share a value, so that a shifted,
// repeated or zeroed row shows.
CraftedPixels craftedPixels(std::int64_t width, std::int64_t height, int channels);

using TextPairs = std::vector<std::pair<std::string, std::string>>;

// The zlib stream (header, deflate, Adler-32) of the bytes, at a zlib level
// (0 stores them as they are).
std::string zlibStream(std::string_view bytes, int level = 6);

// --- PNG ---

// Length, type, data and the CRC of type and data.
std::string pngChunk(std::string_view type, std::string_view data);
// IHDR's 13 bytes.
std::string pngHeaderData(std::uint32_t width, std::uint32_t height, int depth, int colourType, int interlace = 0);
inline constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

struct PngRecipe {
    TextPairs text = {};
    int level = 6;              // the zlib level
    std::size_t idatBytes = 0;  // the stream cut into IDAT chunks of this many bytes (0: one chunk)
    // The filtered rows (each a filter type byte and the row) before they
    // are compressed; the stream before it is cut into chunks; the chunks,
    // CRCs made, before they are put together.
    std::function<void(std::string &)> editRows = {};
    std::function<void(std::string &)> editStream = {};
    std::function<void(std::vector<std::string> &)> editChunks = {};
};

// Signature, IHDR, a tEXt chunk a pair, the IDAT chunks and IEND; row y
// filtered with type y % 5, so that every filter is undone.
std::string craftedPng(const CraftedPixels &pixels, const PngRecipe &recipe = {});

// --- TIFF ---

struct TiffTag {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::string values = {};  // little-endian, count values of the type
};

TiffTag shortTag(std::uint16_t tag, std::vector<std::uint16_t> values);
TiffTag longTag(std::uint16_t tag, std::vector<std::uint32_t> values);
TiffTag long8Tag(std::uint16_t tag, std::vector<std::uint64_t> values);
TiffTag asciiTag(std::uint16_t tag, std::string_view text);  // the text as it is: add its NUL
TiffTag rationalTag(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator);

// One image of a TIFF: its directory's tags and its blocks of data (tiles).
struct TiffImage {
    std::vector<TiffTag> tags;
    std::vector<std::string> blocks;
};

struct TiffRecipe {
    TextPairs text = {};  // the ImageDescription, a line "key=value" a pair
    // A tile's compressed bytes, as they go into the file; then the tags,
    // before the file is laid out: the tiles' byte counts are the real ones,
    // their offsets (all 0) are filled in later unless changed here. Both
    // for the full-size image.
    std::function<void(std::size_t index, std::string &)> editTile = {};
    std::function<void(std::vector<TiffTag> &)> editTags = {};
    bool sortTags = true;
    // The reduced levels that the writer makes, each half the one above
    // while a side is larger than a tile and neither is a pixel; then every
    // image, the full-size one first, before the file is laid out.
    bool reducedLevels = true;
    std::function<void(std::vector<TiffImage> &)> editImages = {};
};

// A little-endian BigTIFF: the header, then the full-size image and its
// reduced levels, each with the tags that moravel-render's writer sets
// (8-bit grey or RGB, 256x256 tiles of deflate with the horizontal
// predictor; a reduced level marked so, without the sample format), laid
// out as tiffFile lays them out. A reduced level's pixels are every other
// one of the image above (what they are does not matter to a reader of the
// full-size image).
std::string craftedTiff(const CraftedPixels &pixels, const TiffRecipe &recipe = {});

// Any little-endian BigTIFF of these images, in this order: the header,
// then each image's directory, the values that do not fit in its entries
// and its blocks of data, one after another; each image's tag `offsetsTag`,
// when it is LONG8 with one 0 for each block, gets the blocks' offsets.
std::string tiffFile(std::vector<TiffImage> images, std::uint16_t offsetsTag, bool sortTags = true);

// The same of one image.
std::string tiffFile(std::vector<TiffTag> tags, const std::vector<std::string> &blocks, std::uint16_t offsetsTag,
                     bool sortTags = true);

// Replaces the tag's entry (or adds it) in a list of tags.
void setTag(std::vector<TiffTag> &tags, TiffTag tag);
void removeTag(std::vector<TiffTag> &tags, std::uint16_t tag);

} // namespace moravel::test
