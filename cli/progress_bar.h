#pragma once

// Progress of a long run on standard error: rows done, the share of the
// work done, the rate in pixels a second, elapsed time and an estimate of
// the time left. Given the steps of the rows (cli/work_estimate.h), the
// share and the time left follow the work (cli/time_left.h); otherwise
// every row counts the same.
//
// On a terminal a bar redrawn in place at most ten times a second. Where
// standard error is not a terminal (a cluster job's log), a plain line with
// the same figures every 30 seconds, for runs longer than that, and a last
// one at the end.

#include "cli/time_left.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moravel::cli {

// How far the work is, when more is known of it than the rows.
struct WorkDone {
    double share;                                 // of the work, 0 to 1
    std::optional<std::chrono::milliseconds> left;  // none: not known yet
};

// e.g. "1234/8000 rows  15%  4.1 Mpx/s  0:03 elapsed  0:17 left" for rows
// of `width` pixels; per cent and time left by `work` when given, else by
// the rows at the pace of the rows done.
std::string progressFigures(std::int32_t done, std::int32_t total, std::int64_t width,
                            std::chrono::milliseconds elapsed, std::optional<WorkDone> work = std::nullopt);

// The bar before the figures, without the leading "\r":
// "[###.................]  1234/8000 rows  15%  4.1 Mpx/s  0:03 elapsed  0:17 left".
std::string progressLine(std::int32_t done, std::int32_t total, std::int64_t width,
                         std::chrono::milliseconds elapsed, std::optional<WorkDone> work = std::nullopt);

// "m:ss", or "h:mm:ss" from an hour on.
std::string clockText(std::chrono::seconds duration);

// "850 px/s", "12.3 kpx/s", "4.1 Mpx/s", "1.2 Gpx/s"; "-- px/s" before any time has passed.
std::string rateText(double pixelsPerSecond);

enum class ProgressStyle {
    Off,  // nothing at all (--quiet)
    Bar,  // standard error is a terminal
    Log,  // standard error is a file or a pipe
};

class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;
    using Output = std::function<void(std::string_view text)>;
    using Now = std::function<Clock::time_point()>;

    ProgressBar(std::int32_t totalRows, std::int64_t width, ProgressStyle style, Output output,
                Now now = Clock::now);

    // The steps of the rows, steps[i] for the first i rows (i = 0 ..
    // totalRows): the share done and the time left follow the work. Empty:
    // every row counts the same.
    void setRowSteps(std::vector<double> steps);

    // Redraws the bar when a tenth of a second has passed since the last
    // drawing; prints a log line when 30 seconds have passed since the last.
    void update(std::int32_t rowsDone);

    // The bar's last state drawn once more and the line ended, or the log's
    // last line when it printed any, so that what is printed next starts on
    // a line of its own. Once only.
    void finish();

    static constexpr std::chrono::milliseconds kRedrawInterval{100};
    static constexpr std::chrono::seconds kLogInterval{30};

private:
    void draw(std::int32_t rowsDone);
    void log(std::int32_t rowsDone);
    std::chrono::milliseconds elapsed() const;
    std::optional<WorkDone> workDone(std::int32_t rowsDone) const;

    std::int32_t m_total;
    std::int64_t m_width;
    ProgressStyle m_style;
    Output m_output;
    Now m_now;
    std::optional<TimeLeftEstimate> m_estimate;
    Clock::time_point m_start;
    Clock::time_point m_last;
    std::int32_t m_rowsDone = 0;
    std::size_t m_lastLength = 0;
    bool m_logged = false;
    bool m_finished = false;
};

// Whether standard error is a terminal, the only place a progress bar belongs.
bool standardErrorIsTerminal();

} // namespace moravel::cli
