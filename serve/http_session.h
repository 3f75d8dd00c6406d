#pragma once

// One connection of moravel-serve: its requests read within their
// time-outs, routed, answered from the page's files, the metrics or the
// tile service, and the connection closed when it is idle, told to close or
// gone. While a tile is awaited the session watches its socket, so that a
// client that goes withdraws its request.

#include "serve/server_state.h"

namespace moravel::serve {

// Serves the connection on its socket's I/O context until it closes.
void startSession(tcp::socket socket, ServerState &state);

} // namespace moravel::serve
