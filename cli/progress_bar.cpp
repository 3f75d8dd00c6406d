#include "cli/progress_bar.h"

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
    const long long total = duration.count() < 0 ? 0 : duration.count();
    const long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    if (hours > 0)
        return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(seconds);
    return std::to_string(minutes) + ":" + twoDigits(seconds);
}

std::string rateText(double pixelsPerSecond)
{
    if (!(pixelsPerSecond > 0))
        return "-- px/s";
    if (pixelsPerSecond < 1000)
        return std::to_string(static_cast<long long>(pixelsPerSecond)) + " px/s";
    static constexpr const char *kPrefixes[] = {"k", "M", "G", "T"};
    int prefix = 0;
    double value = pixelsPerSecond / 1000;
    while (value >= 999.95 && prefix < 3) {
        value /= 1000;
        ++prefix;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %spx/s", value, kPrefixes[prefix]);
    return text;
}

std::string progressFigures(std::int32_t done, std::int32_t total, std::int64_t width,
                            std::chrono::milliseconds elapsed)
{
    const double fraction = total > 0 ? double(done) / double(total) : 1.0;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    std::string line = std::to_string(done) + "/" + std::to_string(total) + " rows  "
                       + std::to_string(static_cast<int>(fraction * 100)) + "%  "
                       + rateText(seconds > 0 ? double(done) * double(width) / seconds : 0) + "  "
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

std::string progressLine(std::int32_t done, std::int32_t total, std::int64_t width,
                         std::chrono::milliseconds elapsed)
{
    const double fraction = total > 0 ? double(done) / double(total) : 1.0;
    const int filled = static_cast<int>(fraction * kBarWidth);
    return "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(kBarWidth - filled), '.') + "]  "
           + progressFigures(done, total, width, elapsed);
}

ProgressBar::ProgressBar(std::int32_t totalRows, std::int64_t width, ProgressStyle style, Output output, Now now)
    : m_total(totalRows), m_width(width), m_style(style), m_output(std::move(output)), m_now(std::move(now))
{
    if (m_style == ProgressStyle::Off)
        return;
    m_start = m_last = m_now();
    if (m_style == ProgressStyle::Bar)
        draw(0);
}

void ProgressBar::update(std::int32_t rowsDone)
{
    m_rowsDone = rowsDone;
    if (m_style == ProgressStyle::Off || m_finished)
        return;
    const auto since = m_now() - m_last;
    if (m_style == ProgressStyle::Bar && since >= kRedrawInterval)
        draw(rowsDone);
    else if (m_style == ProgressStyle::Log && since >= kLogInterval)
        log(rowsDone);
}

void ProgressBar::finish()
{
    if (m_style == ProgressStyle::Off || m_finished)
        return;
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
    std::string line = progressLine(rowsDone, m_total, m_width, elapsed());
    // Blanks over whatever a longer line before left behind.
    const std::size_t length = line.size();
    if (length < m_lastLength)
        line.append(m_lastLength - length, ' ');
    m_lastLength = length;
    m_output("\r" + line);
}

void ProgressBar::log(std::int32_t rowsDone)
{
    m_last = m_now();
    m_logged = true;
    m_output(std::string(kLogPrefix) + progressFigures(rowsDone, m_total, m_width, elapsed()) + "\n");
}

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

} // namespace moravel::cli
