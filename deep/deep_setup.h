#pragma once

// What the deep arithmetic starts from, worked out once from a view by the
// written rules (README, "The deep arithmetic"): the precision of the
// reference orbit, the form of the deltas, the pixel spacing, the offset of
// the centre from the reference point, the bound of the pixels' distance
// from it, and the reference point itself.

#include "deep/deep_view.h"
#include "deep/delta_arithmetic.h"
#include "deep/exact_value.h"

#include <memory>
#include <string>
#include <variant>

namespace moravel::deep {

// The limits of a deep view, so that no value of its arithmetic leaves the
// range of a 64-bit real's exponent in the double form, and the reference
// orbit's precision stays what a machine can compute.
inline constexpr std::int64_t kMaxZoomExponent = 332193;   // zoom < 2^332193, about 1e100000
inline constexpr std::int64_t kMinZoomExponent = -40;      // zoom >= 2^-41
inline constexpr int kMaxCoordinateExponent = 62;          // |re|, |im| of every point < 2^62
inline constexpr int kMaxEscapeExponent = 128;             // escape <= 2^128
// The double form serves views whose spacing is at least 2^kDoubleFormSpacingExponent:
// the first hundred binary orders of depth. Below them lie the long orbits
// near small copies of the sets, whose counts need more than the 53 bits
// below the pixel spacing that binary64 deltas keep.
inline constexpr std::int64_t kDoubleFormSpacingExponent = -100;
// The extended form, those down to 2^kExtendedFormSpacingExponent.
inline constexpr std::int64_t kExtendedFormSpacingExponent = -16000;

struct DeepSetup {
    DeepView view;
    mpfr_prec_t precision = 0;   // of the reference orbit, in bits
    DeltaForm form = DeltaForm::Double;
    WideReal spacing;            // s = 4 / (zoom * height), rounded once to 53 bits
    std::array<WideReal, 2> offset;  // o = centre - reference point, rounded once to 53 bits
    std::int64_t boundExponent = 0;  // |re| + |im| of every pixel's delta c is below 2^boundExponent
    std::shared_ptr<const BigReal> referenceRe;
    std::shared_ptr<const BigReal> referenceIm;
};

// The set-up of a view, or what is wrong with it ("the zoom must be positive", ...).
std::variant<DeepSetup, std::string> setUpDeepView(const DeepView &view);

// The precision of the reference orbit for a zoom: 64 bits more than the
// zoom's binary exponent (at least 0), rounded up to a multiple of 64, so
// that nearby depths share one precision.
mpfr_prec_t referencePrecision(std::int64_t zoomExponent);

// The delta of pixel column i (from the left) or row j (from the top) of a
// picture of that many columns or rows: ((2i + 1 - W) * s) / 2 and
// ((H - 2j - 1) * s) / 2, the product rounded once.
template <typename Real> Real columnDelta(std::int32_t i, std::int32_t width, const Real &spacing)
{
    using A = Arithmetic<Real>;
    return A::scaled(A::mul(A::fromInt(2 * std::int64_t{i} + 1 - width), spacing), -1);
}
template <typename Real> Real rowDelta(std::int32_t j, std::int32_t height, const Real &spacing)
{
    using A = Arithmetic<Real>;
    return A::scaled(A::mul(A::fromInt(std::int64_t{height} - 2 * std::int64_t{j} - 1), spacing), -1);
}

} // namespace moravel::deep
