/*
 * Unpacks what the format readers deliver: a raw row into counts and moduli, and lines of text
 * into pairs.
 */
#include "formats/picture_reader.h"

namespace moravel {

void PictureReader::readCounts(std::uint32_t *counts, float *moduli)
{
    if (m_layout != PixelLayout::Counts)
        throw PictureReadError("the picture holds colours, not escape counts");
    // The buffer is a member, so later rows reuse its memory.
    m_countRow.resize(CountRow::bytes(m_width));
    readRow(m_countRow.data());
    CountRow::unpack(m_countRow.data(), m_width, counts, moduli);
}

std::vector<TextEntry> textPairsOfLines(const std::string &lines)
{
    std::vector<TextEntry> text;
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos)
            end = lines.size();
        const std::string line = lines.substr(start, end - start);
        // Only the first '=' splits: "a=b=c" gives key "a" and value "b=c".
        if (const std::size_t equals = line.find('='); equals != std::string::npos)
            text.push_back({line.substr(0, equals), line.substr(equals + 1)});
        start = end + 1;
    }
    return text;
}

} // namespace moravel
