#pragma once

// A part of a poster: --part K/N stands for the rows
// floor(K * H / N) .. floor((K + 1) * H / N) - 1 of the whole picture H rows
// high. The N parts cover every row exactly once, and none is empty while
// N <= H.

#include "rows/render_driver.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moravel {

struct PicturePart {
    std::int32_t index = 0;  // K, 0 .. count - 1
    std::int32_t count = 1;  // N, 1 .. the picture's height
    friend bool operator==(const PicturePart &, const PicturePart &) = default;
};

// The rows of the part in a picture `height` rows high.
RowRange partRows(PicturePart part, std::int32_t height);

// "K/N": two decimal numbers without signs, 0 <= K < N (the height is
// checked later, once the size is known).
std::optional<PicturePart> parsePicturePart(std::string_view text);

std::string partText(PicturePart part);

} // namespace moravel
