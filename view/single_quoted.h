#pragma once

// How every message of ours repeats what it was given: a file's name, an
// option, a value from the command line or from a file. In single quotes,
// with every character that could drive a terminal written out as an escape
// (\n, \t, \x1b, \u202e ...), and a value cut short after a few dozen
// characters, so that a message stays one short line whatever it repeats.
// (Not "quoted": std::quoted would be found for a std::string argument.)

#include <cstddef>
#include <string>
#include <string_view>

namespace moravel {

// How much of a value a message repeats, in characters (UTF-8 code points;
// a byte that is not UTF-8 counts as one).
inline constexpr std::size_t kQuotedValueCharacters = 60;
// A file's name is repeated whole, up to the longest path the system takes.
inline constexpr std::size_t kQuotedNameCharacters = 4096;

// "'poster.png'"; a longer text ends in "…" after `characters` of it.
// Escaped: backslash, the C0 and C1 controls and DEL, the characters that
// reorder text (U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), and
// bytes that are not UTF-8.
std::string singleQuoted(std::string_view text, std::size_t characters = kQuotedValueCharacters);

// A file's name as messages repeat it.
inline std::string singleQuotedName(std::string_view name) { return singleQuoted(name, kQuotedNameCharacters); }

// Whether every character of the text stands for itself in a message: no
// control, no mark that reorders text, no byte that is not UTF-8 (a
// backslash does).
bool isPrintable(std::string_view text);

// A file's name where a message does not quote it ("Cannot write
// poster.png: ..."): as typed when it is printable, not empty, not longer
// than a path and does not begin with a quote, so that scripts that match
// ordinary names still match them; otherwise as singleQuotedName writes
// it, so that an escape is always within quotes and a quoted name is
// always one that was escaped.
std::string shownName(std::string_view name);

} // namespace moravel
