#pragma once

// The rows of a picture in the ordinary arithmetic: each row at its imaginary
// part y, computed by the fast row routine with exactly the plain loop's
// results.

#include "rows/fast_row.h"
#include "rows/row_source.h"

#include <vector>

namespace moravel {

class OrdinaryRows : public RowSource {
public:
    // The rows at ys[0 .. ys.size()), each with the row parameters (a known kind).
    OrdinaryRows(const RowParams &params, std::vector<double> ys);

    std::int32_t width() const override;
    std::int32_t rows() const override;
    bool computeRow(std::int32_t i, const RowCells &cells, RowOutcome &outcome, const RowStops &stops,
                    RowScratch &scratch) const override;
    // Rows of a few thousand points together: the kernel then finishes the
    // last orbits of a row while the next row's fill its other lanes.
    std::int32_t rowsAtOnce() const override;
    std::int32_t computeRows(std::int32_t first, std::span<const RowCells> cells, std::span<RowOutcome> outcomes,
                             const RowStops &stops, RowScratch &scratch) const override;

private:
    FastRowPlan m_plan;
    std::vector<double> m_ys;
};

} // namespace moravel
