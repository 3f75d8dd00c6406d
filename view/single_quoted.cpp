/*
 * Turns text of unknown content into something a one-line message can repeat. Both the yes-or-no
 * test and the quoting walk the text one UTF-8 sequence at a time through the same decoder and
 * share one rule for what needs an escape, so they agree on every character except the backslash,
 * which only the quoting rewrites. The choice between a bare and a quoted name rests on that test.
 */
#include "view/single_quoted.h"

#include <cstdint>
#include <cstdio>

namespace moravel {

namespace {

// The length of the UTF-8 sequence at the start of text, or 0 when it is
// not one (a stray continuation byte, a sequence cut short, an overlong or
// surrogate form, a code point above U+10FFFF). The code point in *point.
std::size_t utf8Sequence(std::string_view text, char32_t *point)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        *point = lead;
        return 1;
    }
    // 0xc0 and 0xc1 could only begin overlong forms, and leads from 0xf5 up only points above
    // U+10FFFF.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3f);
    }
    // Indexed by sequence length: the bytes e0 80 af decode to 0x2f, below the 0x800 that three
    // bytes need, so they are refused.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    *point = value;
    return length;
}

bool reordersText(char32_t point)
{
    return point == 0x200e || point == 0x200f || (point >= 0x202a && point <= 0x202e)
           || (point >= 0x2066 && point <= 0x2069);
}

void appendEscape(std::string &out, const char *format, unsigned value)
{
    char escape[12];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

// Whether the code point is written out as an escape (backslash aside).
bool isEscaped(char32_t point)
{
    return point < 0x20 || point == 0x7f || (point >= 0x80 && point <= 0x9f) || reordersText(point);
}

} // namespace

bool isPrintable(std::string_view text)
{
    while (!text.empty()) {
        char32_t point = 0;
        const std::size_t length = utf8Sequence(text, &point);
        if (length == 0 || isEscaped(point))
            return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string shownName(std::string_view name)
{
    // The size counts bytes, so a name of many multibyte characters is quoted before it reaches
    // that many code points.
    if (!name.empty() && name.size() <= kQuotedNameCharacters && isPrintable(name) && !name.starts_with('\''))
        return std::string(name);
    return singleQuotedName(name);
}

std::string singleQuoted(std::string_view text, std::size_t characters)
{
    std::string out = "'";
    std::size_t count = 0;
    while (!text.empty()) {
        // Tested only while text remains, so a text of exactly the limit gets no ellipsis. An
        // escape counts as the one character it replaces.
        if (count == characters) {
            out += "\u2026";
            break;
        }
        char32_t point = 0;
        const std::size_t length = utf8Sequence(text, &point);
        if (length == 0) {
            // Only the lead byte is consumed, so decoding resumes at the next one: e2 41 becomes
            // \xe2 and then A.
            appendEscape(out, "\\x%02x", static_cast<unsigned char>(text[0]));
            text.remove_prefix(1);
        } else {
            switch (point) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (point < 0x20 || point == 0x7f)
                    appendEscape(out, "\\x%02x", unsigned(point));
                else if (isEscaped(point))
                    appendEscape(out, "\\u%04x", unsigned(point));
                else
                    out.append(text.substr(0, length));
            }
            text.remove_prefix(length);
        }
        ++count;
    }
    return out + "'";
}

} // namespace moravel
