// The zoom cursor, drawn as a character map, and the program icon, a
// computed spiral in VGA colours.

#include "tools/pictures.h"
#include "tools/pixel_art.h"

#include <cmath>
#include <numbers>

namespace tools {

namespace {

// A cross-hair on the hot spot (4, 4) and a magnifying glass; black
// outlines inside a white halo keep it readable on white and on black.
const CharMap kZoomCursor = {
    "...wkw..........................",
    "...wkw..........................",
    "...wkw..........................",
    "wwwwkwwwww......................",
    "kkkkkkkkkw......................",
    "wwwwkwwwww......................",
    "...wkw......wwwwwwwww...........",
    "...wkw.....wwkkkkkkkww..........",
    "...wkw....wwknnnnnnnkww.........",
    "...www...wwknncccccnnkww........",
    "........wwknncccccccnnkww.......",
    ".......wwknncchhcccccnnkww......",
    ".......wknncchhcccccccnnkw......",
    ".......wkncchhcccccccccnkw......",
    ".......wkncccccccccccccnkw......",
    ".......wkncccccccccccccnkw......",
    ".......wkncccccccccccccnkw......",
    ".......wkncccccccccccccnkw......",
    ".......wknncccccccccccnnkw......",
    ".......wwknncccccccccnnnkww.....",
    "........wwknncccccccnnbbnkww....",
    ".........wwknncccccnnbbbbnkww...",
    "..........wwknnnnnnnnbbbbbnkww..",
    "...........wwkkkkkkkknbbbbbnkww.",
    "............wwwwwwwwwknbbbbbnkww",
    "....................wwknbbbbbnkw",
    ".....................wwknbbbbbkw",
    "......................wwknbbbkww",
    ".......................wwknbkww.",
    "........................wwkkww..",
    ".........................wwww...",
    "................................",
};

// '.' is transparent: index 0 of the cursor's colour table.
const std::map<char, int> kCursorLetters = {
    {'.', 0}, {'k', 1}, {'w', 2}, {'n', 3}, {'b', 4}, {'c', 5}, {'h', 6},
};
const std::vector<QRgb> kCursorColours = {
    qRgba(0, 0, 0, 0), qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(0, 40, 160),
    qRgb(32, 96, 255), qRgb(150, 210, 255), qRgb(235, 248, 255),
};

QImage indexedImage(const moravel::IndexedPicture &picture, const QList<QRgb> &colours)
{
    QImage image(picture.width, picture.height, QImage::Format_Indexed8);
    image.setColorTable(colours);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            image.setPixel(x, y, picture.indices[std::size_t(y) * picture.width + x]);
    return image;
}

} // namespace

QImage zoomCursor()
{
    const moravel::IndexedPicture picture = fromCharMap(kZoomCursor, kCursorLetters, {});
    return indexedImage(picture, QList<QRgb>(kCursorColours.begin(), kCursorColours.end()));
}

// A two-armed logarithmic spiral, the same shape at every scale, inside a
// disc on a grey ground, drawn on a 32-unit square scaled to the size. Each
// pixel takes the VGA colour that most of its 4 x 4 samples fall on, so edges
// stay hard as in a 16-colour icon.
QImage mainIcon(int size)
{
    enum { kNavy = 4, kTeal = 6, kSilver = 7, kGrey = 8, kBlue = 12, kCyan = 14, kWhite = 15 };
    auto sampleColour = [](double x, double y) {
        const double r = std::hypot(x, y);
        if (r > 15.0)
            return int(kSilver);
        if (r > 14.0)
            return int(kGrey);
        if (r < 1.2)
            return int(kWhite);
        const double turns = std::atan2(y, x) / (2 * std::numbers::pi) + 0.7 * std::log(r);
        const double arm = 2 * turns - std::floor(2 * turns); // two arms
        if (arm < 0.42)
            return int(kBlue);
        if (arm < 0.5)
            return int(kNavy);
        if (arm < 0.92)
            return int(kCyan);
        return int(kTeal);
    };

    moravel::IndexedPicture picture;
    picture.width = picture.height = size;
    const double unitsPerPixel = 32.0 / size;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            int votes[16] = {};
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    ++votes[sampleColour((px + (sx + 0.5) / 4) * unitsPerPixel - 16,
                                         (py + (sy + 0.5) / 4) * unitsPerPixel - 16)];
            int best = 0;
            for (int i = 1; i < 16; ++i)
                if (votes[i] > votes[best])
                    best = i;
            picture.indices.push_back(static_cast<std::uint8_t>(best));
        }
    }
    QList<QRgb> colours;
    for (const std::uint32_t colour : kVgaPalette)
        colours.push_back(0xff000000u | colour);
    return indexedImage(picture, colours);
}

} // namespace tools
