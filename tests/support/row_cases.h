#pragma once

// Rows to compare two ways of computing them: random views of every kind,
// and rows built from edge values (NaN, infinities, huge and tiny numbers,
// zero and negative iteration counts, mirrored and degenerate bounds).

#include "core/render_core.h"

#include <cstdint>
#include <string>
#include <vector>

namespace moravel::test {

struct RowCase {
    RowParams params;
    double y = 0;
};

std::vector<RowCase> randomRows(int count, std::uint64_t seed);
std::vector<RowCase> edgeRows();
std::string describe(const RowCase &c);

} // namespace moravel::test
