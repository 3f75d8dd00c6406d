#pragma once

// Where the rows of a picture come from. The row pool computes rows of any
// source on its threads and hands them to one consumer in order; the render
// driver commits them. The ordinary arithmetic is one source (ordinary_rows.h);
// other arithmetics, in layers above this one, bring their own.
//
// A row is the grey level of every pixel and, when its consumer keeps them,
// the pixel's escape count and the squared modulus of the z it ended at (the
// z that failed the escape test, or the last one), rounded once to a float.

#include "core/render_core.h"
#include "rows/fast_row.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace moravel {

// Where one row goes: width levels, and width counts and moduli unless null.
struct RowCells {
    std::uint8_t *grey = nullptr;
    std::int32_t *counts = nullptr;
    float *finalModulus = nullptr;
};

// What may stop a row in progress: the run being abandoned, and a stop asked
// for from outside the run (a signal handler raises it). Sources read them
// every few thousand steps.
struct RowStops {
    const std::atomic<bool> *run = nullptr;
    const std::atomic<bool> *request = nullptr;

    bool raised() const
    {
        return (run && run->load(std::memory_order_relaxed)) || (request && request->load(std::memory_order_relaxed));
    }
};

// Room a source of another arithmetic keeps on one thread from row to row.
class ScratchRoom {
public:
    virtual ~ScratchRoom() = default;
};

// What one thread keeps between the rows it computes, so that rows do not
// allocate: the ordinary rows' buffers, and a room of another source's own.
class RowScratch {
public:
    FastRowScratch fast;

    template <typename Room>
    Room &room()
    {
        if (auto *mine = dynamic_cast<Room *>(m_room.get()))
            return *mine;
        m_room = std::make_unique<Room>();
        return static_cast<Room &>(*m_room);
    }

private:
    std::unique_ptr<ScratchRoom> m_room;
};

// The most rows a source computes at once (RowSource::rowsAtOnce).
constexpr std::int32_t kMostRowsAtOnce = 16;

class RowSource {
public:
    virtual ~RowSource() = default;

    virtual std::int32_t width() const = 0;
    virtual std::int32_t rows() const = 0;

    // Row i of the source, for 0 <= i < rows(), into cells. Called on any
    // thread, for many rows at once: it must change nothing shared. The
    // outcome tells how many leading pixels hold their values and the fault
    // that ended the row, if one did. False when a stop came first (the
    // row is then unfinished).
    virtual bool computeRow(std::int32_t i, const RowCells &cells, RowOutcome &outcome, const RowStops &stops,
                            RowScratch &scratch) const = 0;

    // How many neighbouring rows the source computes best at once (computeRows),
    // 1 to kMostRowsAtOnce: one unless computing them together is faster.
    virtual std::int32_t rowsAtOnce() const { return 1; }

    // Rows first, first + 1, ... (as many as cells, at most rowsAtOnce()),
    // each as computeRow computes it, into cells[k] and outcomes[k], under
    // the same conditions. Returns how many of them, from the first, are
    // finished: fewer when a stop came first. By default one after another.
    virtual std::int32_t computeRows(std::int32_t first, std::span<const RowCells> cells,
                                     std::span<RowOutcome> outcomes, const RowStops &stops,
                                     RowScratch &scratch) const
    {
        for (std::size_t k = 0; k < cells.size(); ++k) {
            if (!computeRow(first + static_cast<std::int32_t>(k), cells[k], outcomes[k], stops, scratch))
                return static_cast<std::int32_t>(k);
        }
        return static_cast<std::int32_t>(cells.size());
    }
};

} // namespace moravel
