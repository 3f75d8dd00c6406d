#pragma once

// OpenEXR files of escape counts made byte by byte by the tests themselves,
// after OpenEXR's own account of its layout and independent of our writer
// and reader: the file moravel-render writes through the OpenEXR library
// (a scanline file of the channels N, UINT, and Z2, FLOAT, ZIP-compressed
// in blocks of 16 rows, a string attribute a text pair), and every way to
// leave it or damage it (an attribute, the version's flags, the table of
// offsets, a block before or after its compression).

#include "tests/support/crafted_files.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace moravel::test {

// Rows from the top: each pixel's count and the squared modulus of its final z.
struct CountPixels {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint32_t> counts = {};
    std::vector<float> moduli = {};
};

// Counts and moduli that differ from pixel to pixel and row to row, with
// the floats that matter among the moduli: 0, -0, infinities, a NaN, a
// subnormal, the largest float, and the bound 2 itself.
CountPixels craftedCounts(std::int64_t width, std::int64_t height);

// One attribute as it stands in a header.
struct ExrAttribute {
    std::string name;
    std::string type;
    std::string value;
};

// The bytes of an attribute: its name, its type, its size and its value.
std::string exrAttributeBytes(const ExrAttribute &attribute);

// A box2i's 16 bytes: min x, min y, max x, max y.
std::string exrBox(std::int32_t minX, std::int32_t minY, std::int32_t maxX, std::int32_t maxY);

struct ExrRecipe {
    TextPairs text = {};
    std::int64_t firstRow = 0;     // of the rows in the whole picture
    std::int64_t wholeHeight = 0;  // 0: the rows are the whole picture
    int level = 1;                 // the zlib level of the blocks: our writer's
    std::uint32_t version = 2;     // the version field, flags included
    // The header's attributes in OpenEXR's order (sorted by name), before
    // they are laid out; a block's bytes (compressed, or stored when
    // deflate cannot shrink them) before they go into the file; the table
    // of offsets, filled in with the blocks' places; the blocks, each its
    // row, length and bytes, as they go in after the table.
    std::function<void(std::vector<ExrAttribute> &)> editAttributes = {};
    std::function<void(std::size_t index, std::string &)> editBlock = {};
    std::function<void(std::vector<std::uint64_t> &)> editOffsets = {};
    std::function<void(std::vector<std::string> &)> editBlocks = {};
};

// The magic number, the version field, the header, the table of offsets,
// and the blocks of 16 rows, each its first row, its length and its bytes:
// the rows' bytes (per row the counts, then the moduli, little-endian)
// split into the bytes at even and at odd places, each stored as its
// difference from the one before plus 128, then deflated; stored as they
// are where that does not shrink them.
std::string craftedExr(const CountPixels &pixels, const ExrRecipe &recipe = {});

} // namespace moravel::test
