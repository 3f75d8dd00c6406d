#pragma once

// A faster way to compute a row, with exactly the results of renderRow.
//
// The plain loop follows one orbit at a time, and every step waits for the
// previous one: multiply, store to a double, reload, multiply... Here a row
// kernel (row_kernels.h) keeps many orbits of the row in flight at once, so
// the unit works on one while the others wait. Every orbit still performs
// the same operations in the same order as the plain loop; only the schedule
// differs. A fault leaves a value that is not finite, so only the orbits and
// advances that end with one are checked again, one point at a time; the
// first fault ends the row where the plain loop would, without a second pass.

#include "core/render_core.h"
#include "rows/row_kernels.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace moravel {

// What the fast rows of one run share, computed once: the parameters, the x
// of every column (the same in every row) with the faults of forming them,
// and, when the iteration count allows it, the grey level of every escape
// count.
class FastRowPlan {
public:
    // With the kernel chosen for this CPU unless one is given.
    explicit FastRowPlan(const RowParams &params, const RowKernel *kernel = nullptr);

    const RowParams &params() const { return m_params; }
    const RowKernel &kernel() const { return *m_kernel; }
    // The grey levels by escape count, or empty when they are formed per pixel.
    const std::vector<std::uint8_t> &greyByCount() const { return m_greyByCount; }
    // x of columns 0 .. width - 1 as the plain loop forms them, x += dx after
    // every column, and the x after the last one; the fault flags those
    // advances raise.
    const std::vector<double> &columns() const { return m_columns; }
    unsigned columnFlags() const { return m_columnFlags; }

private:
    RowParams m_params;
    const RowKernel *m_kernel;
    std::vector<std::uint8_t> m_greyByCount;
    std::vector<double> m_columns;
    unsigned m_columnFlags = 0;
};

// What a row hands its kernel and gets back. A thread that computes many
// rows keeps one, so that rows do not allocate. (Not thread_local: a thread's
// destructor registration can fail for lack of memory, and glibc aborts then.)
struct FastRowScratch {
    std::vector<double> zr, zi;
    std::vector<std::int32_t> counts;
    std::vector<double> xs, ys;  // each point's x and y, for rows computed together

    void resize(std::size_t points)
    {
        zr.resize(points);
        zi.resize(points);
        counts.resize(points);
    }
};

// Where a row's escape counts and the squared moduli of its final z go, for
// consumers that keep them; null for those that want only grey levels.
struct RowCountCells {
    std::int32_t *counts = nullptr;
    float *finalModulus = nullptr;
};

// Grey levels of the row at imaginary part y into out[0, width), with the
// outcome that renderRow gives. When stop or stopRequest is raised meanwhile
// (they are read every few thousand steps) the row is left unfinished and
// false returned. stopRequest is a request from outside the run (a signal).
// Without a scratch the row allocates its own. With count cells, the written
// pixels' escape counts and (float)(zr^2 + zi^2) of their final z go there
// too, the sum formed in extended as the escape test forms it.
bool renderRowFast(const FastRowPlan &plan, double y, std::uint8_t *out, RowOutcome &outcome,
                   const std::atomic<bool> *stop = nullptr, const std::atomic<bool> *stopRequest = nullptr,
                   FastRowScratch *scratch = nullptr, const RowCountCells &countCells = {});

// Where one of several rows computed together goes: its grey levels, and
// its count cells when they are kept.
struct FastRowTarget {
    std::uint8_t *grey = nullptr;
    RowCountCells countCells;
};

// The rows at ys[k] into targets[k], each with outcomes[k], exactly as
// renderRowFast gives each one: their points go to the kernel as one job,
// so that its lanes stay full from one row into the next instead of
// finishing each row's last orbits almost alone. A job that raises a fault
// flag says nothing of which row raised it, so then each row is computed
// again on its own. False when stopped (no row is then finished).
bool renderRowsFast(const FastRowPlan &plan, std::span<const double> ys, std::span<const FastRowTarget> targets,
                    std::span<RowOutcome> outcomes, const std::atomic<bool> *stop,
                    const std::atomic<bool> *stopRequest, FastRowScratch &scratch);

} // namespace moravel
