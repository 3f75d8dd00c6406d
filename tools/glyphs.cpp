// The toolbar glyphs and the OK arrow, one character per pixel; the letters
// are those of kVgaLetters, '.' the olive background.

#include "tools/pictures.h"
#include "tools/pixel_art.h"

namespace tools {

namespace {

moravel::IndexedPicture vgaPicture(const CharMap &rows)
{
    return fromCharMap(rows, kVgaLetters, kVgaPalette);
}

const CharMap kSigma = {
    "................",
    "................",
    "..kkkkkkkkkkk...",
    "..kkk......kk...",
    "...kkk......k...",
    "....kkk.........",
    ".....kkk........",
    "......kkk.......",
    "......kkk.......",
    ".....kkk........",
    "....kkk.........",
    "...kkk......k...",
    "..kkk......kk...",
    "..kkkkkkkkkkk...",
    "................",
    "................",
};

// The usual disabled look: the shape in grey over a white copy one pixel
// down and to the right, as if pressed into the button face.
CharMap embossed(const CharMap &rows)
{
    // The first row sets the width of the whole result, so the map must not be empty and no later
    // row may be longer, or the writes below would run past the end of a string.
    CharMap out(rows.size(), std::string(rows.front().size(), '.'));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            // Grey is tested first, so white falls only on background. In row 3 of kSigma, columns
            // 2 to 4 turn grey, and column 5 turns white because row 2 has a 'k' at column 4. The
            // checks on y and x keep the unsigned indices from wrapping below 0.
            if (rows[y][x] != '.')
                out[y][x] = 'g';
            else if (y > 0 && x > 0 && rows[y - 1][x - 1] != '.')
                out[y][x] = 'w';
        }
    }
    return out;
}

const CharMap kFloppy = {
    "................",
    ".kkkkkkkkkkkkk..",
    ".kbbssssssssbkk.",
    ".kbbsskkssssbbk.",
    ".kbbsskkssssbbk.",
    ".kbbsskkssssbbk.",
    ".kbbssssssssbbk.",
    ".kbbbbbbbbbbbbk.",
    ".kbbbbbbbbbbbbk.",
    ".kbwwwwwwwwwwbk.",
    ".kbwggggggggwbk.",
    ".kbwwwwwwwwwwbk.",
    ".kbwggggggggwbk.",
    ".kbwwwwwwwwwwbk.",
    ".kkkkkkkkkkkkkk.",
    "................",
};

// 20 by 20 pixels, where the sigma, floppy and zoom maps are 16 by 16; the picture's size follows
// from its map.
const CharMap kTopHat = {
    "..y...gg....gg....r.",
    ".....gwsg..gswg.....",
    ".r...gwsg..gswg..l..",
    ".....gwsg..gswg...c.",
    "...c.gwsg..gswg.....",
    ".....gwwggggwwg.....",
    "....gwwwwwwwwwwg.m..",
    ".l..gwwkwwwwkwwg.y..",
    "....gwwwwmmwwwwg....",
    "..gggwwwwwwwwwwggg..",
    ".kkkkkkkkkkkkkkkkkk.",
    "..kkkkkkkkkkkkkkkk..",
    "....krrrrrrrrrrk....",
    "....krrrrrrrrrrk....",
    "....kgkkkkkkkkkk....",
    "....kgkkkkkkkkkk....",
    "....kgkkkkkkkkkk....",
    "....kgkkkkkkkkkk....",
    "....kgkkkkkkkkkk....",
    ".....kkkkkkkkkk.....",
};

// The two rows of 'k' inside the lens form the minus sign.
const CharMap kZoomOut = {
    "................",
    "....kkkk........",
    "..kkwwcckk......",
    "..kwccccck......",
    ".kwccccccck.....",
    ".kckkkkkkck.....",
    ".kckkkkkkck.....",
    ".kcccccccck.....",
    "..kcccccck......",
    "..kkcccckkk.....",
    "....kkkk.kgk....",
    "..........kgk...",
    "...........kgk..",
    "............kgk.",
    ".............kk.",
    "................",
};

// 11 by 18 pixels, with 'k' down the left edge and 'g' along the lower slanting edge as its shaded
// side.
const CharMap kArrow = {
    "...........",
    ".k.........",
    ".kl........",
    ".kll.......",
    ".klll......",
    ".kllll.....",
    ".klllll....",
    ".kllllll...",
    ".klllllll..",
    ".klllllllg.",
    ".kllllllg..",
    ".klllllg...",
    ".kllllg....",
    ".klllg.....",
    ".kllg......",
    ".klg.......",
    ".kg........",
    "..g........",
};

} // namespace

// Two states side by side in one picture of 32 by 16: columns 0 to 15 hold the normal sigma,
// columns 16 to 31 the disabled one. Code that cuts it up relies on this order.
moravel::IndexedPicture countGlyph()
{
    const CharMap disabled = embossed(kSigma);
    CharMap both;
    // Joining row by row works because embossed() keeps the height and width of its input.
    for (std::size_t y = 0; y < kSigma.size(); ++y)
        both.push_back(kSigma[y] + disabled[y]);
    return vgaPicture(both);
}

moravel::IndexedPicture saveGlyph() { return vgaPicture(kFloppy); }
moravel::IndexedPicture paintGlyph() { return vgaPicture(kTopHat); }
moravel::IndexedPicture zoomOutGlyph() { return vgaPicture(kZoomOut); }
moravel::IndexedPicture arrowGlyph() { return vgaPicture(kArrow); }

} // namespace tools
