#pragma once

// The one door to libvips, the library our TIFF files, Deep Zoom pyramids
// and picture reading go through. It is started once for the whole
// program, quietly: its warnings would reach the user's terminal in the
// library's words, and our writers and readers report every failure
// themselves, in one wording.

#include <string>

namespace moravel {

// What a failure to start is called, by writers and readers alike.
inline constexpr const char *kLibvipsCannotStart = "the image library (libvips) cannot start";

// Starts libvips on the first call, from any thread; false when it cannot
// start (and then on every call). Throws std::bad_alloc, and may be called
// again, when too little address space is left for it to start.
bool startLibvips();

// The cause of libvips's last failure, and its error buffer emptied.
// libvips words errors as lines "domain: text", the first cause first
// ("vips__file_open_write: No space left on device", then what that broke):
// where the text holds the system's words for a failed write or read, those
// words ("No space left on device"); otherwise the first line without its
// domain; "the image library failed" when there is none.
std::string takeLibvipsError();

// The same rule for a given error text (exposed for the tests).
std::string causeOfLibvipsError(const std::string &errorText);

} // namespace moravel
