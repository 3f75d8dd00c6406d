#pragma once

// What FFmpeg's libraries do for zoom videos - H.264 through libx264 and
// FFV1, in MP4 and Matroska files - behind one interface, implemented by a
// module of its own (video_encoders/, the file moravel-encoders.so) that is
// loaded by name when a video is encoded. A render, a join, a folder of PNG
// frames or the keyframes of a video never load libavcodec and the dozens
// of libraries it brings, so moravel-render still starts in a few
// milliseconds and fits where it fitted.
//
// The module is looked for at $MORAVEL_ENCODER_MODULE, else at
// lib/moravel/modules/moravel-encoders.so beside the program's folder, as
// every module of the program is (files/program_module.h).

#include "files/program_module.h"
#include "video/video_output.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace moravel::video {

// Frames into a file that the program has made (its temporary file, which
// the program commits): the encoder opens it by its name.
class FrameEncoder {
public:
    virtual ~FrameEncoder() = default;
    virtual void writeFrame(const std::uint8_t *pixels) = 0;  // throws PictureWriteError
    virtual void finish() = 0;                                 // the encoder drained, the file complete
};

class EncoderLibrary {
public:
    virtual ~EncoderLibrary() = default;
    // For H264 and Ffv1. Throws PictureWriteError.
    virtual std::unique_ptr<FrameEncoder> encoder(const std::string &path, VideoFormat format,
                                                  const VideoInfo &info) = 0;
};

// The module's one entry point, EncoderLibrary *moravel_encoder_library(int
// version): its library when it implements interface version `version`,
// nothing otherwise.
inline constexpr int kEncoderLibraryVersion = 1;
inline constexpr ProgramModule kEncoderModule{"the video encoder library", "MORAVEL_ENCODER_MODULE",
                                              "lib/moravel/modules/moravel-encoders.so", "moravel_encoder_library"};

// The library, loaded on the first call. Throws PictureWriteError naming
// the module and why it cannot be used.
EncoderLibrary &encoderLibrary();

// The pinned set-up of the encoders: what makes their files the same on
// every machine. x264's output depends on its thread count, and, unless it
// is told to take its canonical algorithms (cpu-independent), on the
// instruction sets of the processor (a processor without SSSE3 gives
// another file than one with it).
inline constexpr int kX264Threads = 8;
inline constexpr const char *kX264Preset = "medium";
inline constexpr const char *kX264Crf = "18";
inline constexpr const char *kX264Params = "cpu-independent=1";
inline constexpr int kFfv1Slices = 16;

} // namespace moravel::video
