#pragma once

// What `moravel-render zoom` is asked for, as read (cli/zoom_arguments.h)
// and checked: the video's description, where it goes, where its
// keyframes are kept, and how the run goes.

#include "video/video_output.h"
#include "video/zoom_description.h"

#include <cstdint>
#include <optional>
#include <string>

namespace moravel::cli {

struct KeyframeRange {
    std::int64_t first = 0;
    std::int64_t last = 0;  // included
};

struct ZoomOptions {
    video::ZoomDescription description;
    std::string output;                    // -o: the video, or a folder of frames (ending in '/')
    video::VideoFormat format = video::VideoFormat::H264;
    std::string folder;                    // --folder: the keyframes; by default the output's name
                                           // without its extension, plus ".keyframes"
    std::string manifest;                  // the output's name (without a final '/') plus ".sha256"
    std::optional<KeyframeRange> keyframes;  // --keyframes: these alone, into the folder, and nothing else
    int threads = 1;
    bool quiet = false;
    bool checkOnly = false;
};

} // namespace moravel::cli
