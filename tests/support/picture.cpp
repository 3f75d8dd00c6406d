/*
 * Works out the step sizes, then renders row by row into one buffer, carrying the stored y along;
 * the first fault ends the run and is returned with what was drawn so far.
 */
#include "tests/support/picture.h"

namespace moravel::test {

Picture renderPicture(const View &v)
{
    Picture p;
    const RunSteps steps = computeRunSteps(v.re_min, v.re_max, v.im_min, v.im_max, v.width, v.height);
    if (steps.fault != FpFault::None) {
        p.fault = steps.fault;
        return p;
    }
    // Each factor is widened first, so the product is not formed in 32 bits.
    p.grey.assign(static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height), 0);
    const RowParams params{v.kind, v.iterations, v.re_c, v.im_c, v.re_min, steps.dx, v.width};
    double y = v.im_max;
    for (std::int32_t i = 0; i < v.height; ++i) {
        const RowOutcome row = renderRow(params, y, p.grey.data() + static_cast<std::size_t>(i) * v.width);
        // Added before the fault check, so a row that stops partway still counts its written
        // pixels.
        p.pixels += row.written;
        p.rows = i + 1;
        if (row.fault != FpFault::None) {
            p.fault = row.fault;
            return p;
        }
        // Runs after the last row too, so a fault here can end a picture whose rows are all
        // complete.
        const StoredValue next = advanceRow(y, steps.dy);
        if (next.fault != FpFault::None) {
            p.fault = next.fault;
            return p;
        }
        y = next.value;
    }
    return p;
}

std::uint64_t fingerprint(const std::vector<std::uint8_t> &bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace moravel::test
