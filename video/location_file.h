#pragma once

// A location as the deep-zoom community shares it, in a small text file:
//
//   # comments
//   re = -1.9415760324164384670258010207152963455836310703337636971553632153699953231748
//   im = 0.0076169857177728112621246687606229814376622366239407338589772024020209499045976
//   zoom = 1.00000000000E1000
//   iterations = 32000
//   escape = 4
//
// one "key = value" a line (blanks around the '=' and at the ends, CR LF
// line ends), re, im and zoom needed, iterations, escape and kind
// (julia, mandelbrot2 or mandelbrot3; mandelbrot2 when absent) optional,
// each at most once. Numbers are read as exact decimals (deep/decimal_number.h).

#include "deep/deep_view.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moravel::video {

struct LocationFile {
    std::int32_t kind = kMandelbrot2;
    deep::DeepLocation location;       // its escape 2 unless the file gives one
    std::optional<std::int32_t> iterations;
};

struct LocationReading {
    std::optional<LocationFile> location;
    std::string problem;  // without one: "line 4: unknown key 'colour'"
};

LocationReading parseLocationText(std::string_view text);

// The file, opened once and read whole (at most 1 MiB).
LocationReading readLocationFile(const std::string &path);

// Whether a file's name says it is a location: it ends in ".txt".
bool isLocationFileName(std::string_view name);

} // namespace moravel::video
