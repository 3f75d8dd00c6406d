/*
 * Draws a range of rows of a deep picture, and answers two questions about a view: what its
 * arithmetic will cost and which escape bound would make it visible. Drawing turns the set-up's
 * run-time form into a template type once, obtains the reference for that type, then hands a row
 * source built on it to the pool. The reference must be complete before any row starts, and a stop
 * during either stage ends the draw as stopped. The cost plan works from the set-up alone and
 * builds nothing.
 */
#include "deep/deep_picture.h"

#include "core/x87_control.h"
#include "deep/deep_rows.h"

#include <chrono>
#include <cmath>
#include <type_traits>

namespace moravel::deep {

namespace {

// The set-up's reference, from the source or built here; null when stopped.
template <typename Real>
std::shared_ptr<const DeepReference<Real>> referenceFor(const DeepSetup &setup, const std::atomic<bool> *stopRequest,
                                                        DeepReferenceSource *source)
{
    // The source has one method for each form, each with its own return type, so the branches must
    // be chosen at compile time.
    if (source) {
        if constexpr (std::is_same_v<Real, double>)
            return source->doubleReference(setup, stopRequest);
        else if constexpr (std::is_same_v<Real, long double>)
            return source->extendedReference(setup, stopRequest);
        else
            return source->wideReference(setup, stopRequest);
    }
    std::optional<DeepReference<Real>> built = buildReference<Real>(setup, stopRequest);
    if (!built)
        return nullptr;
    return std::make_shared<const DeepReference<Real>>(std::move(*built));
}

template <typename Real>
DrawOutcome drawInForm(RowPool &pool, const DeepSetup &setup, RowRange range, RowSink &sink,
                       const std::atomic<bool> *stopRequest, DeepReport *report, const DeepKernel &kernel,
                       DeepReferenceSource *source)
{
    // The tables of the extended form round as the run's modes say.
    const x87::ArithmeticModeScope modes;
    // The clock covers obtaining the reference either way, so a source that already holds one
    // reports a short time.
    const auto start = std::chrono::steady_clock::now();
    const std::shared_ptr<const DeepReference<Real>> reference = referenceFor<Real>(setup, stopRequest, source);
    if (!reference)
        return {DrawOutcome::End::Stopped, FpFault::None};
    // These fields are filled before drawing, so a draw stopped midway still reports its orbit. A
    // stop while the reference is being made leaves the report untouched.
    if (report) {
        report->orbitLength = reference->orbits.main.last();
        report->criticalLength = std::max<std::int64_t>(reference->orbits.critical.last(), 0);
        report->referenceBytes = reference->bytes();
        report->orbitSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The rows share ownership of the reference, and this function keeps its own pointer to the
    // rows so that it can read their tally after the drawing ends.
    const auto rows = std::make_shared<DeepRows<Real>>(setup, reference, range.first, range.last - range.first, kernel);
    // The bar's scale as every picture forms it: 100 / height in extended.
    const double q = static_cast<double>(100.0L / setup.view.height);
    const DrawOutcome outcome = drawRows(pool, rows, range.first, q, sink, stopRequest);
    if (report) {
        report->anySurvived = rows->anySurvived();
        report->tally = rows->tally();
    }
    return outcome;
}

} // namespace

const char *formName(DeltaForm form) { return form == DeltaForm::Double ? "double" : form == DeltaForm::Extended ? "extended" : "wide"; }

DeepArithmeticPlan arithmeticPlan(const DeepSetup &setup)
{
    DeepArithmeticPlan plan;
    plan.precision = setup.precision;
    plan.form = setup.form;
    plan.orbitValues = orbitValues(setup.view);
    plan.orbits = setup.view.kind == kJulia ? 2 : 1;
    // bilinearSteps takes the orbit's last index, hence the minus one. With 1001 values it gives
    // 499 + 249 + 124 + 62 + 31 + 15 + 7 + 3 + 1 = 991 steps for each orbit.
    plan.tableSteps = bilinearSteps(plan.orbitValues - 1) * plan.orbits;
    const std::size_t real = setup.form == DeltaForm::Double     ? sizeof(double)
                             : setup.form == DeltaForm::Extended ? sizeof(long double)
                                                                 : sizeof(WideReal);
    // A step: A and its radius, and B for the Mandelbrot sets.
    const std::size_t step = 3 * real;
    const std::size_t b = setup.view.kind == kJulia ? 0 : 2 * real;
    // For a Mandelbrot set in double with 1001 values: 1001 * 16 bytes of orbit plus 991 * (24 +
    // 16) of table, 55656 in all.
    plan.bytes = static_cast<std::size_t>(plan.orbitValues) * 2 * real * static_cast<std::size_t>(plan.orbits)
                 + static_cast<std::size_t>(plan.tableSteps) * (step + b);
    return plan;
}

DrawOutcome drawDeepPicture(RowPool &pool, const DeepSetup &setup, RowRange range, RowSink &sink,
                            const std::atomic<bool> *stopRequest, DeepReport *report, const DeepKernel *kernel,
                            DeepReferenceSource *source)
{
    const DeepKernel &chosen = kernel ? *kernel : deep_kernels::chosen();
    if (setup.form == DeltaForm::Double)
        return drawInForm<double>(pool, setup, range, sink, stopRequest, report, chosen, source);
    if (setup.form == DeltaForm::Extended)
        return drawInForm<long double>(pool, setup, range, sink, stopRequest, report, chosen, source);
    return drawInForm<WideReal>(pool, setup, range, sink, stopRequest, report, chosen, source);
}

// Returns a bound only when the whole view lies outside the present escape bound; otherwise there
// is nothing to raise and the result is empty.
std::optional<double> boundThatShowsView(const DeepSetup &setup)
{
    // The view's points lie in the rectangle of the centre plus or minus
    // (W - 1) s / 2 and (H - 1) s / 2; its least |p|^2, generously rounded
    // down, against the bound.
    const DeepView &v = setup.view;
    const double s = Arithmetic<double>::fromWide(setup.spacing);
    const double halfW = (v.width - 1) * s / 2;
    const double halfH = (v.height - 1) * s / 2;
    const double re = mpfr_get_d(setup.referenceRe->get(), MPFR_RNDN) + Arithmetic<double>::fromWide(setup.offset[0]);
    const double im = mpfr_get_d(setup.referenceIm->get(), MPFR_RNDN) + Arithmetic<double>::fromWide(setup.offset[1]);
    // The distance from 0 to an interval: centre 3 and half 1 give 2, while centre 0.5 and half 1
    // straddle 0 and give 0.
    const auto nearest = [](double centre, double half) {
        const double low = centre - half, high = centre + half;
        return low <= 0 && high >= 0 ? 0.0 : std::min(std::fabs(low), std::fabs(high));
    };
    const double x = nearest(re, halfW), y = nearest(im, halfH);
    const double least = (x * x + y * y) * (1 - 0x1p-40);
    if (!(least > v.location.escape))
        return std::nullopt;
    // The smallest power of two above the least |p|^2, and at least 1: a least of 5 gives 8, so
    // the view's nearest point falls inside the new bound.
    double bound = 1;
    while (bound <= least)
        bound *= 2;
    return bound;
}

} // namespace moravel::deep
