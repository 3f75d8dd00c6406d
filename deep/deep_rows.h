#pragma once

// The rows of a deep picture as a row source for the one render driver:
// each pixel's delta from the reference point, followed by the chosen deep
// kernel, its count made a grey level as in every picture.

#include "deep/deep_kernels.h"
#include "deep/deep_setup.h"
#include "rows/row_source.h"

#include <atomic>
#include <memory>
#include <vector>

namespace moravel::deep {

template <typename Real> class DeepRows : public RowSource {
public:
    // Rows firstRow .. firstRow + rows - 1 of the picture.
    DeepRows(const DeepSetup &setup, std::shared_ptr<const DeepReference<Real>> reference, std::int32_t firstRow,
             std::int32_t rows, const DeepKernel &kernel);

    std::int32_t width() const override { return m_width; }
    std::int32_t rows() const override { return m_rows; }
    bool computeRow(std::int32_t i, const RowCells &cells, RowOutcome &outcome, const RowStops &stops,
                    RowScratch &scratch) const override;

    // Whether any pixel of the rows computed so far stayed inside for a step.
    bool anySurvived() const { return m_anySurvived.load(std::memory_order_relaxed); }
    // What the kernels did in the rows computed so far.
    DeepTally tally() const;

private:
    std::int32_t m_kind;
    std::int32_t m_iterations;
    std::int32_t m_width;
    std::int32_t m_height;
    std::int32_t m_firstRow;
    std::int32_t m_rows;
    bool m_bilinear;
    WideReal m_spacing;  // the deltas are rounded to 53 bits in every form
    Real m_offsetIm;
    std::vector<Real> m_columnRe;  // o_re + column delta, for every column
    std::vector<std::uint8_t> m_greyByCount;
    std::shared_ptr<const DeepReference<Real>> m_reference;
    const DeepKernel &m_kernel;
    mutable std::atomic<bool> m_anySurvived{false};
    mutable std::atomic<std::int64_t> m_steps{0};
    mutable std::atomic<std::int64_t> m_bilinearSteps{0};
    mutable std::atomic<std::int64_t> m_iterationsDone{0};
};

} // namespace moravel::deep
