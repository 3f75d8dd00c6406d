#pragma once

// libvips started once for the whole program, quietly: its warnings would
// reach the user's terminal in the library's words, and our writers report
// every failure themselves.

namespace moravel {

// Starts libvips on the first call; throws PictureWriteError when it cannot.
void startVips();

} // namespace moravel
