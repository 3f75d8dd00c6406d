#pragma once

// The linear map from a pixel position along one picture axis to a plane
// coordinate. A small value type: build it, use it, drop it.
//
// Every value is worked out in the x87 extended format and stored as a
// 64-bit real, and every step reports the arithmetic fault of its first
// failing operation the way the renderer does, so that the zoom can end
// with the same error a Count would give.

#include "core/fp_fault.h"

namespace moravel {

// A plane coordinate, or the fault that stopped its computation.
struct MappedValue {
    double value = 0;
    FpFault fault = FpFault::None;
};

struct TAxisMap {
    double scale = 0;   // plane units per pixel
    double offset = 0;  // plane coordinate at position 0
    // The fault of building the map: scale first, then offset. The failing
    // field and those after it are left at 0.
    FpFault fault = FpFault::None;

    // P1 != P2: two positions in pixels and the plane coordinates V1, V2 they stand for.
    TAxisMap(double P1, double P2, double V1, double V2);

    // scale * p + offset; a map that failed to build gives its own fault.
    MappedValue PixelToValue(double p) const;
};

} // namespace moravel
