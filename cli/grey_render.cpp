#include "cli/grey_render.h"

#include "engine/render_core.h"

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

    const RowSpec spec{options.kind, options.iterations, options.re_c, options.im_c,
                       options.re_min, steps.dx, options.width};
    // y moves by one subtraction per row, as in the window, so every row
    // samples the same imaginary part there and here.
    double y = options.im_max;
    for (std::int32_t i = 0; i < options.height; ++i) {
        const RowOutcome row = renderRow(spec, y, picture.row(i));
        if (row.fault != FpFault::None)
            return faulted(row.fault);
        const StoredValue next = advanceRow(y, steps.dy);
        if (next.fault != FpFault::None)
            return faulted(next.fault);
        y = next.value;
        if (!rowsDone(i + 1))
            return {RenderOutcome::End::Stopped, FpFault::None};
    }
    return {};
}

} // namespace moravel::cli
