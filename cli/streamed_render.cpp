#include "cli/streamed_render.h"

#include "deep/deep_picture.h"
#include "rows/row_painter.h"
#include "rows/render_driver.h"

#include <vector>

namespace moravel::cli {

namespace {

class StreamingSink : public RowSink {
public:
    StreamingSink(const RenderPlan &plan, RowWriter &writer, const RowsDone &rowsDone)
        : m_width(plan.description.picture.width), m_firstRow(plan.rows.first), m_writer(writer),
          m_rowsDone(rowsDone), m_counts(plan.job.info.layout == PixelLayout::Counts),
          // A file of counts is not painted: the paint is only among its pairs.
          m_rows(m_counts ? std::nullopt : plan.description.paint, m_width)
    {
        if (m_counts)
            m_countRow.resize(CountRow::bytes(m_width));
    }

    bool keepsCounts() const override { return m_counts; }

    void commitCounts(std::int32_t, const std::int32_t *counts, const float *finalModulus,
                      std::int32_t written) override
    {
        if (written < m_width)
            return; // the Count's fault: the run ends with it
        // Counts are never negative: the same bits as unsigned.
        CountRow::pack(reinterpret_cast<const std::uint32_t *>(counts), finalModulus, m_width, m_countRow.data());
    }

    void commitRow(std::int32_t, const std::uint8_t *levels, std::int32_t written) override
    {
        if (written < m_width)
            return; // the Count's fault: the run ends with it
        if (m_counts)
            m_writer.writeRow(m_countRow.data());
        else if (const std::uint8_t *bytes = m_rows.row(levels))
            m_writer.writeRow(bytes);
    }

    bool rowFinished(std::int32_t row, std::int32_t) override
    {
        // Turns a row of the whole picture into a count for this file: with a first row of 200,
        // row 200 reports 1.
        m_rowsDone(row + 1 - m_firstRow);
        return true;
    }

    FpFault paintFault() const { return m_rows.paintFault(); }

private:
    std::int32_t m_width;
    std::int32_t m_firstRow;  // of the part, in the whole picture
    RowWriter &m_writer;
    const RowsDone &m_rowsDone;
    bool m_counts;                       // the file holds the escape counts (CountRow), not grey levels
    std::vector<std::uint8_t> m_countRow;  // the counts of the row being committed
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
