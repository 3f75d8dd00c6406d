#include "cli/streamed_render.h"

#include "deep/deep_picture.h"
#include "rows/row_painter.h"
#include "rows/render_driver.h"


namespace moravel::cli {

namespace {

class StreamingSink : public RowSink {
public:
    StreamingSink(const RenderPlan &plan, RowWriter &writer, const RowsDone &rowsDone)
        : m_width(plan.description.picture.width), m_firstRow(plan.rows.first), m_writer(writer),
          m_rowsDone(rowsDone), m_rows(plan.description.paint, m_width)
    {
    }

    void commitRow(std::int32_t, const std::uint8_t *levels, std::int32_t written) override
    {
        if (written < m_width)
            return; // the Count's fault: the run ends with it
        if (const std::uint8_t *bytes = m_rows.row(levels))
            m_writer.writeRow(bytes);
    }

    bool rowFinished(std::int32_t row, std::int32_t) override
    {
        m_rowsDone(row + 1 - m_firstRow);
        return true;
    }

    FpFault paintFault() const { return m_rows.paintFault(); }

private:
    std::int32_t m_width;
    std::int32_t m_firstRow;  // of the part, in the whole picture
    RowWriter &m_writer;
    const RowsDone &m_rowsDone;
    FileRows m_rows;
};

} // namespace

StreamOutcome streamPicture(const RenderPlan &plan, RowPool &pool, RowWriter &writer, const RowsDone &rowsDone,
                            const std::atomic<bool> *stopRequest, deep::DeepReport *deepReport)
{
    StreamingSink sink(plan, writer, rowsDone);
    const DrawOutcome drawn = plan.deep ? deep::drawDeepPicture(pool, *plan.deep, plan.rows, sink, stopRequest, deepReport)
                                        : drawPicture(pool, plan.description.picture, plan.rows, sink, stopRequest);
    switch (drawn.end) {
    case DrawOutcome::End::Fault:
        return {StreamOutcome::End::Fault, drawn.fault};
    case DrawOutcome::End::Stopped:
        return {StreamOutcome::End::Stopped, FpFault::None};
    case DrawOutcome::End::Completed:
    case DrawOutcome::End::UnknownKind: // the parser knows only the three kinds
        break;
    }
    if (const FpFault fault = sink.paintFault(); fault != FpFault::None)
        return {StreamOutcome::End::Fault, fault};
    return {};
}

} // namespace moravel::cli
