#pragma once

// The linear map from a pixel position along one picture axis to a plane
// coordinate. A small value type: build it, use it, drop it.

namespace moravel {

struct TAxisMap {
    double scale = 0;   // plane units per pixel
    double offset = 0;  // plane coordinate at position 0

    // P1 != P2: two positions in pixels and the plane coordinates V1, V2 they stand for.
    TAxisMap(double P1, double P2, double V1, double V2);

    double PixelToValue(double p) const;
};

} // namespace moravel
