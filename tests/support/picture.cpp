/*
 * Walks a view's pixels in plain loops to give the tests something to compare with. Both walks
 * take their steps from computeRunSteps, start y at im_max and go down by dy: one passes whole
 * rows to renderRow, the other takes single points through escapeCount and plainOrbit. A fault
 * ends either walk early, and what was gathered up to then is returned. The fingerprint reduces a
 * picture's bytes to one number.
 */
#include "tests/support/picture.h"

#include "core/escape.h"
#include "core/orbit_step.h"

#include <cmath>

namespace moravel::test {

Picture renderPicture(const View &v)
{
    Picture p;
    const RunSteps steps = computeRunSteps(v.re_min, v.re_max, v.im_min, v.im_max, v.width, v.height);
    if (steps.fault != FpFault::None) {
        p.fault = steps.fault;
        return p;
    }
    p.grey.assign(static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height), 0);
    const RowParams params{v.kind, v.iterations, v.re_c, v.im_c, v.re_min, steps.dx, v.width};
    double y = v.im_max;
    for (std::int32_t i = 0; i < v.height; ++i) {
        const RowOutcome row = renderRow(params, y, p.grey.data() + static_cast<std::size_t>(i) * v.width);
        p.pixels += row.written;
        p.rows = i + 1;
        if (row.fault != FpFault::None) {
            p.fault = row.fault;
            return p;
        }
        // y is advanced after the last row too, so a picture can carry a fault although all its
        // pixels are written.
        const StoredValue next = advanceRow(y, steps.dy);
        if (next.fault != FpFault::None) {
            p.fault = next.fault;
            return p;
        }
        y = next.value;
    }
    return p;
}

PlainCounts plainCounts(const View &v)
{
    PlainCounts plain;
    const RunSteps steps = computeRunSteps(v.re_min, v.re_max, v.im_min, v.im_max, v.width, v.height);
    double y = v.im_max;
    for (std::int32_t i = 0; i < v.height; ++i) {
        double x = v.re_min;
        for (std::int32_t j = 0; j < v.width; ++j) {
            // Only the fault of escapeCount is used here; the count comes from plainOrbit. The
            // lists end before a faulting pixel and may be shorter than width * height.
            if (escapeCount(v.kind, x, y, v.re_c, v.im_c, v.iterations).fault != FpFault::None)
                return plain;
            const PlainOrbit o = plainOrbit(v.kind, x, y, v.re_c, v.im_c, v.iterations);
            plain.counts.push_back(o.n);
            plain.moduli.push_back(static_cast<float>(orbit::modulus2(o.zr, o.zi)));
            // Each sum is rounded to a double before the next, so rounding errors add up along the
            // row; re_min + j * dx would give other values.
            x = static_cast<double>(static_cast<long double>(x) + steps.dx);
            if (!std::isfinite(x))
                return plain;
        }
        y = static_cast<double>(static_cast<long double>(y) - steps.dy);
    }
    return plain;
}

std::uint64_t fingerprint(const std::vector<std::uint8_t> &bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint8_t b : bytes) {
        // FNV-1a takes the xor before the multiplication, which wraps modulo 2^64.
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace moravel::test
