#pragma once

// A bitmap with the resize rule the jobs rely on: setting the width, then the
// height, keeps the pixels where the old and the new area overlap (anchored
// at the top left) and makes the rest white. Either size may be 0.

#include <QImage>

#include <cstdint>

namespace moravel {

// True when a bitmap of width x height can be made: within the cap of a
// picture held whole (kMaxBmpSide a side, kMaxBmpPixels in all, 1 GiB at 32
// bits a pixel), which Save can always write. Beyond it, EOutOfResources.
bool isAllowedBitmapSize(std::int64_t width, std::int64_t height);

class TBitmap {
public:
    TBitmap() = default;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    void SetWidth(int width);
    void SetHeight(int height);
    void SetSize(int width, int height);

    // A platform colour value: red in the lowest byte, then green, then blue.
    // Reading outside gives 0; writing outside is ignored.
    std::uint32_t Pixel(int x, int y) const;
    void SetPixel(int x, int y, std::uint32_t colour);

    // Writes grey levels (r = g = b) into row y from column 0, clipped to the bitmap.
    void SetGreyRow(int y, const std::uint8_t *levels, int count);

    // Red component of pixel (x, y); 0 outside.
    std::uint8_t Red(int x, int y) const;

    // The pixels; a null image while either side is 0.
    const QImage &image() const { return m_image; }
    QImage &image() { return m_image; }

private:
    void resize(int width, int height);

    int m_width = 0;
    int m_height = 0;
    QImage m_image;
};

inline std::uint32_t greyColour(std::uint8_t g) { return std::uint32_t(g) * 65793u; }
inline std::uint32_t colourValue(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16);
}

} // namespace moravel
