#include "core/colour.h"

#include "core/trunc_int64.h"

namespace moravel {

ChannelResult colourChannel(std::uint8_t g, double factor)
{
    // A whole number below 256 times a 53-bit significand fits the 64 bits of
    // the extended significand: the product is exact. 0 * inf gives a NaN,
    // which the truncation refuses like any value that does not fit.
    const long double product = static_cast<long double>(g) * factor;
    const std::optional<std::int64_t> v = truncToInt64(product);
    if (!v)
        return {0, FpFault::InvalidOp};
    return {static_cast<std::uint8_t>(static_cast<std::uint64_t>(*v) & 0xFF), FpFault::None};
}

ColourResult colourPixel(std::uint8_t grey, double red, double green, double blue)
{
    ColourResult c;
    const ChannelResult r = colourChannel(grey, red);
    if (r.fault != FpFault::None) {
        c.fault = r.fault;
        return c;
    }
    const ChannelResult g = colourChannel(grey, green);
    if (g.fault != FpFault::None) {
        c.fault = g.fault;
        return c;
    }
    const ChannelResult b = colourChannel(grey, blue);
    if (b.fault != FpFault::None) {
        c.fault = b.fault;
        return c;
    }
    c.r = r.value;
    c.g = g.value;
    c.b = b.value;
    return c;
}

PaintScale paintScale(std::int32_t width)
{
    if (width == 0)
        return {0, FpFault::ZeroDivide};
    return {static_cast<double>(100.0L / width), FpFault::None};
}

} // namespace moravel
