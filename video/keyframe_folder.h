#pragma once

// The keyframes of a zoom video as files in a working folder: each one a
// grey PNG picture that moravel-render draws (its text pairs are those of
// a deep picture, so `moravel-render --from keyframe-0012.png` draws it
// again), named by its number. A run that stopped finds the keyframes
// already written and takes each one that its header shows to be the
// keyframe wanted; its rows are checked completely when the frames read
// it (formats/png_reader.h), as the join checks parts.

#include "formats/picture_description.h"
#include "video/frame_resampler.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace moravel::video {

// "keyframe-0012.png": at least four digits.
std::string keyframeFileName(std::int64_t k);

struct KeyframeCheck {
    enum class State { Missing, Written, Other, Damaged };
    State state = State::Missing;
    std::string problem;  // for Other and Damaged: what is wrong, e.g. "moravel.zoom is 1e3, not 2e3"
};

// What the file at path holds against the keyframe wanted, from its header
// and text pairs alone.
KeyframeCheck checkKeyframe(const std::string &path, const PictureDescription &wanted);

// The keyframe's levels, every byte of the file checked on the way. Throws
// PictureReadError when the file is not the keyframe wanted or is damaged
// anywhere.
GreyPicture readKeyframe(const std::string &path, const PictureDescription &wanted,
                         const std::atomic<bool> *stop = nullptr);

// Reads the whole file as readKeyframe does, a row at a time, keeping nothing.
void checkKeyframeWhole(const std::string &path, const PictureDescription &wanted,
                        const std::atomic<bool> *stop = nullptr);

} // namespace moravel::video
