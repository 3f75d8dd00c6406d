#pragma once

// PNG and TIFF files read row by row from the top through libvips with
// sequential access, so that reading a picture of any height takes memory
// for a few rows only: the parts of a poster on their way into the whole,
// and the parameters that a picture file carries (its text pairs).
//
// The text pairs are those the writers store (formats/picture_writer.h):
// a PNG's tEXt chunks in the file's order, or the "key=value" lines of a
// TIFF's ImageDescription. A BMP has no place for them and is not read here.

#include "formats/picture_writer.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct _VipsImage VipsImage;
typedef struct _VipsRegion VipsRegion;

namespace moravel {

// A file that cannot be read as a picture: what() says why, in our words
// ("No such file or directory", "not a PNG or TIFF picture", "the picture
// data is damaged or cut short"); libvips prints nothing.
class PictureReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PictureReader {
public:
    // Reads the header and the text; the pixels come later, one row at a time.
    explicit PictureReader(const std::string &path);
    ~PictureReader();
    PictureReader(const PictureReader &) = delete;
    PictureReader &operator=(const PictureReader &) = delete;

    std::int64_t width() const { return m_width; }
    std::int64_t height() const { return m_height; }
    // 8 bits a sample, one band (Grey) or three (Rgb); none for anything else.
    std::optional<PixelLayout> layout() const { return m_layout; }
    const std::vector<TextEntry> &text() const { return m_text; }

    // The next row from the top, width * bytesPerPixel(layout) bytes. The
    // layout must be one of ours. Throws PictureReadError.
    void readRow(std::uint8_t *pixels);

private:
    void readStrip();

    VipsImage *m_image = nullptr;
    VipsRegion *m_region = nullptr;
    std::int64_t m_width = 0;
    std::int64_t m_height = 0;
    std::optional<PixelLayout> m_layout;
    std::vector<TextEntry> m_text;
    std::int64_t m_nextRow = 0;
    std::int64_t m_stripTop = 0;   // the rows [m_stripTop, m_stripTop + m_stripRows) are in the region
    std::int64_t m_stripRows = 0;
};

// The text pairs of a TIFF ImageDescription: each line "key=value"; lines
// without '=' are not pairs and are left out.
std::vector<TextEntry> textPairsOfLines(const std::string &lines);

} // namespace moravel
