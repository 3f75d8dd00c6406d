/*
 * Iterates z^2 + c or z^3 + c in MPFR and records each value in the number type the caller asks
 * for. referenceOrbits picks the start and the constant from the view's kind and calls
 * iterateOrbit once, or twice for a Julia view, where the second orbit may run on its own thread.
 * Those two runs share only inputs they read and the stop flag. An empty orbit means stopped,
 * since a finished one holds at least its start value.
 */
#include "deep/reference_orbit.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace moravel::deep {

namespace {

// Rounds a copy for storage; the iteration goes on from the full-precision value, so this rounding
// never feeds into later steps. The primary template has no body, so each Real needs its own
// specialisation.
template <typename Real> Real stored(mpfr_srcptr value);
template <> double stored<double>(mpfr_srcptr value) { return mpfr_get_d(value, MPFR_RNDN); }
template <> long double stored<long double>(mpfr_srcptr value) { return mpfr_get_ld(value, MPFR_RNDN); }
template <> WideReal stored<WideReal>(mpfr_srcptr value) { return wideOf(value); }

// The temporaries of one orbit's steps, at its precision.
struct StepRoom {
    // BigReal starts at zero, which is what gives an orbit without a start point its Z_0 = 0.
    explicit StepRoom(mpfr_prec_t p) : re(p), im(p), a(p), b(p), t(p), u(p), modulus(p) {}
    BigReal re, im, a, b, t, u, modulus;
};

} // namespace

// A negative iteration count is treated as 0: -5 gives 1 value, 100 gives 101.
std::int64_t orbitValues(const DeepView &view) { return std::max<std::int64_t>(view.iterations, 0) + 1; }

template <typename Real>
Orbit<Real> iterateOrbit(std::int32_t kind, mpfr_prec_t precision, const BigReal *startRe, const BigReal *startIm,
                         mpfr_srcptr cRe, mpfr_srcptr cIm, std::int64_t iterations, double escape,
                         const std::atomic<bool> *stopRequest)
{
    StepRoom r(precision);
    if (startRe) {
        mpfr_set(r.re.get(), startRe->get(), MPFR_RNDN);
        mpfr_set(r.im.get(), startIm->get(), MPFR_RNDN);
    }
    Orbit<Real> orbit;
    // Room for the longest possible orbit is taken up front, so the appends below never
    // reallocate.
    const auto reserve = static_cast<std::size_t>(std::max<std::int64_t>(iterations, 0) + 1);
    orbit.re.reserve(reserve);
    orbit.im.reserve(reserve);
    for (std::int64_t m = 0;; ++m) {
        orbit.re.push_back(stored<Real>(r.re.get()));
        orbit.im.push_back(stored<Real>(r.im.get()));
        // a = re^2, b = im^2: the escape test's and the next step's.
        mpfr_sqr(r.a.get(), r.re.get(), MPFR_RNDN);
        mpfr_sqr(r.b.get(), r.im.get(), MPFR_RNDN);
        mpfr_add(r.modulus.get(), r.a.get(), r.b.get(), MPFR_RNDN);
        // Tested after the value is stored, so the escaping value is part of the orbit. With
        // iterations = 3 and no escape, the loop ends at m = 3 holding four values.
        if (m >= iterations || mpfr_cmp_d(r.modulus.get(), escape) >= 0)
            break;
        // The flag is first read at m = 1023 and then every 1024 steps. Relaxed order is enough
        // because no other data is passed through it.
        if ((m & 1023) == 1023 && stopRequest && stopRequest->load(std::memory_order_relaxed))
            return {};
        if (kind == kMandelbrot2) {
            // re' = (a - b) + c_re; im' = 2 (re im) + c_im
            mpfr_mul(r.u.get(), r.re.get(), r.im.get(), MPFR_RNDN);
            // Doubling only changes the exponent, so it adds no rounding.
            mpfr_mul_2ui(r.u.get(), r.u.get(), 1, MPFR_RNDN);
            // im may be overwritten before re is formed, because re' needs only the squares kept
            // in a and b.
            mpfr_add(r.im.get(), r.u.get(), cIm, MPFR_RNDN);
            mpfr_sub(r.t.get(), r.a.get(), r.b.get(), MPFR_RNDN);
            mpfr_add(r.re.get(), r.t.get(), cRe, MPFR_RNDN);
        } else {
            // re' = re (a - 3b) + c_re; im' = im (3a - b) + c_im
            mpfr_mul_ui(r.t.get(), r.b.get(), 3, MPFR_RNDN);
            mpfr_sub(r.t.get(), r.a.get(), r.t.get(), MPFR_RNDN);
            mpfr_mul(r.t.get(), r.re.get(), r.t.get(), MPFR_RNDN);
            mpfr_mul_ui(r.u.get(), r.a.get(), 3, MPFR_RNDN);
            mpfr_sub(r.u.get(), r.u.get(), r.b.get(), MPFR_RNDN);
            mpfr_mul(r.u.get(), r.im.get(), r.u.get(), MPFR_RNDN);
            // Both products are complete before re or im changes, as each needs the old value. For
            // z = 1 + i, a = b = 1 gives t = 1 - 3 = -2 and u = 3 - 1 = 2, which is (1 + i)^3.
            mpfr_add(r.re.get(), r.t.get(), cRe, MPFR_RNDN);
            mpfr_add(r.im.get(), r.u.get(), cIm, MPFR_RNDN);
        }
    }
    return orbit;
}

template <typename Real>
ReferenceOrbits<Real> referenceOrbits(const DeepSetup &setup, const std::atomic<bool> *stopRequest)
{
    const DeepView &v = setup.view;
    ReferenceOrbits<Real> orbits;
    if (v.kind == kJulia) {
        // 53 bits hold a double's significand in full, so the constant is taken over unrounded.
        BigReal cRe(53), cIm(53);
        mpfr_set_d(cRe.get(), v.re_c, MPFR_RNDN);
        mpfr_set_d(cIm.get(), v.im_c, MPFR_RNDN);
        // The two orbits are independent: the critical one on a thread of its
        // own when one can be started.
        const auto critical = [&] {
            orbits.critical = iterateOrbit<Real>(v.kind, setup.precision, nullptr, nullptr, cRe.get(), cIm.get(),
                                                 v.iterations, v.location.escape, stopRequest);
        };
        // If the thread cannot be started, beside stays unjoinable, and that is what later makes
        // this thread run the critical orbit itself after the main one.
        std::thread beside;
        try {
            beside = std::thread(critical);
        } catch (const std::system_error &) {
        }
        orbits.main = iterateOrbit<Real>(v.kind, setup.precision, setup.referenceRe.get(), setup.referenceIm.get(),
                                         cRe.get(), cIm.get(), v.iterations, v.location.escape, stopRequest);
        if (beside.joinable())
            beside.join();
        else
            critical();
        // A stop may reach one orbit and miss the other, so both are dropped rather than returning
        // a half-filled pair.
        if (orbits.main.re.empty() || orbits.critical.re.empty())
            return {};
    } else {
        // Here the reference point is the constant c and the start is 0; in the Julia branch it is
        // the start. The critical orbit stays empty.
        orbits.main = iterateOrbit<Real>(v.kind, setup.precision, nullptr, nullptr, setup.referenceRe->get(),
                                         setup.referenceIm->get(), v.iterations, v.location.escape, stopRequest);
    }
    return orbits;
}

// The template bodies live in this source file, so other files can link only against the types
// instantiated here. A further Real needs its lines here as well as a stored specialisation.
template Orbit<double> iterateOrbit<double>(std::int32_t, mpfr_prec_t, const BigReal *, const BigReal *, mpfr_srcptr,
                                            mpfr_srcptr, std::int64_t, double, const std::atomic<bool> *);
template Orbit<WideReal> iterateOrbit<WideReal>(std::int32_t, mpfr_prec_t, const BigReal *, const BigReal *,
                                                mpfr_srcptr, mpfr_srcptr, std::int64_t, double,
                                                const std::atomic<bool> *);
template ReferenceOrbits<double> referenceOrbits<double>(const DeepSetup &, const std::atomic<bool> *);
template Orbit<long double> iterateOrbit<long double>(std::int32_t, mpfr_prec_t, const BigReal *, const BigReal *,
                                                      mpfr_srcptr, mpfr_srcptr, std::int64_t, double,
                                                      const std::atomic<bool> *);
template ReferenceOrbits<long double> referenceOrbits<long double>(const DeepSetup &, const std::atomic<bool> *);
template ReferenceOrbits<WideReal> referenceOrbits<WideReal>(const DeepSetup &, const std::atomic<bool> *);

} // namespace moravel::deep
