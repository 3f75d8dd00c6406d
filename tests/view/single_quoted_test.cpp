// What a message repeats of its input: quoted, every character that could
// drive a terminal or reorder the line written out, a long value cut short.
// The expected texts are written out by hand.

#include "view/single_quoted.h"

#include <gtest/gtest.h>

#include <string>

namespace moravel {
namespace {

TEST(SingleQuoted, EscapesWhatCouldDriveATerminal)
{
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"poster.png", "'poster.png'"},
        {"", "''"},
        {"it's", "'it's'"},
        {"a\nb\r\tc", "'a\\nb\\r\\tc'"},
        {"\x1b[31mred\x1b[0m", "'\\x1b[31mred\\x1b[0m'"},
        {"nul\0inside"s, "'nul\\x00inside'"},
        {"\x7f", "'\\x7f'"},
        {"back\\slash", "'back\\\\slash'"},
        // UTF-8 stays as it is; the C1 controls (U+009B is a terminal's CSI)
        // and the marks that reorder a line do not.
        {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8c\x80", "'gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8c\x80'"},
        {"\xc2\x9b" "2J", "'\\u009b2J'"},
        {"abc\xe2\x80\xae" "gnp.exe", "'abc\\u202egnp.exe'"},
        {"\xe2\x81\xa6x\xe2\x81\xa9", "'\\u2066x\\u2069'"},
        // Bytes that are not UTF-8: Latin-1, a lone continuation byte, a
        // sequence cut short, an overlong '/', a surrogate, beyond U+10FFFF.
        {"caf\xe9", "'caf\\xe9'"},
        {"\x80", "'\\x80'"},
        {"\xe2\x82", "'\\xe2\\x82'"},
        {"\xc0\xaf", "'\\xc0\\xaf'"},
        {"\xed\xa0\x80", "'\\xed\\xa0\\x80'"},
        {"\xf4\x90\x80\x80", "'\\xf4\\x90\\x80\\x80'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(singleQuoted(c.text), c.quoted) << c.quoted;
}

TEST(SingleQuoted, CutsALongValueShortByCharacters)
{
    const std::string sixty(60, '7');
    EXPECT_EQ(singleQuoted(sixty), "'" + sixty + "'");
    EXPECT_EQ(singleQuoted(sixty + "8"), "'" + sixty + "\u2026'");
    EXPECT_EQ(singleQuoted(std::string(10'000'000, 'x')), "'" + std::string(60, 'x') + "\u2026'");
    // Characters, not bytes: sixty euro signs are 180 bytes, and an escape
    // counts as the one character it stands for.
    std::string euros;
    for (int i = 0; i < 61; ++i)
        euros += "\xe2\x82\xac";
    EXPECT_EQ(singleQuoted(euros), "'" + euros.substr(0, 180) + "\u2026'");
    EXPECT_EQ(singleQuoted(std::string(61, '\n')), "'" + [] {
        std::string escapes;
        for (int i = 0; i < 60; ++i)
            escapes += "\\n";
        return escapes;
    }() + "\u2026'");
    EXPECT_EQ(singleQuoted("abcdef", 3), "'abc\u2026'");
}

TEST(SingleQuoted, NamesAreRepeatedWholeUpToTheLongestPath)
{
    const std::string name = "/a/very/long/folder/name/that/goes/on/and/on/for/more/than/sixty/characters/part-17.png";
    EXPECT_EQ(singleQuotedName(name), "'" + name + "'");
    EXPECT_EQ(singleQuotedName("x\n.png"), "'x\\n.png'");
    EXPECT_EQ(singleQuotedName(std::string(5000, 'n')), "'" + std::string(4096, 'n') + "\u2026'");
}

// Where a message does not quote a name: a printable one as typed, anything
// else quoted with its escapes, so that a quoted name is always an escaped one.
TEST(ShownName, APrintableNameAsTypedAnyOtherQuotedAndEscaped)
{
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"poster.png", "poster.png"},
        {"/shared/my poster (2).png", "/shared/my poster (2).png"},
        {"back\\slash.png", "back\\slash.png"},
        {"it's.png", "it's.png"},
        {"gr\xc3\xbc\xc3\x9f.png", "gr\xc3\xbc\xc3\x9f.png"},
        {"e\x1b[1mvil\nname.png", "'e\\x1b[1mvil\\nname.png'"},
        {"tab\there", "'tab\\there'"},
        {"caf\xe9.png", "'caf\\xe9.png'"},
        {"abc\xe2\x80\xae" "gnp.exe", "'abc\\u202egnp.exe'"},
        // A quote first would look like an escaped name.
        {"'x.png'", "''x.png''"},
        {"", "''"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shownName(c.name), c.shown) << c.shown;
    EXPECT_EQ(shownName(std::string(5000, 'n')), "'" + std::string(4096, 'n') + "\u2026'");
    EXPECT_TRUE(isPrintable("a b\\c"));
    EXPECT_FALSE(isPrintable("a\x7f"));
}

} // namespace
} // namespace moravel
