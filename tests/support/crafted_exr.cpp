/*
 * Builds a whole OpenEXR file in a string from a grid of counts and moduli. craftedExr makes the
 * sorted header first, then sends the rows through rowBytes and zipBlock sixteen at a time, and
 * works out the table of offsets only once it has the blocks' lengths. The recipe's hooks run
 * between these stages, so a change reaches just the sizes and offsets that are computed after it.
 */
#include "tests/support/crafted_exr.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace moravel::test {

namespace {

// Lowest byte first, and bits above the asked width are dropped: 0x0102 in 4 bytes becomes 02 01
// 00 00.
void putLittleEndian(std::string &out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i));
}

std::string floatBytes(float value)
{
    std::string out;
    putLittleEndian(out, std::bit_cast<std::uint32_t>(value), 4);
    return out;
}

std::string channelList()
{
    // The order here, N before Z2, is the order in which rowBytes must lay out each row. An entry
    // is its name, a zero byte and 16 bytes more, and an empty name ends the list: 18 + 19 + 1 =
    // 38 bytes.
    std::string list;
    for (const auto &[name, type] : {std::pair<std::string, int>{"N", 0}, {"Z2", 2}}) {
        list += name + '\0';
        putLittleEndian(list, std::uint32_t(type), 4);
        list += std::string(4, '\0');  // pLinear and three reserved bytes
        putLittleEndian(list, 1, 4);    // x sampling
        putLittleEndian(list, 1, 4);    // y sampling
    }
    return list + '\0';
}

// The rows [first, first + count) as OpenEXR lays out a block of them.
std::string rowBytes(const CountPixels &pixels, std::int64_t first, std::int64_t count)
{
    std::string out;
    for (std::int64_t y = first; y < first + count; ++y) {
        for (std::int64_t x = 0; x < pixels.width; ++x)
            putLittleEndian(out, pixels.counts[std::size_t(y * pixels.width + x)], 4);
        for (std::int64_t x = 0; x < pixels.width; ++x)
            out += floatBytes(pixels.moduli[std::size_t(y * pixels.width + x)]);
    }
    return out;
}

std::string zipBlock(const std::string &raw, int level)
{
    // The raw bytes 1 2 3 4 split into 1 3 2 4, then become 1 130 127 130: the first byte stays,
    // and 3 - 1 + 128 = 130.
    std::string split;
    for (std::size_t i = 0; i < raw.size(); i += 2)
        split += raw[i];
    for (std::size_t i = 1; i < raw.size(); i += 2)
        split += raw[i];
    // A separate copy, because each difference needs the split byte before it, not the already
    // predicted one.
    std::string predicted = split;
    for (std::size_t i = 1; i < split.size(); ++i)
        predicted[i] = char(std::uint8_t(split[i]) - std::uint8_t(split[i - 1]) + 128);
    const std::string compressed = zlibStream(predicted, level);
    // Equal length counts as not shrunk. A reader tells a stored block by its length being that of
    // the raw rows, so the bytes returned then are the unsplit ones.
    return compressed.size() < raw.size() ? compressed : raw;
}

} // namespace

CountPixels craftedCounts(std::int64_t width, std::int64_t height)
{
    const float special[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(), 2.0f};
    CountPixels pixels{width, height, {}, {}};
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            // Of every 11 pixels in reading order, 8 take a special value and 3 an ordinary
            // fraction. At width 4, pixel (0, 2) has i = 8 and so gets 1 / 5.
            const std::int64_t i = y * width + x;
            pixels.counts.push_back(std::uint32_t((x * 7919 + y * 104729) % 2147483647));
            pixels.moduli.push_back(i % 11 < 8 ? special[i % 11] : float(x + 1) / float(y + 3));
        }
    return pixels;
}

std::string exrAttributeBytes(const ExrAttribute &attribute)
{
    std::string out = attribute.name + '\0' + attribute.type + '\0';
    putLittleEndian(out, attribute.value.size(), 4);
    return out + attribute.value;
}

std::string exrBox(std::int32_t minX, std::int32_t minY, std::int32_t maxX, std::int32_t maxY)
{
    std::string out;
    // A negative edge keeps its two's complement bits: -1 is written as four bytes of FF.
    for (const std::int32_t value : {minX, minY, maxX, maxY})
        putLittleEndian(out, std::uint32_t(value), 4);
    return out;
}

std::string craftedExr(const CountPixels &pixels, const ExrRecipe &recipe)
{
    const std::int64_t whole = recipe.wholeHeight > 0 ? recipe.wholeHeight : pixels.height;
    const auto maxX = std::int32_t(pixels.width - 1);
    // Compression 3 is ZIP in blocks of 16 rows and must agree with the step of the block loop
    // below. Both windows include their last row: 16 rows from row 32 give a data window of 32 to
    // 47.
    std::vector<ExrAttribute> attributes{
        {"channels", "chlist", channelList()},
        {"compression", "compression", std::string(1, '\3')},
        {"dataWindow", "box2i",
         exrBox(0, std::int32_t(recipe.firstRow), maxX, std::int32_t(recipe.firstRow + pixels.height - 1))},
        {"displayWindow", "box2i", exrBox(0, 0, maxX, std::int32_t(whole - 1))},
        {"lineOrder", "lineOrder", std::string(1, '\0')},
        {"pixelAspectRatio", "float", floatBytes(1.0f)},
        {"screenWindowCenter", "v2f", floatBytes(0.0f) + floatBytes(0.0f)},
        {"screenWindowWidth", "float", floatBytes(1.0f)},
    };
    for (const auto &[key, value] : recipe.text)
        attributes.push_back({key, "string", value});
    // The text keys are mixed in among the fixed attributes by byte order; equal names keep the
    // order they were added in.
    std::stable_sort(attributes.begin(), attributes.end(),
                     [](const ExrAttribute &a, const ExrAttribute &b) { return a.name < b.name; });
    // Runs after the sort, so an order or a duplicate that the hook makes stays in the file.
    if (recipe.editAttributes)
        recipe.editAttributes(attributes);

    std::string file("\x76\x2f\x31\x01", 4);
    putLittleEndian(file, recipe.version, 4);
    for (const ExrAttribute &attribute : attributes)
        file += exrAttributeBytes(attribute);
    // An empty name ends the header.
    file += '\0';

    std::vector<std::string> blocks;
    for (std::int64_t first = 0; first < pixels.height; first += 16) {
        // The last block holds what is left: 40 rows make blocks of 16, 16 and 8.
        std::string data = zipBlock(rowBytes(pixels, first, std::min<std::int64_t>(16, pixels.height - first)),
                                    recipe.level);
        // The block is not yet in the list, so the list's size is its index. Its length field is
        // written afterwards and fits the edited data.
        if (recipe.editBlock)
            recipe.editBlock(blocks.size(), data);
        std::string block;
        putLittleEndian(block, std::uint32_t(std::int32_t(recipe.firstRow + first)), 4);
        putLittleEndian(block, data.size(), 4);
        blocks.push_back(block + data);
    }
    std::vector<std::uint64_t> offsets;
    // Offsets count from the start of the file, and the table itself lies in between: after a
    // 300-byte header with 3 blocks, the first block is at 324.
    std::uint64_t at = file.size() + 8 * blocks.size();
    for (const std::string &block : blocks) {
        offsets.push_back(at);
        at += block.size();
    }
    if (recipe.editOffsets)
        recipe.editOffsets(offsets);
    // The offsets are fixed by now, so a block that changes its length here leaves the table as it
    // was.
    if (recipe.editBlocks)
        recipe.editBlocks(blocks);
    for (const std::uint64_t offset : offsets)
        putLittleEndian(file, offset, 8);
    for (const std::string &block : blocks)
        file += block;
    return file;
}

} // namespace moravel::test
