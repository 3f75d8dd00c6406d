#pragma once

// The Paeth predictor of PNG's filter type 4, shared by the PNG writer and
// reader: of the pixel to the left (a), above (b) and above left (c), the
// one nearest to a + b - c, ties going to a, then b.

#include <cstdlib>

namespace moravel {

inline int paethPredictor(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

} // namespace moravel
