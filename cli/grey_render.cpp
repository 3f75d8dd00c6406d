/*
 * Sizes the caller's picture, then has drawPicture compute it on a row pool. Committed rows reach
 * the picture through the sink, which also carries the caller's wish to stop back to the driver.
 * How the drawing ended becomes the RenderOutcome.
 */
#include "cli/grey_render.h"

#include "engine/rows/render_driver.h"
#include "engine/rows/row_pool.h"

#include <algorithm>

namespace moravel::cli {

namespace {

// The rows go into the whole grey picture as the driver commits them.
class GreyPictureSink : public RowSink {
public:
    GreyPictureSink(GreyPicture &picture, const RowsDone &rowsDone) : m_picture(picture), m_rowsDone(rowsDone) {}

    void commitRow(std::int32_t row, const std::uint8_t *levels, std::int32_t written) override
    {
        // Levels past the first written ones keep the 0 that assign gave them.
        std::copy_n(levels, written, m_picture.row(row));
    }

    // Rows count from 0, so finishing row 0 reports 1 done.
    bool rowFinished(std::int32_t row, std::int32_t) override { return m_rowsDone(row + 1); }

private:
    GreyPicture &m_picture;
    const RowsDone &m_rowsDone;
};

} // namespace

RenderOutcome renderGreyPicture(const RenderOptions &options, GreyPicture &picture, const RowsDone &rowsDone)
{
    const PictureParams &p = options.picture;
    picture.width = p.width;
    picture.height = p.height;
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000, too large for a 32-bit int.
    picture.levels.assign(std::size_t(p.width) * std::size_t(p.height), 0);

    RowPool pool(options.threads.value_or(rowThreadsFromEnvironment()));
    GreyPictureSink sink(picture, rowsDone);
    const DrawOutcome drawn = drawPicture(pool, p, sink);
    switch (drawn.end) {
    case DrawOutcome::End::Fault:
        return {RenderOutcome::End::Fault, drawn.fault};
    case DrawOutcome::End::Stopped:
        return {RenderOutcome::End::Stopped, FpFault::None};
    case DrawOutcome::End::Completed:
    case DrawOutcome::End::UnknownKind: // the parser knows only the three kinds
        break;
    }
    return {};
}

} // namespace moravel::cli
