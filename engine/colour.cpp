#include "colour.h"

#include "extended_arith.h"

namespace moravel {

ChannelResult colourChannel(std::uint8_t g, double factor)
{
    // A grey level has 8 bits and the factor 53, so the product is exact in
    // the 64-bit significand and the truncation sees the true value.
    CheckedArith a;
    const std::int64_t v = a.trunc(a.lift(std::int32_t{g}) * a.lift(factor));
    if (a.failed())
        return {0, a.fault()};
    return {static_cast<std::uint8_t>(v), FpFault::None};   // the lowest 8 bits of the two's complement
}

ColourResult colourPixel(std::uint8_t grey, double red, double green, double blue)
{
    ColourResult c;
    const double factors[] = {red, green, blue};
    std::uint8_t *channels[] = {&c.r, &c.g, &c.b};
    for (int k = 0; k < 3; ++k) {
        const ChannelResult channel = colourChannel(grey, factors[k]);
        if (channel.fault != FpFault::None) {
            c.fault = channel.fault;
            return c;
        }
        *channels[k] = channel.value;
    }
    return c;
}

PaintScale paintScale(std::int32_t width)
{
    CheckedArith a;
    const double q = a.store(a.lift(100) / a.lift(width));
    if (a.failed())
        return {0, a.fault()};
    return {q, FpFault::None};
}

} // namespace moravel
