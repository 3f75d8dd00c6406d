#pragma once

// moravel-render join: the parts of a poster, given in any order, streamed
// into the whole picture in any format. The parts' headers are checked
// first (cli/join_plan.h); when they do not make one whole picture, each
// problem is named, the exit status is 1 and nothing is written. The joined
// file is the very file that one run of the whole picture writes.

#include "cli/render_options.h"

namespace moravel::cli {

int runJoin(const JoinOptions &options);

} // namespace moravel::cli
