/*
 * Turns a deep tile's address into exact decimal coordinates, and those into the description its
 * picture is drawn from. The hexadecimal indices become GMP integers, cellCentre makes numerators
 * over a power of two, and dyadicDecimal writes them out as decimals, so nothing is rounded on the
 * way. The tile's centre and its reference point come from the same function and differ only in
 * how many levels up the cell is taken.
 */
#include "serve/deep_tile.h"

#include <gmp.h>

#include <string>

namespace moravel::serve {

namespace {

// Owns one GMP integer for the length of a scope. Copying is deleted because two objects would
// clear the same storage.
class Integer {
public:
    Integer() { mpz_init(m_value); }
    ~Integer() { mpz_clear(m_value); }
    Integer(const Integer &) = delete;
    Integer &operator=(const Integer &) = delete;
    mpz_ptr get() { return m_value; }

private:
    mpz_t m_value;
};

// The exact decimal of n / 2^shift: n 5^shift / 10^shift.
deep::DecimalNumber dyadicDecimal(Integer &n, std::int32_t shift)
{
    deep::DecimalNumber number;
    if (mpz_sgn(n.get()) == 0)
        return number;
    number.negative = mpz_sgn(n.get()) < 0;
    Integer five;
    mpz_ui_pow_ui(five.get(), 5, static_cast<unsigned long>(shift));
    // Works in place, so the caller's n is lost. With n = 3 and shift = 2 it becomes 75, and the
    // exponent 2 - 2 = 0 reads it as 0.75.
    mpz_mul(n.get(), n.get(), five.get());
    mpz_abs(n.get(), n.get());
    // The size may come out one too high, hence the cut at the first NUL below; the added byte is
    // for that NUL.
    std::string digits(mpz_sizeinbase(n.get(), 10) + 1, '\0');
    mpz_get_str(digits.data(), 10, n.get());
    digits.resize(digits.find('\0'));
    // 0.DIGITS * 10^exponent, without the trailing zeros.
    number.exponent = static_cast<std::int64_t>(digits.size()) - shift;
    digits.erase(digits.find_last_not_of('0') + 1);
    number.digits = std::move(digits);
    return number;
}

// The centre of cell (level, x, y) of the square from -2 to 2, y downwards:
// re = (4x + 2 - 2^(level+1)) / 2^level, im = (2^(level+1) - 4y - 2) / 2^level.
std::array<deep::DecimalNumber, 2> cellCentre(std::int32_t level, const std::string &xHex, const std::string &yHex,
                                              std::int32_t up)
{
    Integer x, y, half;
    mpz_set_str(x.get(), xHex.c_str(), 16);
    mpz_set_str(y.get(), yHex.c_str(), 16);
    // Each level halves the cells, so dropping the low bits gives the ancestor's index: 45 with up
    // = 4 becomes 2. up must not exceed level.
    mpz_fdiv_q_2exp(x.get(), x.get(), static_cast<mp_bitcnt_t>(up));
    mpz_fdiv_q_2exp(y.get(), y.get(), static_cast<mp_bitcnt_t>(up));
    level -= up;
    mpz_set_ui(half.get(), 1);
    mpz_mul_2exp(half.get(), half.get(), static_cast<mp_bitcnt_t>(level) + 1);
    mpz_mul_ui(x.get(), x.get(), 4);
    mpz_add_ui(x.get(), x.get(), 2);
    mpz_sub(x.get(), x.get(), half.get());
    mpz_mul_ui(y.get(), y.get(), 4);
    mpz_add_ui(y.get(), y.get(), 2);
    mpz_sub(y.get(), half.get(), y.get());
    return {dyadicDecimal(x, level), dyadicDecimal(y, level)};
}

} // namespace

std::int32_t referenceLevel(std::int32_t level)
{
    // Level 11 gives 8 - 4 = 4; level 3 would give -4 and is held at 0.
    return std::max(0, level / kOrbitSharingLevels * kOrbitSharingLevels - kOrbitSharingLevels);
}

deep::DeepLocation deepTileLocation(const TileAddress &tile)
{
    const DeepTileIndex &index = *tile.deep;
    deep::DeepLocation location;
    location.centre = cellCentre(tile.level, index.x, index.y, 0);
    Integer zoom;
    mpz_set_ui(zoom.get(), 1);
    mpz_mul_2exp(zoom.get(), zoom.get(), static_cast<mp_bitcnt_t>(tile.level));
    location.zoom = dyadicDecimal(zoom, 0);
    location.reference = cellCentre(tile.level, index.x, index.y, tile.level - referenceLevel(tile.level));
    location.escape = index.escape;
    location.bilinear = true;
    return location;
}

PictureDescription deepTileDescription(const TileAddress &tile)
{
    PictureDescription description;
    description.picture.kind = tile.kind;
    description.picture.iterations = tile.iterations;
    description.picture.re_c = tile.re_c;
    description.picture.im_c = tile.im_c;
    description.picture.width = kTileSide;
    description.picture.height = kTileSide;
    description.paint = tile.paint;
    description.deep = deepTileLocation(tile);
    return description;
}

} // namespace moravel::serve
