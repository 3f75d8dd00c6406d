#include "rows/ordinary_rows.h"

#include "core/x87_control.h"

#include <algorithm>
#include <cassert>

namespace moravel {

namespace {

// The plan forms the grey levels by count and the columns' x: in the run's modes.
FastRowPlan planInRunModes(const RowParams &params)
{
    assert(isKnownKind(params.kind));
    const x87::ArithmeticModeScope modes;
    return FastRowPlan(params);
}

} // namespace

OrdinaryRows::OrdinaryRows(const RowParams &params, std::vector<double> ys)
    : m_plan(planInRunModes(params)), m_ys(std::move(ys))
{
}

std::int32_t OrdinaryRows::width() const { return std::max(m_plan.params().width, 0); }

std::int32_t OrdinaryRows::rows() const { return static_cast<std::int32_t>(m_ys.size()); }

bool OrdinaryRows::computeRow(std::int32_t i, const RowCells &cells, RowOutcome &outcome, const RowStops &stops,
                              RowScratch &scratch) const
{
    // On whichever thread computes the row: a worker or the consumer.
    const x87::ArithmeticModeScope modes;
    return renderRowFast(m_plan, m_ys[static_cast<std::size_t>(i)], cells.grey, outcome, stops.run, stops.request,
                         &scratch.fast, {cells.counts, cells.finalModulus});
}

} // namespace moravel
