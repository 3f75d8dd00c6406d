#include "deep/deep_setup.h"

#include <bit>
#include <cmath>

namespace moravel::deep {

namespace {

// 2^k exactly, as a rational.
Rational powerOfTwo(std::int64_t k)
{
    Rational q;
    mpq_set_ui(q.get(), 1, 1);
    if (k >= 0)
        mpq_mul_2exp(q.get(), q.get(), static_cast<mp_bitcnt_t>(k));
    else
        mpq_div_2exp(q.get(), q.get(), static_cast<mp_bitcnt_t>(-k));
    return q;
}

// Whether |q| < 2^k.
bool below(const Rational &q, std::int64_t k)
{
    Rational magnitude;
    mpq_abs(magnitude.get(), q.get());
    return mpq_cmp(magnitude.get(), powerOfTwo(k).get()) < 0;
}

// E with |x| < 2^E, for a nonzero wide value (1 <= |mantissa| < 2).
std::int64_t magnitudeExponent(const WideReal &x) { return x.exponent + 1; }

// The bits of a positive count: 2^bits > n.
std::int64_t bitLength(std::int64_t n)
{
    return 64 - std::countl_zero(static_cast<std::uint64_t>(n));
}

} // namespace

mpfr_prec_t referencePrecision(std::int64_t zoomExponent)
{
    const std::int64_t bits = std::max<std::int64_t>(zoomExponent, 0) + 64;
    return static_cast<mpfr_prec_t>((bits + 63) / 64 * 64);
}

std::variant<DeepSetup, std::string> setUpDeepView(const DeepView &view)
{
    if (view.location.zoom.isZero() || view.location.zoom.negative)
        return std::string("the zoom must be positive");
    if (view.width < 1 || view.height < 1)
        return std::string("the picture must have at least one pixel");
    if (!std::isfinite(view.location.escape) || !(view.location.escape > 0) || !(view.location.escape <= 0x1p128))
        return std::string("the escape bound must be a number above 0 and at most 2^128");
    if (view.kind == kJulia && (!(std::fabs(view.re_c) < 0x1p62) || !(std::fabs(view.im_c) < 0x1p62)))
        return std::string("c must be a finite number below 2^62 in size for a deep view");

    const Rational zoom(view.location.zoom);
    const BigReal zoom53 = roundedTo(zoom, 53);
    const std::int64_t zoomExponent = mpfr_get_exp(zoom53.get());  // zoom = f * 2^e, 1/2 <= f < 1
    if (zoomExponent > kMaxZoomExponent)
        return std::string("the zoom is beyond the deepest the arithmetic draws (about 1e100000)");
    if (zoomExponent < kMinZoomExponent)
        return std::string("the zoom is below the widest the arithmetic draws (2^-41)");

    DeepSetup setup;
    setup.view = view;
    setup.precision = referencePrecision(zoomExponent);

    // s = 4 / (zoom * H), exactly, then rounded once.
    Rational spacing;
    mpq_set_ui(spacing.get(), 4, static_cast<unsigned long>(view.height));
    mpq_div(spacing.get(), spacing.get(), zoom.get());
    setup.spacing = wideOf(spacing);
    setup.form = setup.spacing.exponent >= kDoubleFormSpacingExponent     ? DeltaForm::Double
                 : setup.spacing.exponent >= kExtendedFormSpacingExponent ? DeltaForm::Extended
                                                                         : DeltaForm::Wide;

    const Rational centreRe(view.location.centre[0]);
    const Rational centreIm(view.location.centre[1]);
    // Every point of the picture lies within half the width and half the
    // height of the centre: W s and H s below 2^61, and the centre too.
    const std::int64_t widthBits = magnitudeExponent(setup.spacing) + bitLength(view.width);    // W s < 2^widthBits
    const std::int64_t heightBits = magnitudeExponent(setup.spacing) + bitLength(view.height);
    if (widthBits > kMaxCoordinateExponent - 1 || heightBits > kMaxCoordinateExponent - 1
        || !below(centreRe, kMaxCoordinateExponent - 1) || !below(centreIm, kMaxCoordinateExponent - 1))
        return std::string("the view reaches points of 2^62 or more in size");

    Rational pointRe = centreRe;
    Rational pointIm = centreIm;
    if (view.location.reference) {
        pointRe = Rational((*view.location.reference)[0]);
        pointIm = Rational((*view.location.reference)[1]);
        if (!below(pointRe, kMaxCoordinateExponent - 1) || !below(pointIm, kMaxCoordinateExponent - 1))
            return std::string("the reference point is 2^61 or more in size");
    }
    auto referenceRe = std::make_shared<BigReal>(roundedTo(pointRe, setup.precision));
    auto referenceIm = std::make_shared<BigReal>(roundedTo(pointIm, setup.precision));
    setup.offset = {wideOf(difference(centreRe, rationalOf(referenceRe->get()))),
                    wideOf(difference(centreIm, rationalOf(referenceIm->get())))};
    setup.referenceRe = std::move(referenceRe);
    setup.referenceIm = std::move(referenceIm);

    // |delta c|_1 <= |o_re| + |o_im| + (W/2) s + (H/2) s: with W s, H s and
    // each |o| below 2^(bound - 2), the sum is below 2^bound (the deltas'
    // roundings included).
    std::int64_t bound = std::max(widthBits, heightBits);
    for (const WideReal &o : setup.offset)
        if (!wide::isZero(o))
            bound = std::max(bound, magnitudeExponent(o));
    setup.boundExponent = bound + 2;
    return setup;
}

} // namespace moravel::deep
