#pragma once

// Progress of a zoom video on standard error, as a render's
// (cli/progress_bar.h: a bar on a terminal, a line every 30 seconds in a
// log): the keyframes drawn, the frames made and encoded, the share of the
// work done and the time left. The work is the keyframes' pixels and the
// frames; the time left is what is left of each at the pace measured for
// it so far, a frame counting as kPriorFrameCost of a keyframe's pixels
// each until the first frames are timed.
//
//   [########............]  keyframes 12/41  frames 0/1800  28%  0:41 elapsed  1:45 left

#include "cli/progress_bar.h"

#include <chrono>
#include <cstdint>

namespace moravel::cli {

// What a frame pixel made from keyframes costs, in keyframe pixels drawn,
// before the frames are timed: about half a keyframe pixel in shallow dives
// of a few hundred iterations (320x180, 10 doublings, 100 to 800 iterations:
// 0.29 against 0.5 microseconds); deeper keyframes cost more, frames do not.
inline constexpr double kPriorFramePixelCost = 0.5;

class ZoomProgress {
public:
    using Clock = std::chrono::steady_clock;

    // The pixels of the keyframes to draw in this run (none for exact
    // frames), of `keyframeCount` keyframes in all, `keyframesThere` of them
    // written already; frames to make, of framePixels each.
    ZoomProgress(std::int64_t keyframePixels, std::int64_t keyframeCount, std::int64_t keyframesThere,
                 std::int64_t frames, std::int64_t framePixels, ProgressStyle style, ProgressBar::Output output);

    // The pixels of the keyframes drawn so far in this run.
    void keyframePixels(std::int64_t drawn);
    void keyframeWritten();
    void frameMade(std::int64_t made);
    void finish();

    // The line without the bar, for a given moment (the tests give their own).
    std::string figures(std::chrono::milliseconds elapsed) const;

private:
    void show();
    double shareDone() const;

    std::int64_t m_keyframePixelsTotal, m_keyframeCount;
    std::int64_t m_keyframesWritten;
    std::int64_t m_frames, m_framePixels;
    ProgressStyle m_style;
    ProgressBar::Output m_output;
    Clock::time_point m_start, m_last, m_framesStart;
    std::int64_t m_pixelsDrawn = 0;
    std::int64_t m_framesMade = 0;
    double m_keyframeSeconds = 0;  // the time the keyframes took, once they are drawn
    bool m_framesStarted = false;
    bool m_logged = false;
    bool m_finished = false;
    std::size_t m_lastLength = 0;
};

} // namespace moravel::cli
