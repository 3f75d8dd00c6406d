#pragma once

// The one row loop of a picture, shared by every consumer of rows: the Count
// job, moravel-render, the tests and the benchmarks. It owns the order of
// events that makes a picture exact and its faults the first ones:
//
//   1. the step sizes dx, dy and the progress scale q (a fault ends it here);
//   2. a kind that is not a fractal draws nothing;
//   3. the rows' imaginary parts, from the top, one subtraction after another;
//   4. row by row from the top, computed ahead on the row pool and committed
//      in order: the row (up to its first fault, which ends the picture), then
//      the fault of the advance of y after it, if that is the one that faults,
//      then the consumer's say on going on.
//
// Consumers are sinks: they put committed rows where they belong (a bitmap,
// a file) and say after each row whether to go on.
//
// Pictures of other arithmetics (layers above this one) bring a row source
// of their own and go through the same ordered loop, drawRows.

#include "core/render_core.h"
#include "rows/row_pool.h"
#include "rows/row_source.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace moravel {

// Everything that decides a grey picture: the arguments of a Count.
struct PictureParams {
    std::int32_t kind = kJulia;
    double re_min = -1.4;
    double re_max = 1.4;
    double im_min = -1.4;
    double im_max = 1.4;
    double re_c = 0.104945;
    double im_c = 0.788569;
    std::int32_t iterations = 100;
    std::int32_t width = 380;
    std::int32_t height = 380;
};

// The rows [first, last) of a picture; a part of it, or all of it.
struct RowRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
};
inline RowRange allRows(const PictureParams &picture) { return {0, picture.height}; }

class RowSink {
public:
    virtual ~RowSink() = default;

    // Row `row` of the picture, counted from its top: levels[0, written) are
    // its grey levels. A row that faults has fewer than `width` written: the
    // pixels before the failing one.
    virtual void commitRow(std::int32_t row, const std::uint8_t *levels, std::int32_t written) = 0;

    // Whether the sink keeps escape counts: then commitCounts comes before
    // each commitRow, with the same row's counts and the squared moduli of
    // its pixels' final z (row_source.h), the first `written` of them valid.
    virtual bool keepsCounts() const { return false; }
    virtual void commitCounts(std::int32_t /*row*/, const std::int32_t * /*counts*/, const float * /*finalModulus*/,
                              std::int32_t /*written*/)
    {
    }

    // After a row was committed without a fault: `bar` is the progress bar's
    // position trunc(row * q). Returning false stops the picture.
    virtual bool rowFinished(std::int32_t row, std::int32_t bar) = 0;
};

struct DrawOutcome {
    enum class End { Completed, Fault, Stopped, UnknownKind };
    End end = End::Completed;
    FpFault fault = FpFault::None;  // for Fault: the first event of the picture's order
};

// Draws the rows of `range` of the picture into the sink, in order. The row
// positions always start at the top of the whole picture, so a part holds
// exactly the rows, and meets exactly the faults, that the whole picture has
// there. Runs may nest: a sink may draw another picture from rowFinished.
//
// stopRequest, when given, is a stop asked for from outside the sink (a
// signal handler may raise it): rows in progress stop within a few thousand
// steps and the picture ends Stopped, without committing another row.
DrawOutcome drawPicture(RowPool &pool, const PictureParams &picture, RowSink &sink);
DrawOutcome drawPicture(RowPool &pool, const PictureParams &picture, RowRange range, RowSink &sink,
                        const std::atomic<bool> *stopRequest = nullptr);

// The ordered loop itself, for the rows of any source: source row i is row
// firstRow + i of the picture. Each row is committed (its counts first when
// the sink keeps them) and ends the picture at its fault; faultAfterLast,
// when given, is raised after the last row; then the sink is asked to go on,
// with the bar at trunc(row * q).
DrawOutcome drawRows(RowPool &pool, std::shared_ptr<const RowSource> source, std::int32_t firstRow, double q,
                     RowSink &sink, const std::atomic<bool> *stopRequest = nullptr,
                     FpFault faultAfterLast = FpFault::None);

// The imaginary parts of rows 0 .. count - 1, y_0 = im_max, y_(i+1) = y_i - dy
// (advanceRow), with the advance after the last one done too. When an
// advance faults, the rows stop at the one before it and faultAfterLast
// tells the fault, to be raised after that row.
struct RowPositions {
    std::vector<double> ys;
    FpFault faultAfterLast = FpFault::None;
};
RowPositions rowPositions(double im_max, double dy, std::int32_t count);

} // namespace moravel
