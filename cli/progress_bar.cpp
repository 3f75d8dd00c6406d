#include "cli/progress_bar.h"

#include <cstdio>
#include <unistd.h>

namespace moravel::cli {

namespace {

constexpr int kBarWidth = 20;

std::string twoDigits(long long value) { return (value < 10 ? "0" : "") + std::to_string(value); }

} // namespace

std::string clockText(std::chrono::seconds duration)
{
    const long long total = duration.count() < 0 ? 0 : duration.count();
    const long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    if (hours > 0)
        return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(seconds);
    return std::to_string(minutes) + ":" + twoDigits(seconds);
}

std::string progressLine(std::int32_t done, std::int32_t total, std::chrono::milliseconds elapsed)
{
    const double fraction = total > 0 ? double(done) / double(total) : 1.0;
    const int filled = static_cast<int>(fraction * kBarWidth);
    std::string line = "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(kBarWidth - filled), '.')
                       + "]  " + std::to_string(done) + "/" + std::to_string(total) + " rows  "
                       + std::to_string(static_cast<int>(fraction * 100)) + "%  "
                       + clockText(std::chrono::duration_cast<std::chrono::seconds>(elapsed)) + " elapsed  ";
    if (done > 0) {
        // The rows so far at the same pace; rows differ in cost, so it is a guess.
        const auto left = std::chrono::duration<double>(elapsed) * (double(total - done) / double(done));
        line += clockText(std::chrono::duration_cast<std::chrono::seconds>(left)) + " left";
    } else {
        line += "-:-- left";
    }
    return line;
}

ProgressBar::ProgressBar(std::int32_t totalRows, bool enabled, Output output, Now now)
    : m_total(totalRows), m_enabled(enabled), m_output(std::move(output)), m_now(std::move(now))
{
    if (m_enabled) {
        m_start = m_now();
        draw(0);
    }
}

void ProgressBar::update(std::int32_t rowsDone)
{
    m_rowsDone = rowsDone;
    if (!m_enabled || m_finished)
        return;
    if (m_now() - m_lastDrawn >= kRedrawInterval)
        draw(rowsDone);
}

void ProgressBar::finish()
{
    if (!m_enabled || m_finished)
        return;
    draw(m_rowsDone);
    m_output("\n");
    m_finished = true;
}

void ProgressBar::draw(std::int32_t rowsDone)
{
    m_lastDrawn = m_now();
    std::string line = progressLine(rowsDone, m_total,
                                    std::chrono::duration_cast<std::chrono::milliseconds>(m_lastDrawn - m_start));
    // Blanks over whatever a longer line before left behind.
    const std::size_t length = line.size();
    if (length < m_lastLength)
        line.append(m_lastLength - length, ' ');
    m_lastLength = length;
    m_output("\r" + line);
}

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

} // namespace moravel::cli
