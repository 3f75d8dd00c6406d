/*
 * Writes a video either as one encoded file or as a folder of numbered PNG frames, behind one
 * interface. Both build their output under a temporary name, and commit puts it at the target. The
 * calls must come in that order: each frame from the first to the last, then finish, then commit.
 * The file's name chooses the format, and the remaining functions check the frame size for that
 * format and describe its settings as text.
 */
#include "video/video_output.h"

#include "files/descriptor_io.h"
#include "files/folder_entries.h"
#include "files/output_file.h"
#include "files/temporary_names.h"
#include "formats/picture_formats.h"
#include "video/encoder_library.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moravel::video {

namespace {

[[noreturn]] void failWith(int error) { throw PictureWriteError(systemMessage(error)); }

// The tail must be in lower case, since only the name's letters are folded. A bare extension does
// not match: "clips/a.MP4" ends with ".mp4" here, but ".mp4" and "clips/.mp4" do not.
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

// An encoded video through the temporary file of an OutputFile, which the
// module's encoder writes by its name.
class EncodedVideo : public VideoOutput {
public:
    EncodedVideo(const std::string &path, VideoFormat format, const VideoInfo &info) : m_file(path)
    {
        // Loaded before the file is opened, so a module that cannot be used fails first.
        EncoderLibrary &library = encoderLibrary();
        m_file.open();
        if (m_file.direct())
            failWith(ESPIPE);  // refused by the command line before; a video needs a file it can seek in
        m_encoder = library.encoder(m_file.target().path, format, info);
    }

    void writeFrame(const std::uint8_t *pixels) override { m_encoder->writeFrame(pixels); }
    void finish() override
    {
        m_encoder->finish();
        // Destroys the encoder before commit puts the file in place; m_encoder is null from here
        // on, so no frame may follow.
        m_encoder.reset();
    }
    bool commit(const KeepDecision &keep) override { return m_file.commit(keep); }

private:
    OutputFile m_file;  // destroyed after the encoder: the file outlives its writer
    std::unique_ptr<FrameEncoder> m_encoder;
};

// Whether every entry of the folder is a frame or our own hidden temporary file.
bool holdsOnlyFrames(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened counts as holding something else, so it is not replaced.
    if (fd < 0)
        return false;
    FolderEntries entries(fd);
    bool frames = true;
    while (const char *name = entries.next()) {
        const std::string_view entry = name;
        // Only digits may stand between prefix and ending. In "frame-000012.png", 16 characters
        // long, the first non-digit from 6 on is at 12, which is 16 - 4; "frame-.png" fails the
        // length test.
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
        // A trailing slash would make lstat follow a link and would hide the leaf name. "out//"
        // becomes "out", while "/" stays.
        while (target.size() > 1 && target.back() == '/')
            target.pop_back();
        m_target = target;
        struct stat status {};
        if (::lstat(target.c_str(), &status) == 0) {
            // A link to a folder is refused too, as lstat reports the link itself.
            if (!S_ISDIR(status.st_mode) || !holdsOnlyFrames(target))
                throw PictureWriteError("it is not a folder of frames that moravel-render wrote");
            m_replaces = true;
        }
        const std::string folder = folderOf(target);
        // Made in the target's own folder, so that commit only has to rename. mkdtemp writes over
        // the X's in place, so the name is final only after it returns.
        std::string name = folder + "/" + hiddenName(folder, leafOf(target), ".XXXXXX");
        if (!::mkdtemp(name.data()))
            failWith(errno);
        m_folder = name;
        m_registered.assign(name);
    }

    ~FrameFolder() override
    {
        // Covers a failed run as well as a commit that returned false.
        if (!m_committed)
            m_registered.remove();
    }

    void writeFrame(const std::uint8_t *pixels) override
    {
        // Frames are numbered by call, from 0: the third call writes frame-000002.png.
        const std::string path = m_folder + "/" + frameFileName(m_next++);
        // With O_EXCL a name that already exists is an error, never overwritten.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            failWith(errno);
        // Declared before the writer, so it closes the descriptor after the writer is gone, also
        // when a row throws.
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
        // Each frame is flushed here, before commit can give the folder its final name.
        if (::fsync(fd) != 0)
            failWith(errno);
    }

    // Nothing is left to do, since writeFrame completes each file itself.
    void finish() override {}

    bool commit(const KeepDecision &keep) override
    {
        const OpenFolder folder(folderOf(m_target));
        const std::string temporary = leafOf(m_folder);
        const std::string leaf = leafOf(m_target);
        Placed placed = putInPlace(folder.fd(), temporary, folder.fd(), leaf);
        // Nothing has moved in this case, and removing the old frames cannot be undone, so keep is
        // asked first. In the other branch it is asked after the move, which takeBack can reverse.
        if (placed == Placed::Unsupported) {
            if (keep && !keep())
                return false;
            // Without an exchange in one step: the old frames go first.
            if (m_replaces && !removeFolderTree(m_target.c_str()))
                failWith(ENOTEMPTY);
            // A folder can be renamed only onto an absent or empty one, hence the removal before.
            if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), leaf.c_str()) != 0)
                failWith(errno);
            placed = Placed::New;
        } else if (keep && !keep()) {
            // m_committed stays false, so the destructor then removes what stands under the
            // temporary name.
            takeBack(placed, folder.fd(), temporary, folder.fd(), leaf);
            return false;
        }
        // Set before the cleaning up, because the new frames now stand at the target and the
        // destructor must leave the names alone.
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
    // Whether the target existed at construction; read only when no exchange in one step is
    // possible.
    bool m_replaces = false;
    bool m_committed = false;
    std::int64_t m_next = 0;
};

} // namespace

std::optional<VideoFormat> videoFormatForName(std::string_view name)
{
    // Tested first, so "a.mp4/" is a folder of frames and "a.mp4" an H.264 file.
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
    // 4:2:0 keeps one colour sample for each 2x2 pixels, so 1920x1080 passes and 1921x1080 does
    // not.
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
        // Preset, quality, threads and parameters follow the constants in the header; the other
        // words are fixed text and must be changed by hand.
        return std::string("libx264 preset=") + kX264Preset + " crf=" + kX264Crf + " threads="
               + std::to_string(kX264Threads) + " " + kX264Params + " yuv420p bt709 tv faststart bitexact";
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
    return std::make_unique<EncodedVideo>(path, format, info);
}

std::string frameFileName(std::int64_t frame)
{
    char name[32];
    // Six digits are a minimum: frame 1234567 gets seven, which holdsOnlyFrames accepts as well.
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame));
    return name;
}

} // namespace moravel::video
