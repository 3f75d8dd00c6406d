#pragma once

// Pictures read row by row from the top, in memory for a few rows only: the
// parts of a poster on their way into the whole, and the parameters that a
// picture file carries (its text pairs, as README.md tells where each
// format keeps them). The registry opens them (openPictureReader in
// formats/picture_formats.h).

#include "files/file_errors.h"
#include "files/input_file.h"
#include "formats/picture_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace moravel {

// A file that cannot be read as a picture: what() says why, in our words
// ("No such file or directory", "not a PNG, TIFF or OpenEXR picture",
// "chunk IDAT's CRC is wrong", "1-bit grey is not a picture moravel-render
// writes"). The files layer's own error, which the opening of an input
// throws too.
using PictureReadError = FileReadError;

class PictureReader {
public:
    virtual ~PictureReader() = default;
    PictureReader() = default;
    PictureReader(const PictureReader &) = delete;
    PictureReader &operator=(const PictureReader &) = delete;

    std::int64_t width() const { return m_width; }
    std::int64_t height() const { return m_height; }
    // 8 bits a sample, one band (Grey) or three (Rgb), or escape counts
    // (Counts, an OpenEXR file's): the readers read no other layout.
    std::optional<PixelLayout> layout() const { return m_layout; }
    // Where the rows lie in the whole picture, for the formats that record
    // it (an OpenEXR file's data window in its display window); none for
    // the others.
    struct Placement {
        std::int64_t firstRow = 0;
        std::int64_t wholeHeight = 0;
        friend bool operator==(const Placement &, const Placement &) = default;
    };
    const std::optional<Placement> &placement() const { return m_placement; }
    // In the file's order.
    const std::vector<TextEntry> &text() const { return m_text; }
    // The file as it was opened: a later reader of the same name can tell
    // whether it reads the same file.
    const FileIdentity &identity() const { return m_identity; }

    // The next row from the top, width * bytesPerPixel(layout) bytes (a
    // CountRow for Counts). Throws PictureReadError.
    virtual void readRow(std::uint8_t *pixels) = 0;

    // The next row of escape counts and squared moduli, width of each: for
    // a reader of layout Counts. Throws PictureReadError.
    void readCounts(std::uint32_t *counts, float *moduli);

protected:
    // What the header says, set by the reader of each format when it opens.
    std::int64_t m_width = 0;
    std::int64_t m_height = 0;
    std::optional<PixelLayout> m_layout;
    std::optional<Placement> m_placement;
    std::vector<TextEntry> m_text;
    FileIdentity m_identity;

private:
    std::vector<std::uint8_t> m_countRow;  // for readCounts
};

// The text pairs of a TIFF ImageDescription: each line "key=value"; lines
// without '=' are not pairs and are left out.
std::vector<TextEntry> textPairsOfLines(const std::string &lines);

} // namespace moravel
