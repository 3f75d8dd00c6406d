/*
 * Turns character maps into indexed pictures by looking each character up in a legend and
 * appending its index, row by row from the top. The palette is copied along unchecked, so legend
 * and palette must agree.
 */
#include "tools/pixel_art.h"

#include <stdexcept>

namespace tools {

const std::vector<std::uint32_t> kVgaPalette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xc0c0c0,
    0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff,
};

// Each number is a position in kVgaPalette, so the two tables must change together. '.' and 'o'
// share index 3.
const std::map<char, int> kVgaLetters = {
    {'k', 0}, {'R', 1}, {'G', 2}, {'o', 3}, {'N', 4},  {'P', 5},  {'T', 6},  {'s', 7},
    {'g', 8}, {'r', 9}, {'l', 10}, {'y', 11}, {'b', 12}, {'m', 13}, {'c', 14}, {'w', 15},
    {'.', 3},
};

moravel::IndexedPicture fromCharMap(const CharMap &rows, const std::map<char, int> &legend,
                                    const std::vector<std::uint32_t> &palette)
{
    moravel::IndexedPicture picture;
    picture.height = static_cast<int>(rows.size());
    // The first row sets the width for all others; an empty map gives a 0 x 0 picture.
    picture.width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    picture.palette = palette;
    for (const std::string &row : rows) {
        if (static_cast<int>(row.size()) != picture.width)
            throw std::runtime_error("character map row of the wrong length: \"" + row + "\"");
        for (const char key : row) {
            const auto found = legend.find(key);
            if (found == legend.end())
                throw std::runtime_error(std::string("character without a colour: '") + key + "'");
            picture.indices.push_back(static_cast<std::uint8_t>(found->second));
        }
    }
    return picture;
}

} // namespace tools
