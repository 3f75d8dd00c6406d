// What decides whether a poster already on disk is ours to replace: the
// descriptor and page checks, on arbitrary bytes (no crash, no hang), on
// descriptors as our writer makes them with any sizes and any whitespace
// (always ours, and no longer ours once a stray character is added), and on
// pages written with any title and pairs (always ours).

#include "formats/deep_zoom_descriptor.h"
#include "formats/poster_ownership.h"
#include "tests/fuzz/written_page.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

class Bytes {
public:
    Bytes(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    std::uint8_t next() { return empty() ? 0 : m_data[m_at++]; }
    std::string rest() { return std::string(reinterpret_cast<const char *>(m_data + m_at), m_size - m_at); }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

std::string spaceFrom(Bytes &bytes)
{
    static const char kSpace[] = {' ', '\n', '\t', '\r'};
    std::string space;
    for (int n = bytes.next() % 4; n > 0; --n)
        space += kSpace[bytes.next() % 4];
    return space;
}

std::string digitsFrom(Bytes &bytes)
{
    std::string digits;
    for (int n = 1 + bytes.next() % 7; n > 0; --n)
        digits += char('0' + bytes.next() % 10);
    return digits;
}

// The descriptor as libvips' dzsave writes ours, the sizes and the
// whitespace between its words taken from the input.
void checkWrittenDescriptor(Bytes &bytes)
{
    const bool png = bytes.next() % 2 == 0;
    const std::string width = digitsFrom(bytes), height = digitsFrom(bytes);
    const std::vector<std::string> words = {
        "<?xml", "version=\"1.0\"", "encoding=\"UTF-8\"?>",
        "<Image", "xmlns=\"http://schemas.microsoft.com/deepzoom/2008\"",
        png ? "Format=\"png\"" : "Format=\"jpg\"", "Overlap=\"1\"", "TileSize=\"254\"", ">",
        "<Size", "Height=\"" + height + "\"", "Width=\"" + width + "\"", "/>", "</Image>"};
    std::string text = spaceFrom(bytes);
    for (const std::string &word : words)
        text += word + " " + spaceFrom(bytes);
    if (!moravel::isOurDescriptor(text))
        __builtin_trap();
    // One more character that is neither whitespace nor a digit, anywhere.
    const char stray = char(bytes.next());
    if (stray == ' ' || stray == '\n' || stray == '\t' || stray == '\r' || stray == '\v' || stray == '\f'
        || (stray >= '0' && stray <= '9'))
        return;
    const std::size_t at = (std::size_t(bytes.next()) << 8 | bytes.next()) % (text.size() + 1);
    text.insert(at, 1, stray);
    if (moravel::isOurDescriptor(text))
        __builtin_trap();
}

// A page as the poster writer makes it, its title and pairs from the input.
void checkWrittenPage(Bytes &bytes)
{
    const std::vector<std::string> pieces = moravel::fuzzing::piecesAtNuls(bytes.rest());
    std::vector<moravel::TextEntry> pairs = {{"moravel.version", pieces.front()}};
    for (const moravel::TextEntry &pair : moravel::fuzzing::pairsOf(pieces, 1))
        pairs.push_back(pair);
    if (!moravel::isOurPage(moravel::fuzzing::writtenPage(pairs, pieces.back(), pieces.back())))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    Bytes bytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        const std::string text = bytes.rest();
        moravel::isOurDescriptor(text);
        moravel::isOurPage(text);
        break;
    }
    case 1:
        checkWrittenDescriptor(bytes);
        break;
    default:
        checkWrittenPage(bytes);
        break;
    }
    return 0;
}
