/*
 * Builds PNG and BigTIFF files in strings from plain pixel bytes. Both paths difference the
 * pixels, deflate them with zlibStream and wrap the result, in checksummed chunks for PNG and in
 * tagged directories with tiles for TIFF. The recipes' hooks run between the steps, and lengths,
 * checksums or offsets worked out after a hook agree with what it left. For TIFF, tiffFile comes
 * last, because tile offsets are known only when every image has its final tags and blocks.
 */
#include "tests/support/crafted_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace moravel::test {

namespace {

// PNG stores its integers highest byte first, unlike the TIFF files below.
void putBigEndian32(std::string &out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char(value >> shift);
}

void putLittleEndian(std::string &out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i));
}

int paethPredictor(int a, int b, int c)
{
    // Ties go to a, then b, then c, an order the PNG standard fixes. For a = 10, b = 20, c = 12, p
    // is 18 and the distances are 8, 2 and 6, so b is chosen.
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Row y of the pixels through PNG filter `type`, after its type byte.
std::string filteredRow(const CraftedPixels &pixels, std::int64_t y, int type)
{
    const std::size_t rowBytes = std::size_t(pixels.width) * std::size_t(pixels.channels);
    // Neighbours above the first row or left of the first pixel count as 0. The index is signed
    // because x - channels goes below zero there.
    const auto at = [&](std::int64_t row, std::ptrdiff_t i) -> int {
        if (row < 0 || i < 0)
            return 0;
        // Without the cast, bytes from 128 up could turn negative and spoil the average and the
        // Paeth choice.
        return static_cast<unsigned char>(pixels.bytes[std::size_t(row) * rowBytes + std::size_t(i)]);
    };
    std::string out(1, char(type));
    for (std::size_t i = 0; i < rowBytes; ++i) {
        const auto x = std::ptrdiff_t(i);
        const int left = at(y, x - pixels.channels), up = at(y - 1, x), upLeft = at(y - 1, x - pixels.channels);
        // The predictions come from the unfiltered pixels, and left is the same channel of the
        // pixel before. All five are worked out and type picks one, so it must be 0 to 4.
        const int predictions[5] = {0, left, up, (left + up) / 2, paethPredictor(left, up, upLeft)};
        // The difference wraps modulo 256: 3 - 250 is stored as 9.
        out += char(at(y, x) - predictions[type]);
    }
    return out;
}

} // namespace

CraftedPixels craftedPixels(std::int64_t width, std::int64_t height, int channels)
{
    // Samples run from 0 to 250; x = 1, y = 2, c = 1 gives 7 + 26 + 101 = 134. As 251 is prime, a
    // row repeats only after 251 pixels, out of step with the 256-pixel tiles.
    CraftedPixels pixels{width, height, channels, {}};
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels.bytes += char((x * 7 + y * 13 + c * 101) % 251);
    return pixels;
}

std::string zlibStream(std::string_view bytes, int level)
{
    // size goes in as the room available, the worst case for this input, and comes back as the
    // length written, to which the string is then cut.
    uLongf size = compressBound(uLong(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(bytes.data()),
                  uLong(bytes.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

std::string pngChunk(std::string_view type, std::string_view data)
{
    std::string chunk;
    putBigEndian32(chunk, std::uint32_t(data.size()));
    chunk += type;
    chunk += data;
    // The checksum covers the type and the data but not the length. data may be empty but must not
    // point to null, since crc32 answers a null buffer with its starting value 0 and would lose
    // the type's part.
    const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef *>(type.data()), uInt(type.size())),
                            reinterpret_cast<const Bytef *>(data.data()), uInt(data.size()));
    putBigEndian32(chunk, std::uint32_t(crc));
    return chunk;
}

std::string pngHeaderData(std::uint32_t width, std::uint32_t height, int depth, int colourType, int interlace)
{
    // 13 bytes: two sides of 4, then depth, colour type, compression 0, filter method 0 and
    // interlace.
    std::string data;
    putBigEndian32(data, width);
    putBigEndian32(data, height);
    data += {char(depth), char(colourType), 0, 0, char(interlace)};
    return data;
}

std::string craftedPng(const CraftedPixels &pixels, const PngRecipe &recipe)
{
    std::vector<std::string> chunks;
    // One channel is written as grey (0) and any other number as RGB (2), so the pixels should
    // have 1 or 3 channels.
    chunks.push_back(pngChunk("IHDR", pngHeaderData(std::uint32_t(pixels.width), std::uint32_t(pixels.height), 8,
                                                    pixels.channels == 1 ? 0 : 2)));
    for (const auto &[key, value] : recipe.text)
        chunks.push_back(pngChunk("tEXt", key + std::string(1, '\0') + value));
    std::string rows;
    // Filters take turns by row, so five rows are enough to use each once; row 7 gets filter 2.
    for (std::int64_t y = 0; y < pixels.height; ++y)
        rows += filteredRow(pixels, y, int(y % 5));
    // Rows are edited before deflating and the stream before chunking, so after either hook the
    // chunk lengths and checksums still fit.
    if (recipe.editRows)
        recipe.editRows(rows);
    std::string stream = zlibStream(rows, recipe.level);
    if (recipe.editStream)
        recipe.editStream(stream);
    // 0 puts the stream into a single IDAT chunk. With idatBytes 1000, a stream of 2500 bytes
    // gives chunks of 1000, 1000 and 500; an empty stream gives none.
    const std::size_t piece = recipe.idatBytes == 0 ? std::max<std::size_t>(stream.size(), 1) : recipe.idatBytes;
    for (std::size_t at = 0; at < stream.size(); at += piece)
        chunks.push_back(pngChunk("IDAT", std::string_view(stream).substr(at, piece)));
    chunks.push_back(pngChunk("IEND", ""));
    // Gets finished chunks, checksums included, so bytes changed here keep the old checksum. The
    // signature is not among them.
    if (recipe.editChunks)
        recipe.editChunks(chunks);
    std::string file(kPngSignature);
    for (const std::string &chunk : chunks)
        file += chunk;
    return file;
}

namespace {

// A tag of `type` whose values are each as long as Value.
template <typename Value> TiffTag integerTag(std::uint16_t tag, std::uint16_t type, const std::vector<Value> &values)
{
    // The count is of values, not bytes, and the type has to match the width of Value: 3 for two
    // bytes, 4 for four, 16 for eight.
    TiffTag t{tag, type, values.size(), {}};
    for (const Value value : values)
        putLittleEndian(t.values, value, int(sizeof(Value)));
    return t;
}

} // namespace

TiffTag shortTag(std::uint16_t tag, std::vector<std::uint16_t> values) { return integerTag(tag, 3, values); }
TiffTag longTag(std::uint16_t tag, std::vector<std::uint32_t> values) { return integerTag(tag, 4, values); }
TiffTag long8Tag(std::uint16_t tag, std::vector<std::uint64_t> values) { return integerTag(tag, 16, values); }

// Adds no terminating zero: a caller who wants one puts it in the text, where it also counts.
TiffTag asciiTag(std::uint16_t tag, std::string_view text) { return {tag, 2, text.size(), std::string(text)}; }

TiffTag rationalTag(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator)
{
    // One value of 8 bytes, numerator first, which just fits inside a directory entry.
    TiffTag t{tag, 5, 1, {}};
    putLittleEndian(t.values, numerator, 4);
    putLittleEndian(t.values, denominator, 4);
    return t;
}

void setTag(std::vector<TiffTag> &tags, TiffTag tag)
{
    // Removes every tag of that number first, so just one remains. It goes to the end, and its
    // place in the file then depends on whether tiffFile sorts.
    removeTag(tags, tag.tag);
    tags.push_back(std::move(tag));
}

void removeTag(std::vector<TiffTag> &tags, std::uint16_t tag)
{
    std::erase_if(tags, [tag](const TiffTag &t) { return t.tag == tag; });
}

namespace {

// imageTags writes the same 256 into tags 322 and 323, so the three must change together.
constexpr std::int64_t kTileSide = 256;

// Each tile of the pixels padded with zeros, through the horizontal
// predictor, deflated.
std::vector<std::string> tiffTiles(const CraftedPixels &pixels)
{
    const int channels = pixels.channels;
    const std::int64_t side = kTileSide;
    const std::size_t rowBytes = std::size_t(pixels.width) * std::size_t(channels);
    // Rounded up, so a partly filled tile counts: a width of 300 needs (300 + 255) / 256 = 2 tiles
    // across.
    const std::int64_t across = (pixels.width + side - 1) / side, down = (pixels.height + side - 1) / side;
    std::vector<std::string> tiles;
    for (std::int64_t ty = 0; ty < down; ++ty) {
        for (std::int64_t tx = 0; tx < across; ++tx) {
            std::string tile(std::size_t(side * side * channels), '\0');
            for (std::int64_t y = 0; y < side; ++y) {
                for (std::int64_t x = 0; x < side; ++x) {
                    for (int c = 0; c < channels; ++c) {
                        const std::int64_t px = tx * side + x, py = ty * side + y;
                        // Tiles at the right and bottom edges reach past the picture; there the
                        // zeros stay.
                        if (px < pixels.width && py < pixels.height)
                            tile[std::size_t((y * side + x) * channels + c)] =
                                pixels.bytes[std::size_t(py) * rowBytes + std::size_t(px * channels + c)];
                    }
                }
            }
            // Runs from right to left so that each sample is reduced by its neighbour's original
            // value: 5 7 10 becomes 5 2 3 in one channel. The first pixel of each tile row stays
            // whole.
            for (std::int64_t y = 0; y < side; ++y)
                for (std::int64_t i = side * channels - 1; i >= channels; --i) {
                    char &sample = tile[std::size_t(y * side * channels + i)];
                    sample = char(sample - tile[std::size_t(y * side * channels + i - channels)]);
                }
            tiles.push_back(zlibStream(tile));
        }
    }
    return tiles;
}

// The tags of one image of the writer's layout, its tiles' offsets to fill in.
std::vector<TiffTag> imageTags(const CraftedPixels &pixels, const std::vector<std::string> &tiles,
                               const std::string &description, bool reduced)
{
    const int channels = pixels.channels;
    // Taken from the tiles as passed in, which for the full image are those editTile has already
    // changed.
    std::vector<std::uint32_t> byteCounts;
    for (const std::string &tile : tiles)
        byteCounts.push_back(std::uint32_t(tile.size()));
    // Keeps the low 16 bits, so widths and heights must not exceed 65535.
    const auto u16 = [](std::int64_t v) { return std::uint16_t(v); };
    // 259 = 8 (deflate) and 317 = 2 (horizontal predictor) describe what tiffTiles does to the
    // samples; a change there needs one here.
    std::vector<TiffTag> tags = {
        shortTag(256, {u16(pixels.width)}),
        shortTag(257, {u16(pixels.height)}),
        shortTag(258, std::vector<std::uint16_t>(std::size_t(channels), 8)),
        shortTag(259, {8}),
        shortTag(262, {std::uint16_t(channels == 1 ? 1 : 2)}),
        shortTag(274, {1}),
        shortTag(277, {std::uint16_t(channels)}),
        rationalTag(282, 10, 1),
        rationalTag(283, 10, 1),
        shortTag(284, {1}),
        shortTag(296, {3}),
        shortTag(317, {2}),
        shortTag(322, {256}),
        shortTag(323, {256}),
        long8Tag(324, std::vector<std::uint64_t>(tiles.size(), 0)),  // filled in once laid out
        longTag(325, byteCounts),
    };
    // 254 = 1 marks a reduced copy of another image. These tags are appended out of numeric order
    // and rely on the sort in tiffFile.
    if (reduced)
        tags.push_back(longTag(254, {1}));
    else
        tags.push_back(shortTag(339, std::vector<std::uint16_t>(std::size_t(channels), 1)));
    // The zero byte ends the ASCII value and is part of its count. With no text pairs the tag is
    // left out.
    if (!description.empty())
        tags.push_back(asciiTag(270, description + std::string(1, '\0')));
    return tags;
}

// Every other pixel of every other row.
CraftedPixels halved(const CraftedPixels &pixels)
{
    // Sides round down, so the last column or row of an odd side is dropped: 301 becomes 150.
    // Pixel (3, 1) comes from (6, 2).
    CraftedPixels half{pixels.width / 2, pixels.height / 2, pixels.channels, {}};
    const std::size_t rowBytes = std::size_t(pixels.width) * std::size_t(pixels.channels);
    for (std::int64_t y = 0; y < half.height; ++y)
        for (std::int64_t x = 0; x < half.width; ++x)
            half.bytes += pixels.bytes.substr(std::size_t(2 * y) * rowBytes + std::size_t(2 * x * pixels.channels),
                                              std::size_t(pixels.channels));
    return half;
}

} // namespace

std::string craftedTiff(const CraftedPixels &pixels, const TiffRecipe &recipe)
{
    std::string description;
    for (const auto &[key, value] : recipe.text)
        description += key + "=" + value + "\n";

    std::vector<TiffImage> images;
    std::vector<std::string> tiles = tiffTiles(pixels);
    // Must come before imageTags, which records the tiles' lengths.
    if (recipe.editTile)
        for (std::size_t i = 0; i < tiles.size(); ++i)
            recipe.editTile(i, tiles[i]);
    images.push_back({imageTags(pixels, tiles, description, false), tiles});
    // The full image is the only one in the list so far, so the hook never sees the tags of a
    // reduced level.
    if (recipe.editTags)
        recipe.editTags(images.back().tags);
    CraftedPixels level = pixels;
    // Halves until both sides fit in one tile or a side is down to 1: 1000 x 600 adds 500 x 300
    // and 250 x 150. The levels come from the pixels, not from edited tiles.
    while (recipe.reducedLevels && (level.width > kTileSide || level.height > kTileSide) && level.width > 1
           && level.height > 1) {
        level = halved(level);
        const std::vector<std::string> levelTiles = tiffTiles(level);
        images.push_back({imageTags(level, levelTiles, description, true), levelTiles});
    }
    if (recipe.editImages)
        recipe.editImages(images);
    return tiffFile(std::move(images), 324, recipe.sortTags);
}

std::string tiffFile(std::vector<TiffTag> tags, const std::vector<std::string> &blocks, std::uint16_t offsetsTag,
                     bool sortTags)
{
    return tiffFile(std::vector<TiffImage>{{std::move(tags), blocks}}, offsetsTag, sortTags);
}

std::string tiffFile(std::vector<TiffImage> images, std::uint16_t offsetsTag, bool sortTags)
{
    // Where each image begins, and the offsets of its values and blocks.
    struct Place {
        std::uint64_t directory = 0;
        std::vector<std::uint64_t> values, blocks;
    };
    // First pass: gives every directory, long value and block its offset without writing. The
    // second pass must write them in just this order and size, or the offsets point elsewhere.
    std::vector<Place> places;
    // The header takes 16 bytes: 8 fixed ones and the offset of the first directory.
    std::uint64_t next = 16;
    for (TiffImage &image : images) {
        if (sortTags)
            std::stable_sort(image.tags.begin(), image.tags.end(),
                             [](const TiffTag &a, const TiffTag &b) { return a.tag < b.tag; });
        Place place;
        place.directory = next;
        // A count of 8 bytes, 20 for each tag and 8 for the next directory's offset. With 18 tags
        // that is 376, so the first image's long values start at 392.
        next += 8 + 20 * image.tags.size() + 8;
        for (const TiffTag &tag : image.tags) {
            // A value of up to 8 bytes sits in the entry itself. Its 0 is never written and just
            // keeps the list in step with the tags.
            place.values.push_back(tag.values.size() > 8 ? next : 0);
            if (tag.values.size() > 8)
                next += tag.values.size();
        }
        for (const std::string &block : image.blocks) {
            place.blocks.push_back(next);
            next += block.size();
        }
        // Fills in the offsets only where the tag still holds its zeros, one LONG8 per block; a
        // tag set to anything else stays as given. The new value is as long as the old, so the
        // places already assigned hold.
        for (TiffTag &tag : image.tags)
            if (tag.tag == offsetsTag && tag.type == 16 && tag.count == image.blocks.size()
                && tag.values == std::string(image.blocks.size() * 8, '\0')) {
                tag.values.clear();
                for (const std::uint64_t offset : place.blocks)
                    putLittleEndian(tag.values, offset, 8);
            }
        places.push_back(place);
    }

    // The length is given because the text contains zero bytes, at the first of which it would
    // otherwise end. 0x2b marks BigTIFF, and the 8 after it is the size of an offset.
    std::string file = std::string("II\x2b\0\x08\0\0\0", 8);
    // Needs at least one image.
    putLittleEndian(file, places.front().directory, 8);
    for (std::size_t k = 0; k < images.size(); ++k) {
        const std::vector<TiffTag> &tags = images[k].tags;
        putLittleEndian(file, tags.size(), 8);
        for (std::size_t i = 0; i < tags.size(); ++i) {
            putLittleEndian(file, tags[i].tag, 2);
            putLittleEndian(file, tags[i].type, 2);
            putLittleEndian(file, tags[i].count, 8);
            if (tags[i].values.size() > 8)
                putLittleEndian(file, places[k].values[i], 8);
            else
                file += tags[i].values + std::string(8 - tags[i].values.size(), '\0');
        }
        // Links the directories into a chain, which a 0 ends after the last image.
        putLittleEndian(file, k + 1 < images.size() ? places[k + 1].directory : 0, 8);
        for (const TiffTag &tag : tags)
            if (tag.values.size() > 8)
                file += tag.values;
        for (const std::string &block : images[k].blocks)
            file += block;
    }
    return file;
}

} // namespace moravel::test
