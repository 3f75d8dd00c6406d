#pragma once

// Ctrl-C (SIGINT) and SIGTERM stop the run: the handler raises the stop
// request that the rows in progress read every few thousand steps, so the
// workers stop within milliseconds. The run then cleans up (no file left)
// and ends by the signal itself, so that the shell, or a loop of renders,
// sees it. A second signal while cleaning up ends the program at once.

#include <atomic>

namespace moravel::cli {

// Catches SIGINT and SIGTERM from now on.
void catchInterrupts();

// The number of the signal that asked to stop, or 0 while none has.
int interruptSignal();

// Raised by the first signal; for the render driver's stopRequest.
const std::atomic<bool> &stopRequest();

// Ends the program by the signal that asked to stop: its default action
// restored and the signal raised again. Returns only when none has arrived.
void endBySignal();

} // namespace moravel::cli
