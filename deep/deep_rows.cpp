/*
 * Turns rows of a deep picture into escape counts and grey levels. The constructor works out what
 * all rows share, the column deltas and a grey table; each row then fills scratch buffers with its
 * pixels' deltas, runs the kernel over them as one job and converts the counts. Rows change only
 * atomic members of the object, so they can run concurrently, each with its own scratch.
 */
#include "deep/deep_rows.h"

#include "core/x87_control.h"

namespace moravel::deep {

namespace {

// Escape counts up to this many get a table of grey levels.
constexpr std::int32_t kGreyTableLimit = 1 << 16;

template <typename Real> struct DeepScratch : ScratchRoom {
    std::vector<Real> deltaRe, deltaIm;
    std::vector<std::int32_t> counts;
    std::vector<float> moduli;
};

template <typename Real> Real inForm(const WideReal &value) { return Arithmetic<Real>::fromWide(value); }

} // namespace

// The kernel is held by reference and must outlive this object; the orbits are kept alive by
// shared ownership.
template <typename Real>
DeepRows<Real>::DeepRows(const DeepSetup &setup, std::shared_ptr<const DeepReference<Real>> reference,
                         std::int32_t firstRow, std::int32_t rows, const DeepKernel &kernel)
    : m_kind(setup.view.kind), m_iterations(setup.view.iterations), m_width(setup.view.width),
      m_height(setup.view.height), m_firstRow(firstRow), m_rows(rows), m_bilinear(setup.view.location.bilinear),
      m_spacing(setup.spacing), m_offsetIm(inForm<Real>(setup.offset[1])),
      m_reference(std::move(reference)), m_kernel(kernel)
{
    using A = Arithmetic<Real>;
    const Real offsetRe = inForm<Real>(setup.offset[0]);
    m_columnRe.reserve(static_cast<std::size_t>(m_width));
    // Adds the centre's offset to each column's distance from the centre: a width of 4 gives -1.5,
    // -0.5, 0.5 and 1.5 spacings.
    for (std::int32_t i = 0; i < m_width; ++i)
        m_columnRe.push_back(A::add(offsetRe, inForm<Real>(columnDelta(i, m_width, m_spacing))));
    // Counts run from 0 to N, hence N + 1 entries. Outside this range the table stays empty, which
    // sends computeRow to greyLevel for each pixel.
    if (m_iterations >= 1 && m_iterations <= kGreyTableLimit) {
        const x87::ArithmeticModeScope modes;
        m_greyByCount.resize(static_cast<std::size_t>(m_iterations) + 1);
        for (std::int32_t n = 0; n <= m_iterations; ++n)
            m_greyByCount[static_cast<std::size_t>(n)] = greyLevel(n, m_iterations).g;
    }
}

template <typename Real>
bool DeepRows<Real>::computeRow(std::int32_t i, const RowCells &cells, RowOutcome &outcome, const RowStops &stops,
                                RowScratch &scratch) const
{
    using A = Arithmetic<Real>;
    const x87::ArithmeticModeScope modes;
    DeepScratch<Real> &room = scratch.room<DeepScratch<Real>>();
    const auto width = static_cast<std::size_t>(m_width);
    room.deltaRe.assign(m_columnRe.begin(), m_columnRe.end());
    // One imaginary part serves the whole row. Adding the first row makes i a row of the full
    // picture: with height 4, row 0 lies 1.5 spacings above the centre.
    room.deltaIm.assign(width, A::add(m_offsetIm, inForm<Real>(rowDelta(m_firstRow + i, m_height, m_spacing))));
    room.counts.resize(width);
    room.moduli.resize(width);

    DeepTally tally;
    DeepJob<Real> job;
    job.kind = m_kind;
    job.iterations = m_iterations;
    job.reference = m_reference.get();
    job.bilinear = m_bilinear;
    // Pointers are taken only after the buffers have their final size, as resizing could move
    // them.
    job.deltaRe = room.deltaRe.data();
    job.deltaIm = room.deltaIm.data();
    job.count = m_width;
    job.counts = room.counts.data();
    job.moduli = room.moduli.data();
    job.stops = stops;
    job.tally = &tally;
    // Leaves before the cells, the outcome and the totals are touched.
    if (!runKernel(m_kernel, job))
        return false;
    m_steps.fetch_add(tally.steps, std::memory_order_relaxed);
    m_bilinearSteps.fetch_add(tally.bilinearSteps, std::memory_order_relaxed);
    m_iterationsDone.fetch_add(tally.iterations, std::memory_order_relaxed);

    outcome = {m_width, FpFault::None};
    bool survived = false;
    for (std::int32_t j = 0; j < m_width; ++j) {
        const std::int32_t n = room.counts[static_cast<std::size_t>(j)];
        survived = survived || n > 0;
        // The lookup is unchecked: the kernel's counts must lie in 0..N.
        if (!m_greyByCount.empty()) {
            cells.grey[j] = m_greyByCount[static_cast<std::size_t>(n)];
        } else {
            // N above the table, or N < 1: 0 iterations fault at the first pixel.
            const GreyResult g = greyLevel(n, m_iterations);
            if (g.fault != FpFault::None) {
                // A fault at pixel j leaves j valid cells, and the copies below stop there too.
                outcome = {j, g.fault};
                break;
            }
            cells.grey[j] = g.g;
        }
    }
    if (cells.counts) {
        std::copy(room.counts.begin(), room.counts.begin() + outcome.written, cells.counts);
        std::copy(room.moduli.begin(), room.moduli.begin() + outcome.written, cells.finalModulus);
    }
    // Only ever set, so a row without survivors can't clear another's result.
    if (survived)
        m_anySurvived.store(true, std::memory_order_relaxed);
    return true;
}

// The three loads are separate; while rows are still running they may not belong to the same
// moment.
template <typename Real> DeepTally DeepRows<Real>::tally() const
{
    return {m_steps.load(std::memory_order_relaxed), m_bilinearSteps.load(std::memory_order_relaxed),
            m_iterationsDone.load(std::memory_order_relaxed)};
}

template class DeepRows<double>;
template class DeepRows<long double>;
template class DeepRows<WideReal>;

} // namespace moravel::deep
