#pragma once

// Deep pictures as the accuracy checks see them: a view of the oracle's
// description drawn by the deep arithmetic into its escape counts, and the
// community's location files read.

#include "deep/deep_setup.h"
#include "tests/support/deep_oracle.h"

#include <map>
#include <string>
#include <vector>

namespace moravel::test {

// Every pixel's escape count, rows from the top, with the bilinear steps or
// without; setup gets the view's set-up (its precision and form).
std::vector<std::int32_t> deepCounts(const DeepOracleView &view, bool bilinear, deep::DeepSetup &setup);

// A location file: "key = value" lines (re, im, zoom, iterations, escape),
// '#' lines of comment; empty when it cannot be read.
std::map<std::string, std::string> readLocationFile(const std::string &path);

} // namespace moravel::test
