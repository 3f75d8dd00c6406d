// The module's encoders: H.264 through libx264 and FFV1, by libavcodec,
// in MP4 and Matroska files by libavformat, with the pinned set-up of
// video/encoder_library.h and FFmpeg's bit-exact flags.

#include "files/descriptor_io.h"
#include "video/encoder_library.h"
#include "video/yuv_conversion.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <new>

namespace moravel::video {

namespace {

[[noreturn]] void failWith(int error) { throw PictureWriteError(systemMessage(error)); }

// A library's error code in the system's words where it is an errno.
[[noreturn]] void failWithAv(int code)
{
    // AVERROR negates an errno, so these codes are small negatives, while FFmpeg's own, such as
    // AVERROR_EOF, are tags far below -4096 and get av_strerror's text instead.
    if (code < 0 && code > -4096 && AVERROR(AVUNERROR(code)) == code)
        failWith(AVUNERROR(code));
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    throw PictureWriteError(text);
}

void check(int code)
{
    // Only negative codes are failures; some calls, avformat_write_header among them, return
    // positive values on success.
    if (code < 0)
        failWithAv(code);
}

// H.264 or FFV1 through libavcodec into a file of libavformat's: the
// program's temporary file, opened by its name.
class FfmpegEncoder : public FrameEncoder {
public:
    // Only stores the settings. open() must succeed before the first writeFrame(), and finish()
    // comes once, after the last.
    FfmpegEncoder(const std::string &path, VideoFormat format, const VideoInfo &info)
        : m_path(path), m_format(format), m_info(info)
    {
    }

    // Apart from the constructor, so that the destructor frees what a failure leaves.
    void open()
    {
        const VideoFormat format = m_format;
        const VideoInfo &info = m_info;
        // This level holds for the whole process, not for this encoder alone.
        av_log_set_level(AV_LOG_QUIET);
        const bool h264 = format == VideoFormat::H264;
        check(avformat_alloc_output_context2(&m_muxer, nullptr, h264 ? "mp4" : "matroska", nullptr));
        m_muxer->flags |= AVFMT_FLAG_BITEXACT;
        const AVCodec *codec = avcodec_find_encoder_by_name(h264 ? "libx264" : "ffv1");
        if (!codec)
            throw PictureWriteError(std::string("the encoder ") + (h264 ? "libx264" : "ffv1")
                                    + " is missing from libavcodec");
        // The muxer owns the stream and frees it with itself, which is why the destructor does not
        // mention it.
        m_stream = avformat_new_stream(m_muxer, nullptr);
        m_encoder = avcodec_alloc_context3(codec);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_stream || !m_encoder || !m_frame || !m_packet)
            throw std::bad_alloc();
        m_encoder->width = info.width;
        m_encoder->height = info.height;
        // One tick is one frame, so a frame's timestamp is simply its number: at 30 fps, frame 45
        // is shown at 1.5 seconds.
        m_encoder->time_base = AVRational{1, info.fps};
        m_encoder->framerate = AVRational{info.fps, 1};
        m_encoder->flags |= AV_CODEC_FLAG_BITEXACT;
        // MP4 and Matroska keep the codec's headers once for the file, not in the packets. The
        // flag must be set before avcodec_open2, which produces those headers.
        if (m_muxer->oformat->flags & AVFMT_GLOBALHEADER)
            m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary *options = nullptr;
        if (h264) {
            m_encoder->pix_fmt = AV_PIX_FMT_YUV420P;
            // These tags change no pixels. They tell players which matrix and range toYuv420 used,
            // and must change together with it.
            m_encoder->colorspace = AVCOL_SPC_BT709;
            m_encoder->color_primaries = AVCOL_PRI_BT709;
            m_encoder->color_trc = AVCOL_TRC_BT709;
            m_encoder->color_range = AVCOL_RANGE_MPEG;
            // The thread count can influence x264's output, so it is fixed rather than taken from
            // the machine.
            m_encoder->thread_count = kX264Threads;
            av_dict_set(&options, "preset", kX264Preset, 0);
            av_dict_set(&options, "crf", kX264Crf, 0);
            av_dict_set(&options, "x264-params", kX264Params, 0);
        } else {
            // These formats must match what fill() writes: one byte a pixel for grey, a 32-bit
            // word for RGB.
            m_encoder->pix_fmt = info.layout == PixelLayout::Grey ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_0RGB32;
            m_encoder->thread_count = kFfv1Slices;
            // Level 3 is the FFV1 version that brings slices with checksums; slicecrc turns the
            // checksums on.
            av_dict_set(&options, "level", "3", 0);
            av_dict_set(&options, "slices", std::to_string(kFfv1Slices).c_str(), 0);
            av_dict_set(&options, "slicecrc", "1", 0);
        }
        const int opened = avcodec_open2(m_encoder, codec, &options);
        // The dictionary is freed before the result is checked, because check() throws and would
        // leak it. The muxer's options below follow the same order.
        av_dict_free(&options);
        check(opened);
        // Must follow avcodec_open2, so that the headers it made reach the stream before the file
        // header is written.
        check(avcodec_parameters_from_context(m_stream->codecpar, m_encoder));
        m_stream->time_base = m_encoder->time_base;
        m_stream->avg_frame_rate = m_encoder->framerate;
        // libavformat writes the temporary file by its name (the MP4
        // muxer reads it back to put the index first).
        const std::string url = "file:" + m_path;
        // The explicit protocol keeps a path containing a colon from being read as some other
        // protocol's URL.
        check(avio_open(&m_muxer->pb, url.c_str(), AVIO_FLAG_WRITE));
        // The muxer frees its url with av_free, so it needs a copy of its own from av_strdup.
        m_muxer->url = av_strdup(url.c_str());
        AVDictionary *muxing = nullptr;
        if (h264)
            av_dict_set(&muxing, "movflags", "+faststart", 0);
        const int header = avformat_write_header(m_muxer, &muxing);
        av_dict_free(&muxing);
        check(header);
        m_frame->format = m_encoder->pix_fmt;
        m_frame->width = info.width;
        m_frame->height = info.height;
        // Format and size must be set first, as they decide the buffer's size. Rows may be padded,
        // so linesize can exceed the bytes of a row.
        check(av_frame_get_buffer(m_frame, 0));
    }

    // Also cleans up after an open() that stopped halfway: the free functions accept pointers that
    // are still null. The file is closed separately because avformat_free_context does not close
    // pb.
    ~FfmpegEncoder() override
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_encoder);
        if (m_muxer) {
            avio_closep(&m_muxer->pb);
            avformat_free_context(m_muxer);
        }
    }

    void writeFrame(const std::uint8_t *pixels) override
    {
        // The encoder may still hold a reference to the previous frame's buffer. This call then
        // provides a new one; without it, fill() would overwrite a picture not yet encoded.
        check(av_frame_make_writable(m_frame));
        fill(pixels);
        m_frame->pts = m_next++;
        check(avcodec_send_frame(m_encoder, m_frame));
        // Draining after each frame also makes room in the encoder, so the next avcodec_send_frame
        // is not turned away with EAGAIN.
        drain();
    }

    void finish() override
    {
        // A null frame starts the flush: the encoder gives up the frames it held back, and drain()
        // runs to the end of the stream. The trailer must wait for those packets, since the index
        // lists them.
        check(avcodec_send_frame(m_encoder, nullptr));
        drain();
        check(av_write_trailer(m_muxer));
        // Buffered writes can fail late, for instance on a full disc, so the buffer is flushed and
        // the stored error read before closing. avio_closep also nulls pb, so the destructor does
        // not close it again.
        avio_flush(m_muxer->pb);
        check(m_muxer->pb->error);
        check(avio_closep(&m_muxer->pb));
    }

private:
    void fill(const std::uint8_t *pixels)
    {
        const std::size_t width = std::size_t(m_info.width);
        if (m_format == VideoFormat::H264) {
            toYuv420(pixels, m_info.layout, m_info.width, m_info.height,
                     {m_frame->data[0], m_frame->linesize[0], m_frame->data[1], m_frame->linesize[1],
                      m_frame->data[2], m_frame->linesize[2]});
            return;
        }
        for (std::int32_t y = 0; y < m_info.height; ++y) {
            if (m_info.layout == PixelLayout::Grey) {
                // Copied row by row because the frame's rows may be padded while the input's are
                // packed.
                std::memcpy(m_frame->data[0] + std::size_t(y) * std::size_t(m_frame->linesize[0]),
                            pixels + std::size_t(y) * width, width);
                continue;
            }
            // 0RGB in a 32-bit word each, in the machine's order (FFV1's RGB).
            const std::uint8_t *row = pixels + 3 * std::size_t(y) * width;
            // Red 0x12, green 0x34 and blue 0x56 make the word 0x00123456.
            auto *out = reinterpret_cast<std::uint32_t *>(m_frame->data[0] + std::size_t(y) * std::size_t(m_frame->linesize[0]));
            for (std::size_t x = 0; x < width; ++x)
                out[x] = std::uint32_t(row[3 * x]) << 16 | std::uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
        }
    }

    void drain()
    {
        for (;;) {
            const int received = avcodec_receive_packet(m_encoder, m_packet);
            // One frame may yield no packet or several. EAGAIN means the encoder wants more input,
            // AVERROR_EOF that the flush is complete; both are normal ends here.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            check(received);
            // The muxer may have replaced the stream's time base when it wrote the header.
            // Matroska counts milliseconds, so at 30 fps frame 3 becomes 100.
            av_packet_rescale_ts(m_packet, m_encoder->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            const int written = av_interleaved_write_frame(m_muxer, m_packet);
            // Unreferenced before the check, so that a failed write leaves no packet data behind.
            av_packet_unref(m_packet);
            check(written);
            check(m_muxer->pb->error);
        }
    }

    std::string m_path;
    VideoFormat m_format;
    VideoInfo m_info;
    AVFormatContext *m_muxer = nullptr;
    AVStream *m_stream = nullptr;
    AVCodecContext *m_encoder = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    // The next frame's timestamp, counted in frames from 0.
    std::int64_t m_next = 0;
};

class FfmpegLibrary : public EncoderLibrary {
public:
    std::unique_ptr<FrameEncoder> encoder(const std::string &path, VideoFormat format, const VideoInfo &info) override
    {
        // The object is owned before open() runs, so if that throws, the destructor releases
        // whatever was already set up.
        auto encoder = std::make_unique<FfmpegEncoder>(path, format, info);
        encoder->open();
        return encoder;
    }
};

} // namespace

} // namespace moravel::video

// C linkage gives the entry point a plain name to look up. The caller gets a pointer to a static
// object and must not delete it; a different version number gets null, so mismatched interfaces
// are never used together.
extern "C" moravel::video::EncoderLibrary *moravel_encoder_library(int version)
{
    static moravel::video::FfmpegLibrary library;
    return version == moravel::video::kEncoderLibraryVersion ? &library : nullptr;
}
