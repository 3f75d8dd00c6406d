/*
 * Builds the access log's text for a request and compares an If-None-Match header with an entity
 * tag. Both work on views of the caller's text and keep no state.
 */
#include "serve/http_fields.h"

#include <cstdio>

namespace moravel::serve {

namespace {

// Turns control characters, spaces, quotes and bytes above ASCII into '?', so that a request
// cannot break the log line or its quoted part. A 600-character target with a limit of 512 comes
// out as its first 512 characters and "...".
std::string printableText(std::string_view text, std::size_t limit)
{
    std::string safe;
    for (const char c : text.substr(0, limit))
        safe += (c > 0x20 && c < 0x7f && c != '"') ? c : '?';
    if (text.size() > limit)
        safe += "...";
    return safe;
}

} // namespace

std::string accessLogLine(std::string_view peer, std::string_view method, std::string_view target, unsigned version,
                          int status, std::size_t bytes, double milliseconds)
{
    char tail[96];
    std::snprintf(tail, sizeof tail, " %s %zu %.1fms", status ? std::to_string(status).c_str() : "-", bytes,
                  milliseconds);
    // An empty method means that no request was parsed and is logged as "-". Version 11 is written
    // as 1.1, from 11 / 10 and 11 % 10.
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
            if (header.substr(at, 2) == "W/")
                at += 2;
            if (at >= header.size() || header[at] != '"')
                return false;  // not a list of tags
            const std::size_t close = header.find('"', at + 1);
            if (close == std::string_view::npos)
                return false;
            // Both sides keep their quotes and have lost any W/, so W/"a" and "a" match.
            if (header.substr(at, close + 1 - at) == opaque)
                return true;
            at = close + 1;
        }
    }
    return false;
}

} // namespace moravel::serve
