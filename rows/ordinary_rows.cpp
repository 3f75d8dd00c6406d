#include "rows/ordinary_rows.h"

#include "core/x87_control.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace moravel {

namespace {

// The points of the rows a kernel job takes at once: enough that each row's
// last long orbits share the lanes with the next row's first ones (a row's
// last four orbits alone step far slower than sixteen lanes), few enough
// that a picture has many jobs for its threads.
constexpr std::int32_t kPointsAtOnce = 8192;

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

std::int32_t OrdinaryRows::rowsAtOnce() const
{
    const std::int32_t w = std::max(width(), 1);
    return std::clamp((kPointsAtOnce + w - 1) / w, 1, kMostRowsAtOnce);
}

bool OrdinaryRows::computeRow(std::int32_t i, const RowCells &cells, RowOutcome &outcome, const RowStops &stops,
                              RowScratch &scratch) const
{
    // On whichever thread computes the row: a worker or the consumer.
    const x87::ArithmeticModeScope modes;
    return renderRowFast(m_plan, m_ys[static_cast<std::size_t>(i)], cells.grey, outcome, stops.run, stops.request,
                         &scratch.fast, {cells.counts, cells.finalModulus});
}

std::int32_t OrdinaryRows::computeRows(std::int32_t first, std::span<const RowCells> cells,
                                       std::span<RowOutcome> outcomes, const RowStops &stops,
                                       RowScratch &scratch) const
{
    assert(cells.size() <= static_cast<std::size_t>(kMostRowsAtOnce) && outcomes.size() == cells.size());
    std::array<FastRowTarget, kMostRowsAtOnce> targets;
    for (std::size_t k = 0; k < cells.size(); ++k)
        targets[k] = {cells[k].grey, {cells[k].counts, cells[k].finalModulus}};
    const x87::ArithmeticModeScope modes;
    const std::span<const double> ys(m_ys.data() + first, cells.size());
    const bool finished = renderRowsFast(m_plan, ys, {targets.data(), cells.size()}, outcomes, stops.run,
                                         stops.request, scratch.fast);
    return finished ? static_cast<std::int32_t>(cells.size()) : 0;
}

} // namespace moravel
