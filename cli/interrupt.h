#pragma once

// Ctrl-C (SIGINT) and SIGTERM ask the run to stop; the work checks the
// request between rows and leaves no file behind.

namespace moravel::cli {

// Catches SIGINT and SIGTERM from now on; the handler only notes the signal.
void catchInterrupts();

// The number of the signal that asked to stop, or 0 while none has.
int interruptSignal();

} // namespace moravel::cli
