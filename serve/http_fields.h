#pragma once

// Two texts of HTTP that moravel-serve reads or writes: the access log's
// line for a request, and the If-None-Match header compared with a tile's
// entity tag.

#include <cstddef>
#include <string>
#include <string_view>

namespace moravel::serve {

// The access log's line for one request, without the newline: peer,
// "METHOD target HTTP/1.x" with anything unprintable as '?', status, bytes
// and the time taken.
std::string accessLogLine(std::string_view peer, std::string_view method, std::string_view target, unsigned version,
                          int status, std::size_t bytes, double milliseconds);

// Whether an If-None-Match header names the entity tag (weakly, as the
// header compares; "*" names every one).
bool noneMatchNames(std::string_view header, std::string_view etag);

} // namespace moravel::serve
