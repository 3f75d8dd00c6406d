#pragma once

// A deep picture through the one render driver: the set-up, the reference
// orbits and their bilinear steps, then the rows from the deep kernels,
// committed in order like every picture's.

#include "deep/deep_kernels.h"
#include "deep/deep_setup.h"
#include "rows/render_driver.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace moravel::deep {

// The plan of a deep picture's arithmetic, as --check prints it.
struct DeepArithmeticPlan {
    mpfr_prec_t precision = 0;
    DeltaForm form = DeltaForm::Double;
    std::int64_t orbitValues = 0;      // the most values each reference orbit may hold (N + 1)
    int orbits = 1;                    // 2 for the Julia set
    std::int64_t tableSteps = 0;       // the most bilinear steps of their tables
    std::size_t bytes = 0;             // the most memory of orbits and tables
};
DeepArithmeticPlan arithmeticPlan(const DeepSetup &setup);

const char *formName(DeltaForm form);  // "double", "wide"

// What a drawn picture's arithmetic did.
struct DeepReport {
    std::int64_t orbitLength = 0;      // the main orbit's last index M
    std::int64_t criticalLength = 0;   // the Julia set's critical orbit's
    std::size_t referenceBytes = 0;
    double orbitSeconds = 0;           // computing the orbits and tables
    bool anySurvived = false;          // some pixel stayed inside for a step
    DeepTally tally;
};

// Where a picture's reference comes from when it is kept beyond the
// picture: the tile server shares the orbits of one reference point among
// many tiles. Each gives what buildReference would build for the set-up, in
// the set-up's form, or null when stopped meanwhile. Called under the
// arithmetic's modes (core/x87_control.h), on the drawing thread.
class DeepReferenceSource {
public:
    virtual ~DeepReferenceSource() = default;
    virtual std::shared_ptr<const DeepReference<double>> doubleReference(const DeepSetup &setup,
                                                                         const std::atomic<bool> *stopRequest) = 0;
    virtual std::shared_ptr<const DeepReference<long double>>
    extendedReference(const DeepSetup &setup, const std::atomic<bool> *stopRequest) = 0;
    virtual std::shared_ptr<const DeepReference<WideReal>> wideReference(const DeepSetup &setup,
                                                                         const std::atomic<bool> *stopRequest) = 0;
};

// Draws rows `range` of the set-up's picture into the sink, like
// drawPicture. With a kernel given, that one instead of the chosen one;
// with a source, the reference from it instead of one built here.
DrawOutcome drawDeepPicture(RowPool &pool, const DeepSetup &setup, RowRange range, RowSink &sink,
                            const std::atomic<bool> *stopRequest = nullptr, DeepReport *report = nullptr,
                            const DeepKernel *kernel = nullptr, DeepReferenceSource *source = nullptr);

// When every pixel of the view escapes at the first step under its bound
// (every point of a Mandelbrot view, every start of a Julia view, lies at
// |p|^2 >= escape), a power of two above the least |p|^2 of the view's
// points, which shows it; none otherwise.
std::optional<double> boundThatShowsView(const DeepSetup &setup);

} // namespace moravel::deep
