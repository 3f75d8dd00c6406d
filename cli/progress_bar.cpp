/*
 * Turns the number of rows done into progress text and decides when that text goes to the output
 * function. update() feeds the time estimate, then calls draw() or log() if the style's interval
 * has passed since m_last. Both set m_last before they format, because elapsed() and workDone()
 * measure up to m_last, not up to the present moment. The formatting functions keep no state:
 * howFar() takes the share and the time left from the work or, without it, from the rows, and both
 * the bar and the figures are built on its result.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace moravel::cli {

namespace {

constexpr int kBarWidth = 20;
constexpr std::string_view kLogPrefix = "moravel-render: ";

std::string twoDigits(long long value) { return (value < 10 ? "0" : "") + std::to_string(value); }

} // namespace

std::string clockText(std::chrono::seconds duration)
{
    // A negative duration counts as zero. 3725 seconds split into 1 hour, 62 % 60 = 2 minutes and
    // 5 seconds, giving "1:02:05"; 65 seconds give "1:05".
    const long long total = duration.count() < 0 ? 0 : duration.count();
    const long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    if (hours > 0)
        return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(seconds);
    return std::to_string(minutes) + ":" + twoDigits(seconds);
}

std::string rateText(double pixelsPerSecond)
{
    // Written as a negation so that a NaN ends here too, along with zero and negative rates.
    if (!(pixelsPerSecond > 0))
        return "-- px/s";
    if (pixelsPerSecond < 1000)
        return std::to_string(static_cast<long long>(pixelsPerSecond)) + " px/s";
    static constexpr const char *kPrefixes[] = {"k", "M", "G", "T"};
    int prefix = 0;
    double value = pixelsPerSecond / 1000;
    // The limit is where "%.1f" would round up to 1000.0: 999970 px/s is 999.97 k, which moves on
    // to 0.99997 M and prints as "1.0 Mpx/s". The prefix stops at the last entry of the table, so
    // larger rates just grow more digits.
    while (value >= 999.95 && prefix < 3) {
        value /= 1000;
        ++prefix;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %spx/s", value, kPrefixes[prefix]);
    return text;
}

namespace {

// The share done and the time left by the work, else by the rows.
WorkDone howFar(std::int32_t done, std::int32_t total, std::chrono::milliseconds elapsed,
                const std::optional<WorkDone> &work)
{
    // Clamped because progressLine() sizes the bar by the share: above 1, its count of dots would
    // go negative.
    if (work)
        return {std::clamp(work->share, 0.0, 1.0), work->left};
    if (total <= 0)
        return {1.0, std::chrono::milliseconds(0)};
    // No rows give no pace, and the division below would be by zero. That division comes after the
    // multiplication to keep the milliseconds: 2000 of 8000 rows in 3000 ms leave 3000 * 6000 /
    // 2000 = 9000 ms.
    if (done <= 0)
        return {0.0, std::nullopt};
    // The rows so far at the same pace.
    return {double(done) / double(total), elapsed * (total - done) / done};
}

} // namespace

std::string progressFigures(std::int32_t done, std::int32_t total, std::int64_t width,
                            std::chrono::milliseconds elapsed, std::optional<WorkDone> work)
{
    const WorkDone far = howFar(done, total, elapsed, work);
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // The per cent is cut, not rounded, so a share of 0.999 still reads 99%.
    std::string line = std::to_string(done) + "/" + std::to_string(total) + " rows  "
                       + std::to_string(static_cast<int>(far.share * 100)) + "%  "
                       + rateText(seconds > 0 ? double(done) * double(width) / seconds : 0) + "  "
                       + clockText(std::chrono::duration_cast<std::chrono::seconds>(elapsed)) + " elapsed  ";
    if (far.left)
        line += clockText(std::chrono::duration_cast<std::chrono::seconds>(*far.left)) + " left";
    else
        line += "-:-- left";
    return line;
}

std::string progressLine(std::int32_t done, std::int32_t total, std::int64_t width,
                         std::chrono::milliseconds elapsed, std::optional<WorkDone> work)
{
    // Also cut: 1234 of 8000 rows is a share of 0.154, times 20 is 3.08, so 3 marks and 17 dots.
    const int filled = static_cast<int>(howFar(done, total, elapsed, work).share * kBarWidth);
    return "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(kBarWidth - filled), '.') + "]  "
           + progressFigures(done, total, width, elapsed, work);
}

ProgressBar::ProgressBar(std::int32_t totalRows, std::int64_t width, ProgressStyle style, Output output, Now now)
    : m_total(totalRows), m_width(width), m_style(style), m_output(std::move(output)), m_now(std::move(now))
{
    if (m_style == ProgressStyle::Off)
        return;
    // Both intervals start here, so a log's first line comes no sooner than kLogInterval after
    // construction.
    m_start = m_last = m_now();
    if (m_style == ProgressStyle::Bar)
        draw(0);
}

void ProgressBar::setRowSteps(std::vector<double> steps)
{
    // The estimate looks steps up by rows done, 0 to m_total inclusive, hence one entry more than
    // there are rows. A list of another length, such as an empty one, falls back to counting rows.
    if (steps.size() == std::size_t(m_total) + 1 && m_total > 0)
        m_estimate.emplace(std::move(steps), m_width);
    else
        m_estimate.reset();
}

std::optional<WorkDone> ProgressBar::workDone(std::int32_t rowsDone) const
{
    if (!m_estimate)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(m_last - m_start).count();
    const std::optional<double> left = m_estimate->secondsLeft(rowsDone, seconds);
    WorkDone work{m_estimate->shareDone(rowsDone), std::nullopt};
    if (left)
        work.left = std::chrono::milliseconds(std::llround(*left * 1000));
    return work;
}

void ProgressBar::update(std::int32_t rowsDone)
{
    // Kept even when nothing is drawn, so that finish() shows the last row reported and not the
    // last one drawn.
    m_rowsDone = rowsDone;
    if (m_style == ProgressStyle::Off || m_finished)
        return;
    const Clock::time_point now = m_now();
    // Every row is a moment of the fit, drawn or not.
    if (m_estimate)
        m_estimate->record(rowsDone, std::chrono::duration<double>(now - m_start).count());
    // m_last moves only when something is printed, so short rows add up: at 40 ms a row, the bar
    // is redrawn at the third, after 120 ms.
    const auto since = now - m_last;
    if (m_style == ProgressStyle::Bar && since >= kRedrawInterval)
        draw(rowsDone);
    else if (m_style == ProgressStyle::Log && since >= kLogInterval)
        log(rowsDone);
}

void ProgressBar::finish()
{
    if (m_style == ProgressStyle::Off || m_finished)
        return;
    // From here on a second finish() or a late update() prints nothing, which leaves the ended
    // line alone.
    m_finished = true;
    if (m_style == ProgressStyle::Bar) {
        draw(m_rowsDone);
        m_output("\n");
    } else if (m_logged) {
        log(m_rowsDone);
    }
}

std::chrono::milliseconds ProgressBar::elapsed() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_last - m_start);
}

void ProgressBar::draw(std::int32_t rowsDone)
{
    m_last = m_now();
    std::string line = progressLine(rowsDone, m_total, m_width, elapsed(), workDone(rowsDone));
    // Blanks over whatever a longer line before left behind.
    const std::size_t length = line.size();
    if (length < m_lastLength)
        line.append(m_lastLength - length, ' ');
    // The length without the blanks: they have already wiped the old tail, so the next line need
    // not cover it again.
    m_lastLength = length;
    m_output("\r" + line);
}

void ProgressBar::log(std::int32_t rowsDone)
{
    m_last = m_now();
    m_logged = true;
    m_output(std::string(kLogPrefix) + progressFigures(rowsDone, m_total, m_width, elapsed(), workDone(rowsDone))
             + "\n");
}

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

} // namespace moravel::cli
