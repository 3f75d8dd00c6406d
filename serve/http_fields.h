#pragma once

// Texts of HTTP that moravel-serve reads or writes: the access log's line
// for a request, the If-None-Match header compared with an entity tag, and
// whether Accept-Encoding takes gzip.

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

// Whether an Accept-Encoding header takes gzip: "gzip" (or "x-gzip"), else
// "*", with a weight above 0 ("gzip;q=0" refuses it).
bool acceptsGzip(std::string_view header);

} // namespace moravel::serve
