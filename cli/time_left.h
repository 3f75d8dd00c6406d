#pragma once

// The time a render has left, from what its rows cost: the steps of every
// row, estimated before the run (cli/work_estimate.h), and its pixels. What
// a step and a pixel take is measured as the run goes: the moments at which
// the rows so far were done are fitted, by least squares, as
//
//     t = t0 + a * (steps done) + b * (pixels done),
//
// and the rest takes a times the steps left plus b times the pixels left.
// The two differ from one machine, thread count and format to the next (on
// many threads the cheap rows wait for the encoder, the dear ones for the
// kernels). Until the rows done tell them apart (at first they often cost
// the same steps a pixel), a pixel counts as kPriorStepsPerPixel steps and
// the rest of the work goes at the pace of the work done.

#include <cstdint>
#include <optional>
#include <vector>

namespace moravel::cli {

// What a pixel costs besides its steps before the run has measured it: its
// grey level, colour and share of the encoder, about 20 steps of a kernel
// for a painted PNG (bench/progress_estimate.sh).
inline constexpr double kPriorStepsPerPixel = 20;

class TimeLeftEstimate {
public:
    // steps[i]: the steps of the first i rows, i = 0 .. rows, of `width` pixels each.
    TimeLeftEstimate(std::vector<double> steps, std::int64_t width);

    // The first `rowsDone` rows were done `seconds` after the start.
    void record(std::int32_t rowsDone, double seconds);

    // The share of the work in the first `rowsDone` rows, 0 to 1.
    double shareDone(std::int32_t rowsDone) const;

    // The seconds left after the first `rowsDone` rows, `seconds` after the
    // start; none before the first row.
    std::optional<double> secondsLeft(std::int32_t rowsDone, double seconds) const;

    std::int32_t rows() const { return std::int32_t(m_steps.size()) - 1; }

private:
    struct Fit {
        double perStep;   // a, in seconds for all the steps
        double perPixel;  // b, in seconds for all the pixels
    };
    // a and b from the moments recorded, when they tell them apart.
    std::optional<Fit> fit() const;
    double stepShare(std::int32_t rowsDone) const;
    double pixelShare(std::int32_t rowsDone) const;

    std::vector<double> m_steps;
    double m_priorPixelWeight;  // the pixels' share of the work by kPriorStepsPerPixel
    // Sums over the recorded moments of 1, s, p, t, s*s, s*p, p*p, t*s, t*p,
    // with s and p the shares of the steps and pixels done, t the seconds.
    double m_n = 0, m_s = 0, m_p = 0, m_t = 0, m_ss = 0, m_sp = 0, m_pp = 0, m_ts = 0, m_tp = 0;
};

} // namespace moravel::cli
