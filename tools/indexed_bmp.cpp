/*
 * Turns a picture of palette indices into the bytes of a bitmap file: headers, palette, then pixel
 * data, either packed row by row or run-length coded. The arguments and every index are checked
 * before any output is built, because the packing loops read the picture through raw pointers and
 * rely on those checks. The pixel data is made before the headers, which carry its size. Refused
 * input throws BmpError.
 */
#include "tools/indexed_bmp.h"

#include <algorithm>
#include <string>

namespace moravel {

namespace {

void checkSize(int width, int height)
{
    if (!isWritableBmpSize(width, height))
        throw BmpError("A bitmap of " + std::to_string(width) + " x " + std::to_string(height)
                       + " pixels is outside the limits");
}

} // namespace

// The caller must supply width * height indices, top row first; only the size is checked here. A
// row of 5 5 5 5 1 2 3 becomes 4 5 for the repeat, then 0 3 1 2 3 and a zero byte of padding.
std::vector<std::uint8_t> encodeRle8(int width, int height, const std::uint8_t *indices)
{
    checkSize(width, height);
    std::vector<std::uint8_t> out;
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t *row = indices + std::ptrdiff_t(y) * width;
        // Stops at the row's end and at 255, the most a count byte holds: 300 equal pixels become
        // runs of 255 and 45.
        auto runAt = [&](int x) {
            int run = 1;
            while (x + run < width && run < 255 && row[x + run] == row[x])
                ++run;
            return run;
        };
        int x = 0;
        while (x < width) {
            const int run = runAt(x);
            if (run >= 3) {
                out.insert(out.end(), {static_cast<std::uint8_t>(run), row[x]});
                x += run;
                continue;
            }
            // A mixed stretch lasts until the next run of three; an absolute
            // run costs two bytes and padding, so short stretches are coded
            // as single runs instead.
            int end = x;
            while (end < width && end - x < 255 && runAt(end) < 3)
                ++end;
            const int length = end - x;
            // After a zero byte, the values 0, 1 and 2 mean end of line, end of bitmap and a jump,
            // so an absolute run needs at least three pixels.
            if (length >= 3) {
                out.insert(out.end(), {0, static_cast<std::uint8_t>(length)});
                out.insert(out.end(), row + x, row + end);
                if (length % 2 != 0)
                    out.push_back(0);
                x = end;
            } else {
                // Two equal pixels go out as one run of two; of two different ones the first is
                // coded alone and the loop returns for the second.
                const int single = std::min(run, length);
                out.insert(out.end(), {static_cast<std::uint8_t>(single), row[x]});
                x += single;
            }
        }
        if (y > 0)
            out.insert(out.end(), {0, 0}); // end of line
    }
    out.insert(out.end(), {0, 1}); // end of bitmap
    return out;
}

std::vector<std::uint8_t> encodeIndexedBmp(const IndexedPicture &picture, int bitCount,
                                           std::uint32_t compression, int paletteEntries)
{
    const int width = picture.width;
    const int height = picture.height;
    checkSize(width, height);
    if (bitCount != 1 && bitCount != 4 && bitCount != 8)
        throw BmpError("A palettised bitmap has 1, 4 or 8 bits per pixel, not " + std::to_string(bitCount));
    if (compression != kBiRgb && !(compression == kBiRle8 && bitCount == 8))
        throw BmpError("RLE8 compression needs 8 bits per pixel");
    const int maxEntries = 1 << bitCount;
    if (paletteEntries < 1 || paletteEntries > maxEntries
        || picture.palette.size() > static_cast<std::size_t>(paletteEntries))
        throw BmpError("A palette of " + std::to_string(paletteEntries) + " entries does not fit");
    if (picture.indices.size() != std::size_t(width) * std::size_t(height))
        throw BmpError("The picture has " + std::to_string(picture.indices.size()) + " indices for "
                       + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    // This also keeps each index within bitCount bits, so the shifts below cannot spill into a
    // neighbouring pixel. An index past the picture's own palette but below paletteEntries is
    // allowed and comes out black.
    for (const std::uint8_t index : picture.indices) {
        if (index >= paletteEntries)
            throw BmpError("Palette index " + std::to_string(index) + " beyond the palette of "
                           + std::to_string(paletteEntries) + " colours");
    }

    std::vector<std::uint8_t> pixelData;
    if (compression == kBiRle8) {
        pixelData = encodeRle8(width, height, picture.indices.data());
    } else {
        const std::uint32_t rowBytes = paddedRowBytes(width, bitCount);
        // The zero fill is needed because pixels are ORed in; it also clears the row padding.
        pixelData.assign(std::size_t(rowBytes) * std::size_t(height), 0);
        for (int y = 0; y < height; ++y) {
            std::uint8_t *row = pixelData.data() + std::size_t(height - 1 - y) * rowBytes;
            const std::uint8_t *source = picture.indices.data() + std::size_t(y) * std::size_t(width);
            for (int x = 0; x < width; ++x) {
                // At 4 bits, pixel 2 starts at bit 8 and goes to byte 1 with shift 4; pixel 3
                // starts at bit 12 and fills the low half with shift 0.
                const int bit = x * bitCount;
                const int shift = 8 - bitCount - bit % 8; // leftmost pixel in the high bits
                row[bit / 8] |= static_cast<std::uint8_t>(source[x] << shift);
            }
        }
    }

    const auto entries = static_cast<std::uint32_t>(paletteEntries);
    std::vector<std::uint8_t> file =
        bmpHeaders(width, height, bitCount, compression, entries, paletteEntries == maxEntries ? 0 : entries,
                static_cast<std::uint32_t>(pixelData.size()));
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint32_t colour = i < picture.palette.size() ? picture.palette[i] : 0;
        // A palette entry is stored as blue, green, red and a zero byte.
        file.insert(file.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                 static_cast<std::uint8_t>(colour >> 16), 0});
    }
    file.insert(file.end(), pixelData.begin(), pixelData.end());
    return file;
}

} // namespace moravel
