#include "video/video_output.h"

#include "formats/descriptor_io.h"
#include "formats/folder_entries.h"
#include "formats/output_file.h"
#include "formats/picture_formats.h"
#include "formats/temporary_names.h"
#include "video/yuv_conversion.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moravel::video {

namespace {

// The pinned set-up of the encoders: what makes their files the same on every machine.
constexpr int kX264Threads = 8;
constexpr const char *kX264Preset = "medium";
constexpr const char *kX264Crf = "18";
constexpr int kFfv1Slices = 16;

[[noreturn]] void failWith(int error) { throw PictureWriteError(systemMessage(error)); }

// A library's error code in the system's words where it is an errno.
[[noreturn]] void failWithAv(int code)
{
    if (code < 0 && code > -4096 && AVERROR(AVUNERROR(code)) == code)
        failWith(AVUNERROR(code));
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    throw PictureWriteError(text);
}

void check(int code)
{
    if (code < 0)
        failWithAv(code);
}

bool endsWithNoCase(std::string_view name, std::string_view tail)
{
    if (name.size() <= tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = name[name.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != tail[i])
            return false;
    }
    return name[name.size() - tail.size() - 1] != '/';
}

// H.264 or FFV1 through libavcodec into a file of libavformat's, written
// through the temporary file of an OutputFile.
class EncodedVideo : public VideoOutput {
public:
    EncodedVideo(const std::string &path, VideoFormat format, const VideoInfo &info)
        : m_file(path), m_format(format), m_info(info)
    {
    }

    // Apart from the constructor, so that the destructor frees what a failure leaves.
    void open()
    {
        const VideoFormat format = m_format;
        const VideoInfo &info = m_info;
        av_log_set_level(AV_LOG_QUIET);
        m_file.open();
        if (m_file.direct())
            failWith(ESPIPE);  // refused by the command line before; a video needs a file it can seek in
        const bool h264 = format == VideoFormat::H264;
        check(avformat_alloc_output_context2(&m_muxer, nullptr, h264 ? "mp4" : "matroska", nullptr));
        m_muxer->flags |= AVFMT_FLAG_BITEXACT;
        const AVCodec *codec = avcodec_find_encoder_by_name(h264 ? "libx264" : "ffv1");
        if (!codec)
            throw PictureWriteError(std::string("the encoder ") + (h264 ? "libx264" : "ffv1")
                                    + " is missing from libavcodec");
        m_stream = avformat_new_stream(m_muxer, nullptr);
        m_encoder = avcodec_alloc_context3(codec);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_stream || !m_encoder || !m_frame || !m_packet)
            throw std::bad_alloc();
        m_encoder->width = info.width;
        m_encoder->height = info.height;
        m_encoder->time_base = AVRational{1, info.fps};
        m_encoder->framerate = AVRational{info.fps, 1};
        m_encoder->flags |= AV_CODEC_FLAG_BITEXACT;
        if (m_muxer->oformat->flags & AVFMT_GLOBALHEADER)
            m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary *options = nullptr;
        if (h264) {
            m_encoder->pix_fmt = AV_PIX_FMT_YUV420P;
            m_encoder->colorspace = AVCOL_SPC_BT709;
            m_encoder->color_primaries = AVCOL_PRI_BT709;
            m_encoder->color_trc = AVCOL_TRC_BT709;
            m_encoder->color_range = AVCOL_RANGE_MPEG;
            m_encoder->thread_count = kX264Threads;
            av_dict_set(&options, "preset", kX264Preset, 0);
            av_dict_set(&options, "crf", kX264Crf, 0);
        } else {
            m_encoder->pix_fmt = info.layout == PixelLayout::Grey ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_0RGB32;
            m_encoder->thread_count = kFfv1Slices;
            av_dict_set(&options, "level", "3", 0);
            av_dict_set(&options, "slices", std::to_string(kFfv1Slices).c_str(), 0);
            av_dict_set(&options, "slicecrc", "1", 0);
        }
        const int opened = avcodec_open2(m_encoder, codec, &options);
        av_dict_free(&options);
        check(opened);
        check(avcodec_parameters_from_context(m_stream->codecpar, m_encoder));
        m_stream->time_base = m_encoder->time_base;
        m_stream->avg_frame_rate = m_encoder->framerate;
        // libavformat writes the temporary file by its name (the MP4
        // muxer reads it back to put the index first).
        const std::string url = "file:" + m_file.target().path;
        check(avio_open(&m_muxer->pb, url.c_str(), AVIO_FLAG_WRITE));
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
        check(av_frame_get_buffer(m_frame, 0));
    }

    ~EncodedVideo() override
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
        check(av_frame_make_writable(m_frame));
        fill(pixels);
        m_frame->pts = m_next++;
        check(avcodec_send_frame(m_encoder, m_frame));
        drain();
    }

    void finish() override
    {
        check(avcodec_send_frame(m_encoder, nullptr));
        drain();
        check(av_write_trailer(m_muxer));
        avio_flush(m_muxer->pb);
        check(m_muxer->pb->error);
        check(avio_closep(&m_muxer->pb));
    }

    bool commit(const KeepDecision &keep) override { return m_file.commit(keep); }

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
                std::memcpy(m_frame->data[0] + std::size_t(y) * std::size_t(m_frame->linesize[0]),
                            pixels + std::size_t(y) * width, width);
                continue;
            }
            // 0RGB in a 32-bit word each, in the machine's order (FFV1's RGB).
            const std::uint8_t *row = pixels + 3 * std::size_t(y) * width;
            auto *out = reinterpret_cast<std::uint32_t *>(m_frame->data[0] + std::size_t(y) * std::size_t(m_frame->linesize[0]));
            for (std::size_t x = 0; x < width; ++x)
                out[x] = std::uint32_t(row[3 * x]) << 16 | std::uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
        }
    }

    void drain()
    {
        for (;;) {
            const int received = avcodec_receive_packet(m_encoder, m_packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            check(received);
            av_packet_rescale_ts(m_packet, m_encoder->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            const int written = av_interleaved_write_frame(m_muxer, m_packet);
            av_packet_unref(m_packet);
            check(written);
            check(m_muxer->pb->error);
        }
    }

    OutputFile m_file;
    VideoFormat m_format;
    VideoInfo m_info;
    AVFormatContext *m_muxer = nullptr;
    AVStream *m_stream = nullptr;
    AVCodecContext *m_encoder = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    std::int64_t m_next = 0;
};

// Whether every entry of the folder is a frame or our own hidden temporary file.
bool holdsOnlyFrames(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    FolderEntries entries(fd);
    bool frames = true;
    while (const char *name = entries.next()) {
        const std::string_view entry = name;
        const bool frame = entry.size() > 10 && entry.starts_with("frame-") && entry.ends_with(".png")
                           && entry.find_first_not_of("0123456789", 6) == entry.size() - 4;
        frames = frames && frame;
    }
    ::close(fd);
    return frames;
}

// PNG frames into a temporary folder beside the target, put in its place at the end.
class FrameFolder : public VideoOutput {
public:
    FrameFolder(const std::string &path, const VideoInfo &info) : m_info(info)
    {
        std::string target = path;
        while (target.size() > 1 && target.back() == '/')
            target.pop_back();
        m_target = target;
        struct stat status {};
        if (::lstat(target.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode) || !holdsOnlyFrames(target))
                throw PictureWriteError("it is not a folder of frames that moravel-render wrote");
            m_replaces = true;
        }
        const std::string folder = folderOf(target);
        std::string name = folder + "/" + hiddenName(folder, leafOf(target), ".XXXXXX");
        if (!::mkdtemp(name.data()))
            failWith(errno);
        m_folder = name;
        m_registered.assign(name);
    }

    ~FrameFolder() override
    {
        if (!m_committed)
            m_registered.remove();
    }

    void writeFrame(const std::uint8_t *pixels) override
    {
        const std::string path = m_folder + "/" + frameFileName(m_next++);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            failWith(errno);
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        const PictureInfo picture{m_info.width, m_info.height, m_info.layout, {}};
        const std::unique_ptr<RowWriter> writer =
            makeRowWriter(PictureFormat::Png, picture, OutputTarget{fd, true, true, path}, 0);
        const std::size_t row = std::size_t(m_info.width) * std::size_t(bytesPerPixel(m_info.layout));
        for (std::int32_t y = 0; y < m_info.height; ++y)
            writer->writeRow(pixels + std::size_t(y) * row);
        writer->finish();
        if (::fsync(fd) != 0)
            failWith(errno);
    }

    void finish() override {}

    bool commit(const KeepDecision &keep) override
    {
        const OpenFolder folder(folderOf(m_target));
        const std::string temporary = leafOf(m_folder);
        const std::string leaf = leafOf(m_target);
        Placed placed = putInPlace(folder.fd(), temporary, folder.fd(), leaf);
        if (placed == Placed::Unsupported) {
            if (keep && !keep())
                return false;
            // Without an exchange in one step: the old frames go first.
            if (m_replaces && !removeFolderTree(m_target.c_str()))
                failWith(ENOTEMPTY);
            if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), leaf.c_str()) != 0)
                failWith(errno);
            placed = Placed::New;
        } else if (keep && !keep()) {
            takeBack(placed, folder.fd(), temporary, folder.fd(), leaf);
            return false;
        }
        m_committed = true;
        if (placed == Placed::Exchanged)
            removeFolderTree(m_folder.c_str());  // the old frames, now under the temporary name
        m_registered.forget();
        folder.sync();
        return true;
    }

private:
    VideoInfo m_info;
    std::string m_target;
    std::string m_folder;
    TemporaryName m_registered;
    bool m_replaces = false;
    bool m_committed = false;
    std::int64_t m_next = 0;
};

} // namespace

std::optional<VideoFormat> videoFormatForName(std::string_view name)
{
    if (!name.empty() && name.back() == '/')
        return VideoFormat::PngFrames;
    if (endsWithNoCase(name, ".mp4"))
        return VideoFormat::H264;
    if (endsWithNoCase(name, ".mkv"))
        return VideoFormat::Ffv1;
    return std::nullopt;
}

std::optional<std::string> videoSizeProblem(VideoFormat format, std::int32_t width, std::int32_t height)
{
    if (format == VideoFormat::H264 && (width % 2 != 0 || height % 2 != 0))
        return "H.264 in 4:2:0 needs an even width and height";
    if (format == VideoFormat::H264 && (width > 8192 || height > 4320))
        return "H.264 takes at most 8192x4320";
    return std::nullopt;
}

std::string encoderSettingsText(VideoFormat format)
{
    switch (format) {
    case VideoFormat::H264:
        return std::string("libx264 preset=") + kX264Preset + " crf=" + kX264Crf + " threads="
               + std::to_string(kX264Threads) + " yuv420p bt709 tv faststart bitexact";
    case VideoFormat::Ffv1:
        return "ffv1 level=3 slices=" + std::to_string(kFfv1Slices) + " slicecrc=1 bitexact";
    case VideoFormat::PngFrames:
        return "png";
    }
    return {};
}

std::unique_ptr<VideoOutput> openVideoOutput(const std::string &path, VideoFormat format, const VideoInfo &info)
{
    if (format == VideoFormat::PngFrames)
        return std::make_unique<FrameFolder>(path, info);
    auto video = std::make_unique<EncodedVideo>(path, format, info);
    video->open();
    return video;
}

std::string frameFileName(std::int64_t frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame));
    return name;
}

} // namespace moravel::video
