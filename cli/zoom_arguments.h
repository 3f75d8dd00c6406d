#pragma once

// The command line of `moravel-render zoom`: the render's options of the
// picture (--kind, --c, --paint, --size, the deep view's --center, --zoom,
// --escape, --reference and --steps, --threads, --quiet, --check), --from
// a picture or a location file (video/location_file.h), and the video's
// own: --iterations START END, --fps, --seconds or --doublings-per-second,
// --supersample, --exact-frames, --folder, --keyframes K-L. Everything is
// checked here, before anything is drawn: what is wrong is one line, for
// status 2.

#include "cli/argument_parser.h"

#include <span>
#include <string_view>

namespace moravel::cli {

ParsedCommandLine parseZoomArguments(std::span<const std::string_view> arguments,
                                     const DescriptionReader &readDescriptionFrom);

} // namespace moravel::cli
