// The bitmap reader must refuse broken files with BmpError and never read
// or write out of bounds. Random bytes rarely get past the signature, so the
// first byte picks a mode for the rest: the whole file as it stands, the
// headers after the signature "BM" (every header field raw), or the pixel
// data behind a valid header: an uncompressed one of some depth, an RLE8 one
// followed by the raw bytes, or an RLE8 one followed by a stream built from
// the bytes op by op, mostly well formed, so that every state of the
// run-length decoder is reached. Behind the made headers picture sizes stay
// small so each input decodes quickly.

#include "formats/bmp_codec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Mode { Raw, Signed, Uncompressed, Rle8Bytes, Rle8Ops };
constexpr int kModes = 5;

void putU32(Bytes &file, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each input byte pair becomes one RLE8 op sized for a row of about width
// pixels, so most ops fit and some do not.
Bytes rle8Ops(const std::uint8_t *data, std::size_t size, int width)
{
    Bytes stream;
    const int span = width + 2;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const std::uint8_t op = data[i];
        const std::uint8_t arg = data[i + 1];
        const auto count = static_cast<std::uint8_t>(1 + arg % span);
        switch (op % 8) {
        case 0: // end of line
            stream.insert(stream.end(), {0, 0});
            break;
        case 1: // delta
            stream.insert(stream.end(),
                          {0, 2, static_cast<std::uint8_t>(arg % span), static_cast<std::uint8_t>(op >> 6)});
            break;
        case 2: // absolute run with its padding
            if (count >= 3) {
                stream.insert(stream.end(), {0, count});
                for (int k = 0; k < count + count % 2; ++k)
                    stream.push_back(static_cast<std::uint8_t>(op + k));
            }
            break;
        case 3: // now and then an early end of bitmap
            if (op > 0xf0)
                stream.insert(stream.end(), {0, 1});
            break;
        default: // encoded run
            stream.insert(stream.end(), {count, op});
            break;
        }
    }
    if (size % 2 == 0)
        stream.insert(stream.end(), {0, 1});
    return stream;
}

// A header whose width, height, depth and palette size come from the first
// four input bytes, the palette, then pixel data made from the rest.
Bytes behindHeader(const std::uint8_t *data, std::size_t size, Mode mode)
{
    auto take = [&](std::uint8_t fallback) {
        if (size == 0)
            return fallback;
        --size;
        return *data++;
    };
    const bool rle8 = mode != Mode::Uncompressed;
    const int width = take(1) % 64;
    const int height = take(1) % 64;
    const std::uint8_t depths[] = {1, 4, 8, 24};
    const std::uint8_t bitCount = rle8 ? 8 : depths[take(0) % 4];
    const std::uint8_t paletteByte = take(0xff);
    const std::uint32_t maxColours = bitCount <= 8 ? 1u << bitCount : 0;
    std::uint32_t colours = maxColours == 0 ? 0 : paletteByte % maxColours + 1;
    if (mode == Mode::Rle8Ops && (paletteByte & 1))
        colours = maxColours; // so that most indices are valid

    Bytes file(54, 0);
    file[0] = 'B';
    file[1] = 'M';
    putU32(file, 10, 54 + 4 * colours);
    putU32(file, 14, 40);
    putU32(file, 18, static_cast<std::uint32_t>(width));
    // Uncompressed pictures are read both ways up.
    putU32(file, 22, static_cast<std::uint32_t>(!rle8 && (paletteByte & 2) ? -height : height));
    file[26] = 1;
    file[28] = bitCount;
    putU32(file, 30, rle8 ? moravel::kBiRle8 : moravel::kBiRgb);
    putU32(file, 46, colours);
    for (std::uint32_t i = 0; i < colours; ++i)
        file.insert(file.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7), 0x55, 0});

    const Bytes pixels = mode == Mode::Rle8Ops ? rle8Ops(data, size, width) : Bytes(data, data + size);
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte only chooses the mode: a raw file is the bytes after
    // it, so it can start with anything, "BM" included.
    const Mode mode = static_cast<Mode>(data[0] % kModes);
    Bytes file;
    if (mode == Mode::Raw) {
        file.assign(data + 1, data + size);
    } else if (mode == Mode::Signed) {
        file = {'B', 'M'};
        file.insert(file.end(), data + 1, data + size);
    } else {
        file = behindHeader(data + 1, size - 1, mode);
    }
    try {
        const moravel::DecodedBmp bmp = moravel::decodeBmp(file.data(), file.size());
        if (bmp.pixels.size() != std::size_t(bmp.width) * std::size_t(bmp.height))
            __builtin_trap();
    } catch (const moravel::BmpError &) {
        // a refused file is a good outcome
    }
    return 0;
}
