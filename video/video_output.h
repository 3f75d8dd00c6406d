#pragma once

// Where a zoom video's frames go, in order, replaced only once complete:
//
//   .mp4   H.264 (libx264 through libavcodec, libavformat's MP4 muxer), Y'CbCr
//          4:2:0 by video/yuv_conversion.h, the index at the front (faststart);
//   .mkv   FFV1 in Matroska, lossless: the frames' own grey levels or RGB;
//   NAME/  a folder of PNG frames, frame-000000.png on.
//
// The encoder set-up is pinned (README, "Zoom videos"), with the
// libraries' bit-exact flags, so that the same frames give the same file
// with the same libraries on any machine. Every failure throws
// PictureWriteError with the cause in the system's words ("No space left
// on device"); the libraries print nothing.

#include "formats/picture_writer.h"
#include "files/replacing.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace moravel::video {

enum class VideoFormat { H264, Ffv1, PngFrames };

// By the name: ".mp4", ".mkv" (any case), or a name ending in '/'.
std::optional<VideoFormat> videoFormatForName(std::string_view name);

// Why the format cannot take frames of that size (H.264's 4:2:0 needs even
// sides), or nothing.
std::optional<std::string> videoSizeProblem(VideoFormat format, std::int32_t width, std::int32_t height);

// The x264 and FFV1 settings, for README and the plan.
std::string encoderSettingsText(VideoFormat format);

struct VideoInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelLayout layout = PixelLayout::Grey;
    std::int32_t fps = 30;
};

class VideoOutput {
public:
    virtual ~VideoOutput() = default;  // before commit(): removes everything written
    VideoOutput() = default;
    VideoOutput(const VideoOutput &) = delete;
    VideoOutput &operator=(const VideoOutput &) = delete;

    // The next frame: width * height pixels of the layout, rows from the top.
    virtual void writeFrame(const std::uint8_t *pixels) = 0;
    // After the last frame: the encoder drained, the file or folder complete.
    virtual void finish() = 0;
    // Flushed to disc and put in place; keep as for formats/replacing.h.
    virtual bool commit(const KeepDecision &keep) = 0;
};

// The output for path; its temporary file or folder is made at once.
std::unique_ptr<VideoOutput> openVideoOutput(const std::string &path, VideoFormat format, const VideoInfo &info);

// The name of frame i in a folder of frames.
std::string frameFileName(std::int64_t frame);

} // namespace moravel::video
