#pragma once

// The progress line on a terminal: rows done, per cent, elapsed time and an
// estimate of the time left, redrawn in place at most ten times a second.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace moravel::cli {

// One line without the leading "\r", e.g.
// "[##########..........]  1234/8000 rows  15%  0:03 elapsed  0:17 left".
std::string progressLine(std::int32_t done, std::int32_t total, std::chrono::milliseconds elapsed);

// "m:ss", or "h:mm:ss" from an hour on.
std::string clockText(std::chrono::seconds duration);

class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;
    using Output = std::function<void(std::string_view text)>;
    using Now = std::function<Clock::time_point()>;

    // A disabled bar prints nothing at all.
    ProgressBar(std::int32_t totalRows, bool enabled, Output output, Now now = Clock::now);

    // Redraws when at least a tenth of a second has passed since the last drawing.
    void update(std::int32_t rowsDone);

    // The last state drawn once more and the line ended, so that what is
    // printed next starts on a line of its own. Once only.
    void finish();

    static constexpr std::chrono::milliseconds kRedrawInterval{100};

private:
    void draw(std::int32_t rowsDone);

    std::int32_t m_total;
    bool m_enabled;
    Output m_output;
    Now m_now;
    Clock::time_point m_start;
    Clock::time_point m_lastDrawn;
    std::int32_t m_rowsDone = 0;
    std::size_t m_lastLength = 0;
    bool m_finished = false;
};

// Whether standard error is a terminal, the only place a progress bar belongs.
bool standardErrorIsTerminal();

} // namespace moravel::cli
