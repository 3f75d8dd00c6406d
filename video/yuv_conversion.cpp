/*
 * Converts one frame in two passes over the same pixels. The first writes a Y' for each pixel, the
 * second one Cb and one Cr for each 2 x 2 block, and both read through pixelAt so that grey and
 * RGB share the arithmetic.
 */
#include "video/yuv_conversion.h"

#include <algorithm>

namespace moravel::video {

namespace {

struct Rgb {
    int r, g, b;
};

Rgb pixelAt(const std::uint8_t *pixels, PixelLayout layout, std::int32_t width, std::int32_t x, std::int32_t y)
{
    const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
    if (layout == PixelLayout::Grey)
        return {pixels[at], pixels[at], pixels[at]};
    const std::uint8_t *p = pixels + 3 * at;
    return {p[0], p[1], p[2]};
}

} // namespace

void toYuv420(const std::uint8_t *pixels, PixelLayout layout, std::int32_t width, std::int32_t height,
              const YuvPlanes &planes)
{
    // White gives 56285 * 255 + 2^15 = 14385443, shifted to 219, so Y' is 235; black gives 16.
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const Rgb p = pixelAt(pixels, layout, width, x, y);
            planes.y[std::size_t(y) * std::size_t(planes.yStride) + std::size_t(x)] =
                std::uint8_t(16 + ((11966 * p.r + 40255 * p.g + 4064 * p.b + (1 << 15)) >> 16));
        }
    for (std::int32_t y = 0; y < (height + 1) / 2; ++y)
        for (std::int32_t x = 0; x < (width + 1) / 2; ++x) {
            Rgb sum{0, 0, 0};
            for (const std::int32_t dy : {0, 1})
                for (const std::int32_t dx : {0, 1}) {
                    // The clamp repeats an odd edge: at width 5, block x = 2 reads column 4 twice,
                    // so the sum always has four samples.
                    const Rgb p = pixelAt(pixels, layout, width, std::min(2 * x + dx, width - 1),
                                          std::min(2 * y + dy, height - 1));
                    sum = {sum.r + p.r, sum.g + p.g, sum.b + p.b};
                }
            // The shift is 18, not 16, because the sum holds four pixels. Negative values must
            // shift downwards: pure yellow gives -111.5, so -112 and Cb 16.
            planes.cb[std::size_t(y) * std::size_t(planes.cbStride) + std::size_t(x)] =
                std::uint8_t(128 + ((-6596 * sum.r - 22188 * sum.g + 28784 * sum.b + (1 << 17)) >> 18));
            planes.cr[std::size_t(y) * std::size_t(planes.crStride) + std::size_t(x)] =
                std::uint8_t(128 + ((28784 * sum.r - 26145 * sum.g - 2639 * sum.b + (1 << 17)) >> 18));
        }
}

} // namespace moravel::video
