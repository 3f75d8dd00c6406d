/*
 * Parses "key = value" lines into a location and stops at the first fault, reported with its line
 * number. Each line is trimmed, skipped when blank or a comment, split at its first '=', matched
 * to an index in kKeys, and its value converted by that index. Reading from a file adds a size
 * limit and returns a PictureReadError as a problem instead of letting it through.
 */
#include "video/location_file.h"

#include "files/input_file.h"
#include "formats/picture_description.h"
#include "formats/picture_reader.h"
#include "view/single_quoted.h"
#include "view/strict_number.h"

namespace moravel::video {

namespace {

constexpr std::size_t kLocationLimit = 1 << 20;

std::string_view trimmed(std::string_view text)
{
    // The carriage return counts as blank, so CR LF line ends need no handling of their own.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

LocationReading refuse(std::size_t line, const std::string &problem)
{
    return {std::nullopt, "line " + std::to_string(line) + ": " + problem};
}

} // namespace

LocationReading parseLocationText(std::string_view text)
{
    LocationFile file;
    // Shares its index with kKeys, so a new key needs a longer array here and a branch below.
    bool seen[6] = {};
    // The order matters: 0 and 1 are also the indices into centre, 2 is the zoom, 3 to 5 choose
    // the later branches, and the first three are the keys required at the end.
    constexpr std::string_view kKeys[] = {"re", "im", "zoom", "iterations", "escape", "kind"};
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // Takes the newline along with the line. A last line without one takes all that is left,
        // which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank lines and comments are skipped, so the number matches the file's
        // own lines.
        ++lineNumber;
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return refuse(lineNumber, "not a line 'key = value'");
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        // The size of kKeys stands for no match, being one past the last index.
        std::size_t which = std::size(kKeys);
        for (std::size_t k = 0; k < std::size(kKeys); ++k)
            if (key == kKeys[k])
                which = k;
        if (which == std::size(kKeys))
            return refuse(lineNumber, "unknown key " + singleQuoted(key) + " (re, im, zoom, iterations, escape, kind)");
        if (seen[which])
            return refuse(lineNumber, std::string(key) + " given twice");
        seen[which] = true;
        if (which <= 2) {
            deep::DecimalReading number = deep::readDecimal(value);
            if (!number.number)
                return refuse(lineNumber, std::string(key) + " " + singleQuoted(value) + " " + number.problem);
            (which == 2 ? file.location.zoom : file.location.centre[which]) = std::move(*number.number);
        } else if (which == 3) {
            const auto iterations = parseInt32(value);
            if (!iterations)
                return refuse(lineNumber, "iterations " + singleQuoted(value) + " is not a whole 32-bit number");
            file.iterations = *iterations;
        } else if (which == 4) {
            const auto escape = parseReal(value);
            if (!escape)
                return refuse(lineNumber, "escape " + singleQuoted(value) + " is not a number");
            file.location.escape = *escape;
        } else {
            const auto kind = kindNamed(value);
            if (!kind)
                return refuse(lineNumber, "unknown kind " + singleQuoted(value));
            file.kind = *kind;
        }
    }
    // A missing key belongs to no line, so this message carries no number; the first one missing
    // in the order re, im, zoom is named.
    for (std::size_t k = 0; k < 3; ++k)
        if (!seen[k])
            return {std::nullopt, "no " + std::string(kKeys[k]) + " given"};
    return {std::move(file), {}};
}

LocationReading readLocationFile(const std::string &path)
{
    try {
        const InputFile file(path);
        return parseLocationText(file.readWhole(kLocationLimit));
    } catch (const PictureReadError &error) {
        return {std::nullopt, error.what()};
    }
}

// The case of the letters counts, and something must stand before the ending: "a.txt" passes,
// "a.TXT" and ".txt" do not.
bool isLocationFileName(std::string_view name) { return name.size() > 4 && name.ends_with(".txt"); }

} // namespace moravel::video
