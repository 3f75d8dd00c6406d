/*
 * Turns a picture's bounds into step sizes and row heights, then hands the rows of a range to a
 * pool run and passes them to the sink in picture order. drawPicture does the setup and settles
 * the endings that come before any row; drawRows then waits for each row in turn. A fault found
 * while computing the heights travels along and is reported only after the last row before it is
 * committed.
 */
#include "rows/render_driver.h"

#include "core/x87_control.h"
#include "rows/ordinary_rows.h"

#include <algorithm>
#include <cassert>

namespace moravel {

RowPositions rowPositions(double im_max, double dy, std::int32_t count)
{
    RowPositions positions;
    // A negative count would become a huge size in the cast, so it is clamped to 0.
    positions.ys.reserve(static_cast<std::size_t>(std::max(count, 0)));
    double y = im_max;
    for (std::int32_t i = 0; i < count; ++i) {
        positions.ys.push_back(y);
        const StoredValue next = advanceRow(y, dy);
        // The row before the failing advance is already stored: a fault at i = 4 leaves five
        // heights, rows 0 to 4.
        if (next.fault != FpFault::None) {
            positions.faultAfterLast = next.fault;
            break;
        }
        y = next.value;
    }
    return positions;
}

DrawOutcome drawPicture(RowPool &pool, const PictureParams &picture, RowSink &sink)
{
    return drawPicture(pool, picture, allRows(picture), sink);
}

DrawOutcome drawPicture(RowPool &pool, const PictureParams &p, RowRange range, RowSink &sink,
                        const std::atomic<bool> *stopRequest)
{
    assert(0 <= range.first && range.first <= range.last && range.last <= std::max(p.height, 0));
    // The consumer computes the steps, the row positions and rows of its own.
    const x87::ArithmeticModeScope modes;
    const RunSteps steps = computeRunSteps(p.re_min, p.re_max, p.im_min, p.im_max, p.width, p.height);
    // Tested before the kind, so a picture with both problems ends as Fault.
    if (steps.fault != FpFault::None)
        return {DrawOutcome::End::Fault, steps.fault};
    if (!isKnownKind(p.kind))
        return {DrawOutcome::End::UnknownKind, FpFault::None};

    RowPositions positions = rowPositions(p.im_max, steps.dy, range.last);
    const auto reached = static_cast<std::int32_t>(positions.ys.size());
    // An advance above the range faulted: the whole picture ends before these rows.
    if (reached <= range.first && positions.faultAfterLast != FpFault::None)
        return {DrawOutcome::End::Fault, positions.faultAfterLast};
    // For range [3, 7) with a fault after row 4, five heights were reached; dropping three leaves
    // rows 3 and 4, and the fault follows row 4.
    positions.ys.erase(positions.ys.begin(), positions.ys.begin() + std::min(range.first, reached));

    const RowParams params{p.kind, p.iterations, p.re_c, p.im_c, p.re_min, steps.dx, p.width};
    // The advance of y after the last row, when it is the one that faults.
    return drawRows(pool, std::make_shared<OrdinaryRows>(params, std::move(positions.ys)), range.first, steps.q,
                    sink, stopRequest, positions.faultAfterLast);
}

DrawOutcome drawRows(RowPool &pool, std::shared_ptr<const RowSource> source, std::int32_t firstRow, double q,
                     RowSink &sink, const std::atomic<bool> *stopRequest, FpFault faultAfterLast)
{
    const x87::ArithmeticModeScope modes;
    const bool keepCounts = sink.keepsCounts();
    // The run is abandoned on every way out, so workers never outlive the picture.
    RowRun run(pool, std::move(source), keepCounts, stopRequest);
    for (std::int32_t i = 0; i < run.rows(); ++i) {
        const std::int32_t row = firstRow + i;
        const RowRun::Row computed = run.waitRow(i);
        // Checked before either commit, so the sink never receives an incomplete row from a stop.
        if (computed.stopped)
            return {DrawOutcome::End::Stopped, FpFault::None};
        if (keepCounts)
            sink.commitCounts(row, computed.counts, computed.finalModulus, computed.outcome.written);
        sink.commitRow(row, computed.grey, computed.outcome.written);
        if (computed.outcome.fault != FpFault::None)
            return {DrawOutcome::End::Fault, computed.outcome.fault};
        // A fault within the row itself has already returned, so it takes precedence. With no rows
        // this is never reached, hence drawPicture's own early return.
        if (i + 1 == run.rows() && faultAfterLast != FpFault::None)
            return {DrawOutcome::End::Fault, faultAfterLast};
        if (!sink.rowFinished(row, barPosition(row, q)))
            return {DrawOutcome::End::Stopped, FpFault::None};
    }
    return {};
}

} // namespace moravel
