#pragma once

// The kernel checker's common ground: a batch of points of one row, what an
// entry of the kernel table gives for it, and the comparison of a kernel
// with the plain loop's entry: every point's escape count and final z, bit
// for bit, and the x87 fault flags. Assembly rounds are called through the
// checked call (checked_call.h), and what it finds fails the comparison.

#include "rows/row_kernels.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace moravel::test {

// Points of one row: z0 = (x, y), c = (cr, ci) for Julia; z0 = 0, c = (x, y)
// for the Mandelbrot kinds. With ys, the points of several rows in one job:
// point j lies at ys[j] instead of y.
struct Batch {
    std::int32_t kind = kMandelbrot2;
    std::int32_t iterations = 1;
    double y = 0;
    double cr = 0;
    double ci = 0;
    std::vector<double> x;
    std::vector<double> ys;  // empty, or one for each x

    double yOf(std::size_t j) const { return ys.empty() ? y : ys[j]; }
};

std::string describe(const Batch &b, std::size_t j);

// What an entry gives for a batch.
struct Outcome {
    bool finished = false;
    std::vector<std::int32_t> counts;
    std::vector<double> zr, zi;
    unsigned flags = 0;  // the x87 fault flags
};

Outcome runOn(const RowKernel &kernel, const Batch &b, const std::atomic<bool> *stop = nullptr);

// Bit for bit, except that any NaN is the same as any other: which one
// comes out is no result (a row that makes one faults and is computed again
// by the plain loop), and the compiled plain loop quiets a signalling NaN
// or not as its registers fall.
bool sameBits(double a, double b);

// The kernel against the plain loop's entry on every batch, or against the
// given outcomes (one per batch) where the plain loop would take too long;
// reports the first few differences of each batch. A kernel stopped by
// `stop` fails.
void expectSame(const RowKernel &kernel, const std::vector<Batch> &batches);
void expectSame(const RowKernel &kernel, const std::vector<Batch> &batches, const std::vector<Outcome> &expected,
                const std::atomic<bool> *stop = nullptr);

// Rows of one kind, count and c as one job of several rows: their points one
// row after the other, each with its row's y.
Batch joinRows(const std::vector<Batch> &rows);

// Where the row's x values come from in a picture: x advancing by dx.
std::vector<double> xChain(double x, double dx, int width);

// Every kernel of the table: those that skip repeated states and those
// that take every step.
std::vector<const RowKernel *> everyKernel();

} // namespace moravel::test
