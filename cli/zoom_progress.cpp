/*
 * Turns counts of keyframe pixels, keyframes and frames into one progress line, sent through the
 * output callback. Each update stores its count and calls show(), which decides whether a line is
 * due and builds it from figures() and shareDone(). The first frameMade() call switches the time
 * left from the keyframes' pace to the frames' own, so keyframe updates belong before it. finish()
 * writes the closing line and silences later updates. Nothing here locks, so calls must not
 * overlap.
 */
#include "cli/zoom_progress.h"

#include <algorithm>

namespace moravel::cli {

namespace {

constexpr int kBarWidth = 20;

// Rounds to the nearest second, so 41.6 gives 42; a negative estimate counts as zero.
std::string clock(double seconds)
{
    return clockText(std::chrono::seconds(static_cast<long long>(std::max(seconds, 0.0) + 0.5)));
}

} // namespace

ZoomProgress::ZoomProgress(std::int64_t keyframePixels, std::int64_t keyframeCount, std::int64_t keyframesThere,
                           std::int64_t frames, std::int64_t framePixels, ProgressStyle style,
                           ProgressBar::Output output)
    : m_keyframePixelsTotal(keyframePixels), m_keyframeCount(keyframeCount),
      m_keyframesWritten(keyframesThere), m_frames(frames), m_framePixels(framePixels), m_style(style),
      m_output(std::move(output)), m_start(Clock::now()), m_last(m_start), m_framesStart(m_start)
{
}

void ZoomProgress::keyframePixels(std::int64_t drawn)
{
    // A running total replaces the old value, while keyframeWritten() adds one to a count that
    // began at the keyframes already there.
    m_pixelsDrawn = drawn;
    show();
}

void ZoomProgress::keyframeWritten()
{
    ++m_keyframesWritten;
    show();
}

void ZoomProgress::frameMade(std::int64_t made)
{
    if (!m_framesStarted) {
        m_framesStarted = true;
        m_framesStart = Clock::now();
        m_keyframeSeconds = std::chrono::duration<double>(m_framesStart - m_start).count();
    }
    m_framesMade = made;
    show();
}

double ZoomProgress::shareDone() const
{
    const double frameCost = double(m_framePixels) * kPriorFramePixelCost;
    const double total = double(m_keyframePixelsTotal) + double(m_frames) * frameCost;
    // With no work at all the share is 1, which also avoids dividing by zero.
    if (!(total > 0))
        return 1;
    return std::clamp((double(m_pixelsDrawn) + double(m_framesMade) * frameCost) / total, 0.0, 1.0);
}

std::string ZoomProgress::figures(std::chrono::milliseconds elapsed) const
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    std::string line;
    if (m_keyframeCount > 0)
        line += "keyframes " + std::to_string(m_keyframesWritten) + "/" + std::to_string(m_keyframeCount) + "  ";
    line += "frames " + std::to_string(m_framesMade) + "/" + std::to_string(m_frames) + "  ";
    line += std::to_string(static_cast<int>(shareDone() * 100)) + "%  " + clock(seconds) + " elapsed  ";
    // Each kind of work at its own pace: the keyframes' pixels, then the frames.
    std::optional<double> left;
    if (!m_framesStarted) {
        // Example: 1000 of 4000 pixels in 10 s is 0.01 s a pixel, so 30 s of keyframes remain; 20
        // frames of 100 pixels at half cost add 10 s, giving 40 s.
        if (m_pixelsDrawn > 0 || m_keyframePixelsTotal == 0) {
            const double perPixel = m_pixelsDrawn > 0 ? seconds / double(m_pixelsDrawn) : 0;
            const double keyframesLeft = double(m_keyframePixelsTotal - m_pixelsDrawn) * perPixel;
            const double perFrame = perPixel > 0 ? perPixel * double(m_framePixels) * kPriorFramePixelCost : 0;
            // Without a measured pixel pace, frames still to make have no estimate, and the line
            // shows "-:--".
            if (perFrame > 0 || m_frames == 0)
                left = keyframesLeft + perFrame * double(m_frames);
        }
    } else if (m_framesMade > 0) {
        // Keyframe time is taken out: 30 of 90 frames in 10 s of framing leaves 20 s.
        const double framing = seconds - m_keyframeSeconds;
        left = framing / double(m_framesMade) * double(m_frames - m_framesMade);
    }
    line += left ? clock(*left) + " left" : std::string("-:-- left");
    return line;
}

void ZoomProgress::show()
{
    if (m_style == ProgressStyle::Off || m_finished)
        return;
    const Clock::time_point now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start);
    if (m_style == ProgressStyle::Bar) {
        // The redraw limit is lifted once the last frame is made, so the full count shows.
        if (now - m_last < ProgressBar::kRedrawInterval && m_framesMade < m_frames)
            return;
        m_last = now;
        // shareDone() stays within 0 and 1, so neither string length can go negative; 0.47 fills 9
        // of 20.
        const int filled = static_cast<int>(shareDone() * kBarWidth);
        std::string line = "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(kBarWidth - filled), '.')
                           + "]  " + figures(elapsed);
        const std::size_t length = line.size();
        // Spaces cover the tail of a longer previous line, which the carriage return alone would
        // leave visible.
        if (length < m_lastLength)
            line += std::string(m_lastLength - length, ' ');
        m_lastLength = length;
        m_output("\r" + line);
        return;
    }
    if (now - m_last < ProgressBar::kLogInterval)
        return;
    m_last = now;
    m_logged = true;
    m_output("moravel-render: zoom: " + figures(elapsed) + "\n");
}

void ZoomProgress::finish()
{
    if (m_finished || m_style == ProgressStyle::Off)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start);
    // A closing line appears only if an earlier one did, so a very short run prints nothing.
    if (m_style == ProgressStyle::Bar && m_lastLength > 0)
        m_output("\r[" + std::string(std::size_t(static_cast<int>(shareDone() * kBarWidth)), '#')
                 + std::string(std::size_t(kBarWidth - static_cast<int>(shareDone() * kBarWidth)), '.') + "]  "
                 + figures(elapsed) + "\n");
    else if (m_style == ProgressStyle::Log && m_logged)
        m_output("moravel-render: zoom: " + figures(elapsed) + "\n");
    m_finished = true;
}

} // namespace moravel::cli
