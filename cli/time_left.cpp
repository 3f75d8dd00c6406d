#include "cli/time_left.h"

#include <algorithm>

namespace moravel::cli {

namespace {

// Fewer moments than this tell a and b apart by chance.
constexpr double kFewestMoments = 16;

} // namespace

TimeLeftEstimate::TimeLeftEstimate(std::vector<double> steps, std::int64_t width) : m_steps(std::move(steps))
{
    if (m_steps.empty())
        m_steps.push_back(0);
    const double pixelWork = kPriorStepsPerPixel * double(width) * rows();
    const double total = m_steps.back() + pixelWork;
    m_priorPixelWeight = total > 0 ? pixelWork / total : 1;
}

double TimeLeftEstimate::stepShare(std::int32_t rowsDone) const
{
    return m_steps.back() > 0 ? m_steps[std::size_t(rowsDone)] / m_steps.back() : pixelShare(rowsDone);
}

double TimeLeftEstimate::pixelShare(std::int32_t rowsDone) const
{
    return rows() > 0 ? double(rowsDone) / rows() : 1;
}

void TimeLeftEstimate::record(std::int32_t rowsDone, double seconds)
{
    if (rowsDone <= 0 || rowsDone > rows())
        return;
    const double s = stepShare(rowsDone), p = pixelShare(rowsDone), t = seconds;
    m_n += 1;
    m_s += s;
    m_p += p;
    m_t += t;
    m_ss += s * s;
    m_sp += s * p;
    m_pp += p * p;
    m_ts += t * s;
    m_tp += t * p;
}

std::optional<TimeLeftEstimate::Fit> TimeLeftEstimate::fit() const
{
    if (m_n < kFewestMoments)
        return std::nullopt;
    // The normal equations with the intercept t0 taken out: about the means.
    const double ss = m_ss - m_s * m_s / m_n, sp = m_sp - m_s * m_p / m_n, pp = m_pp - m_p * m_p / m_n;
    const double ts = m_ts - m_t * m_s / m_n, tp = m_tp - m_t * m_p / m_n;
    const double determinant = ss * pp - sp * sp;
    // Steps and pixels done in one proportion all along: they cannot be told apart.
    if (!(determinant > 1e-9 * ss * pp))
        return std::nullopt;
    const double a = (ts * pp - tp * sp) / determinant;
    const double b = (ss * tp - sp * ts) / determinant;
    // Neither costs less than nothing; a hair below is rounding.
    if (!(a > 0) || !(b > -1e-9 * a))
        return std::nullopt;
    return Fit{a, std::max(b, 0.0)};
}

double TimeLeftEstimate::shareDone(std::int32_t rowsDone) const
{
    rowsDone = std::clamp(rowsDone, 0, rows());
    if (const auto f = fit())
        return (f->perStep * stepShare(rowsDone) + f->perPixel * pixelShare(rowsDone)) / (f->perStep + f->perPixel);
    return (1 - m_priorPixelWeight) * stepShare(rowsDone) + m_priorPixelWeight * pixelShare(rowsDone);
}

std::optional<double> TimeLeftEstimate::secondsLeft(std::int32_t rowsDone, double seconds) const
{
    if (rowsDone <= 0)
        return std::nullopt;
    if (rowsDone >= rows())
        return 0.0;
    if (const auto f = fit())
        return f->perStep * (1 - stepShare(rowsDone)) + f->perPixel * (1 - pixelShare(rowsDone));
    // The rest of the work at the pace of the work done.
    const double share = shareDone(rowsDone);
    if (!(share > 0))
        return std::nullopt;
    return std::max(seconds, 0.0) * (1 - share) / share;
}

} // namespace moravel::cli
