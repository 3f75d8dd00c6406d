// What a message repeats of any input: in quotes, at most the characters it
// may show, and nothing that drives a terminal - no C0 or C1 control, no
// DEL, no mark that reorders a line, only well-formed UTF-8.

#include "view/single_quoted.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The code points of well-formed UTF-8 text, or false.
template <typename Visit> bool eachCodePoint(const std::string &text, Visit visit)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        char32_t point = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            point = point << 6 | (next & 0x3f);
        }
        visit(point);
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::size_t limit = size == 0 ? 0 : data[0] % 80;
    const std::string quoted = moravel::singleQuoted(text, limit);
    if (quoted.size() < 2 || quoted.front() != '\'' || quoted.back() != '\'')
        __builtin_trap();
    std::size_t shown = 0;
    const bool wellFormed = eachCodePoint(quoted.substr(1, quoted.size() - 2), [&](char32_t point) {
        if (point < 0x20 || (point >= 0x7f && point <= 0x9f) || point == 0x200e || point == 0x200f
            || (point >= 0x202a && point <= 0x202e) || (point >= 0x2066 && point <= 0x2069))
            __builtin_trap();
        ++shown;
    });
    // Each character shown at most as an escape of 6 ("\u202e"), and the ellipsis.
    if (!wellFormed || shown > limit * 6 + 1)
        __builtin_trap();
    return 0;
}
