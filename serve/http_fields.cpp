/*
 * Parses two request headers by hand and formats the access log's line, without keeping any state
 * between calls. The header readers walk their text as views, cutting off one list element at a
 * time, and copy nothing. Gzip is decided by splitting at commas, then at semicolons for the
 * weight; entity tags need a scanner of their own, because a comma may stand inside the quotes.
 */
#include "serve/http_fields.h"

#include <cctype>
#include <cstdio>
#include <optional>

namespace moravel::serve {

namespace {

// Replaces spaces and double quotes too, so that a method or target can neither end the quoted
// request in the log nor add a field to it. Text beyond limit is cut and marked with three dots,
// which come on top of the limit.
std::string printableText(std::string_view text, std::size_t limit)
{
    std::string safe;
    for (const char c : text.substr(0, limit))
        safe += (c > 0x20 && c < 0x7f && c != '"') ? c : '?';
    if (text.size() > limit)
        safe += "...";
    return safe;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool sameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The weight of one "coding;q=W" element: 1 without one, 0 for a malformed one.
double weightOf(std::string_view parameters)
{
    while (!parameters.empty()) {
        const std::size_t semicolon = parameters.find(';');
        const std::string_view parameter = trimmed(parameters.substr(0, semicolon));
        parameters = semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
        // Other parameters are passed over; the first one that begins with q= decides, in either
        // case of the letter.
        if (parameter.size() < 2 || !sameLetters(parameter.substr(0, 2), "q="))
            continue;
        // qvalue = ( "0" [ "." 0*3DIGIT ] ) / ( "1" [ "." 0*3("0") ] )
        const std::string_view value = parameter.substr(2);
        if (value.empty() || (value[0] != '0' && value[0] != '1'))
            return 0;
        // Five characters are the longest form, as in 0.125.
        if (value.size() > 1 && (value[1] != '.' || value.size() > 5))
            return 0;
        bool anyAboveZero = value[0] == '1';
        for (std::size_t i = 2; i < value.size(); ++i) {
            if (value[i] < '0' || value[i] > '9')
                return 0;
            anyAboveZero = anyAboveZero || value[i] != '0';
        }
        // Only zero or not matters to the caller, so 0.5 gives 1 just as 1.0 does, while 0.000
        // gives 0.
        return anyAboveZero ? 1 : 0;
    }
    return 1;
}

} // namespace

bool acceptsGzip(std::string_view header)
{
    std::optional<bool> named;  // gzip itself, weighed
    bool any = false;           // "*" above 0
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        const std::string_view element = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        const std::size_t semicolon = element.find(';');
        const std::string_view coding = trimmed(element.substr(0, semicolon));
        const bool weighed = weightOf(semicolon == std::string_view::npos ? std::string_view()
                                                                          : element.substr(semicolon + 1))
                             > 0;
        // When gzip is named more than once, one weight above 0 is enough.
        if (sameLetters(coding, "gzip") || sameLetters(coding, "x-gzip"))
            named = named.value_or(false) || weighed;
        else if (coding == "*")
            any = any || weighed;
    }
    // A named gzip outranks the star whatever their order: "gzip;q=0, *" gives false, "*;q=0.5"
    // gives true, and an empty header gives false.
    return named.value_or(any);
}

std::string accessLogLine(std::string_view peer, std::string_view method, std::string_view target, unsigned version,
                          int status, std::size_t bytes, double milliseconds)
{
    char tail[96];
    // Status 0 stands for a request that got no answer and is written as a dash. snprintf cuts a
    // tail that would not fit.
    std::snprintf(tail, sizeof tail, " %s %zu %.1fms", status ? std::to_string(status).c_str() : "-", bytes,
                  milliseconds);
    // The method is empty when no request line could be read. The version is ten times the major
    // number plus the minor, so 11 prints as 1.1.
    const std::string request = method.empty() ? std::string("-")
                                               : printableText(method, 16) + " " + printableText(target, 512)
                                                     + " HTTP/" + std::to_string(version / 10) + "."
                                                     + std::to_string(version % 10);
    return std::string(peer) + " \"" + request + "\"" + tail;
}

bool noneMatchNames(std::string_view header, std::string_view etag)
{
    // A list of "*" or entity tags, each W/"..." or "...", separated by commas
    // and white space; a tag may hold commas itself.
    const std::string_view opaque = etag.starts_with("W/") ? etag.substr(2) : etag;
    std::size_t at = 0;
    while (at < header.size()) {
        const char c = header[at];
        if (c == ' ' || c == '\t' || c == ',') {
            ++at;
        } else if (c == '*') {
            return true;
        } else {
            // The weak mark is skipped here and was taken off etag above, so W/"a" and "a" match
            // each other.
            if (header.substr(at, 2) == "W/")
                at += 2;
            if (at >= header.size() || header[at] != '"')
                return false;  // not a list of tags
            const std::size_t close = header.find('"', at + 1);
            if (close == std::string_view::npos)
                return false;
            // Both sides keep their quotes in the comparison, so etag must be passed with its own.
            if (header.substr(at, close + 1 - at) == opaque)
                return true;
            at = close + 1;
        }
    }
    return false;
}

} // namespace moravel::serve
