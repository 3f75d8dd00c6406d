#include "cli/grey_render.h"

#include "engine/render_core.h"
#include "engine/row_pool.h"

#include <algorithm>

namespace moravel::cli {

namespace {

RenderOutcome faulted(FpFault fault) { return {RenderOutcome::End::Fault, fault}; }

} // namespace

RenderOutcome renderGreyPicture(const RenderOptions &options, GreyPicture &picture, const RowsDone &rowsDone)
{
    picture.width = options.width;
    picture.height = options.height;
    picture.levels.assign(std::size_t(options.width) * std::size_t(options.height), 0);

    const RunSteps steps = computeRunSteps(options.re_min, options.re_max, options.im_min, options.im_max,
                                           options.width, options.height);
    if (steps.fault != FpFault::None)
        return faulted(steps.fault);

    const RowParams params{options.kind, options.iterations, options.re_c, options.im_c,
                       options.re_min, steps.dx, options.width};
    // The rows' imaginary parts come from the same chain of subtractions as
    // in the window; the pool computes the rows ahead on its workers and
    // hands them over in order, each exactly as renderRow gives it. When an
    // advance of y faults, the rows end before it and the fault follows the last.
    RowPositions positions = rowPositions(options.im_max, steps.dy, options.height);
    RowPool pool(options.threads.value_or(rowThreadsFromEnvironment()));
    RowRun run(pool, params, std::move(positions.ys));
    for (std::int32_t i = 0; i < run.rows(); ++i) {
        const RowRun::Row row = run.waitRow(i);
        std::copy_n(row.grey, row.outcome.written, picture.row(i));
        if (row.outcome.fault != FpFault::None)
            return faulted(row.outcome.fault);
        if (i + 1 == run.rows() && positions.faultAfterLast != FpFault::None)
            return faulted(positions.faultAfterLast);
        if (!rowsDone(i + 1))
            return {RenderOutcome::End::Stopped, FpFault::None}; // the run stops its workers as it goes
    }
    return {};
}

} // namespace moravel::cli
