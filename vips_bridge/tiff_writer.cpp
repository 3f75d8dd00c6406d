#include "vips_bridge/tiff_writer.h"

#include "files/descriptor_io.h"
#include "formats/picture_formats.h"
#include "vips_bridge/libvips.h"
#include "vips_bridge/vips_row_feed.h"

#include <vips/vips.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace moravel {

namespace {

constexpr int kTileSide = 256;

std::string descriptionOf(const std::vector<TextEntry> &text)
{
    std::string description;
    for (const TextEntry &entry : text) {
        if (entry.key.empty() || entry.key.find_first_of("=\n") != std::string::npos
            || entry.value.find('\n') != std::string::npos)
            throw PictureWriteError("a TIFF text key must be non-empty without '=' or newlines, "
                                    "and a value without newlines");
        description += entry.key + "=" + entry.value + "\n";
    }
    return description;
}

// The file libvips writes, as its target's signals see it.
struct SavedFile {
    SavedFile() = default;
    SavedFile(const SavedFile &) = delete;
    SavedFile &operator=(const SavedFile &) = delete;
    ~SavedFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
    std::atomic<int> writeError{0};  // the first failed write's errno
};

// libvips 8.14 crashes when tiffsave fails with a pyramid (it seeks in a
// target it has already let go while closing the pyramid's levels). So its
// writes never fail: the first error is kept, the rest is thrown away, and
// the writer reports the error itself.
gint64 writeBytes(VipsTargetCustom *, const void *data, gint64 length, gpointer file)
{
    auto &f = *static_cast<SavedFile *>(file);
    if (f.writeError.load() == 0) {
        try {
            writeAll(f.fd, data, std::size_t(length));
        } catch (const PictureWriteError &) {
            f.writeError.store(errno != 0 ? errno : EIO);
        }
    }
    return length;
}

gint64 readBytes(VipsTargetCustom *, void *buffer, gint64 length, gpointer file)
{
    ssize_t got;
    do
        got = ::read(static_cast<SavedFile *>(file)->fd, buffer, std::size_t(length));
    while (got < 0 && errno == EINTR);
    return got;
}

gint64 seekBytes(VipsTargetCustom *, gint64 offset, int whence, gpointer file)
{
    return ::lseek(static_cast<SavedFile *>(file)->fd, off_t(offset), whence);
}

int endBytes(VipsTargetCustom *, gpointer) { return 0; }

// A scratch file in TMPDIR; its name is removed once the target has opened it.
int openScratchFile(std::string &name)
{
    const char *base = std::getenv("TMPDIR");
    name = std::string(base && *base ? base : "/tmp") + "/moravel-tiff-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw PictureWriteError(systemMessage(errno));
    return fd;
}

struct GObjectUnref {
    void operator()(void *object) const { g_object_unref(object); }
};
using TargetPointer = std::unique_ptr<VipsTarget, GObjectUnref>;

// The target libvips saves into. Its file name (the file we write, which
// libvips opens too) tells it to keep the pyramid's levels in temporary
// files rather than in memory; the bytes go through the signals above.
TargetPointer targetOver(SavedFile &file, const std::string &name)
{
    auto *target = VIPS_TARGET_CUSTOM(g_object_new(VIPS_TYPE_TARGET_CUSTOM, "filename", name.c_str(), nullptr));
    TargetPointer owned(VIPS_TARGET(target));
    if (vips_object_build(VIPS_OBJECT(target)) != 0)
        throw PictureWriteError(takeLibvipsError());
    g_signal_connect(target, "write", G_CALLBACK(writeBytes), &file);
    g_signal_connect(target, "read", G_CALLBACK(readBytes), &file);
    g_signal_connect(target, "seek", G_CALLBACK(seekBytes), &file);
    g_signal_connect(target, "end", G_CALLBACK(endBytes), &file);
    return owned;
}

// What the save works with. An abandoned save is left waiting with it (see
// the constructor below), so it is shared with the save's thread.
struct TiffSave {
    std::string description;  // the ImageDescription tag
    SavedFile file;           // a descriptor of its own on the target, or the scratch file
    TargetPointer target;     // after file: its signals write into it

    int operator()(VipsImage *image) const
    {
        if (!description.empty())
            vips_image_set_string(image, VIPS_META_IMAGEDESCRIPTION, description.c_str());
        return vips_tiffsave_target(image, target.get(), "tile", TRUE, "tile_width", kTileSide, "tile_height",
                                    kTileSide, "pyramid", TRUE, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE,
                                    "predictor", VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, "bigtiff", TRUE, nullptr);
    }
};

std::shared_ptr<TiffSave> saveInto(const OutputTarget &target, std::string description)
{
    auto save = std::make_shared<TiffSave>();
    save->description = std::move(description);
    if (target.regular) {
        // A descriptor of its own: a save left waiting keeps it after the
        // owner has closed and removed the file.
        save->file.fd = ::fcntl(target.fd, F_DUPFD_CLOEXEC, 0);
        if (save->file.fd < 0)
            throw PictureWriteError(systemMessage(errno));
        save->target = targetOver(save->file, target.path);
        return save;
    }
    std::string scratchName;
    save->file.fd = openScratchFile(scratchName);
    try {
        save->target = targetOver(save->file, scratchName);
    } catch (...) {
        ::unlink(scratchName.c_str());
        throw;
    }
    ::unlink(scratchName.c_str());  // open now, and gone from the folder whatever happens
    return save;
}

class TiffWriter : public RowWriter {
public:
    TiffWriter(const PictureInfo &info, const OutputTarget &target, int threads)
        : m_save(startedSaveInto(info, target, threads)),
          m_deviceFd(target.regular ? -1 : target.fd),
          // A failing tiffsave with a pyramid is what crashes libvips 8.14
          // (above), and ending the rows early would fail it: an abandoned
          // picture's save is left waiting instead, until the program ends.
          m_feed(info, [save = m_save](VipsImage *image) { return (*save)(image); },
                 VipsRowFeed::Abandon::LeaveTheSaveWaiting, needsOf(info, threads))
    {
    }

    void writeRow(const std::uint8_t *pixels) override
    {
        throwWriteError();
        m_feed.push(pixels);
    }

    void finish() override
    {
        m_feed.finish();
        throwWriteError();
        // A TIFF for a device or a FIFO: the whole scratch file, once complete.
        if (m_deviceFd >= 0)
            copyWholeFile(m_save->file.fd, m_deviceFd);
    }

private:
    // A save that cannot make its files or threads crashes (above): room
    // for a temporary file a reduced level and twice as many for libvips's
    // own, measured at one and a half.
    static LibvipsNeeds needsOf(const PictureInfo &info, int threads)
    {
        const int levels = int(tiffReducedLevels(info.width, info.height).size());
        return libvipsNeeds(info, vips_concurrency_get(), threads, 3 + 2 * levels);
    }

    static std::shared_ptr<TiffSave> startedSaveInto(const PictureInfo &info, const OutputTarget &target,
                                                     int threads)
    {
        if (!startLibvips())
            throw PictureWriteError(kLibvipsCannotStart);
        if (threads > 0)
            vips_concurrency_set(threads);
        // Before the target too: libvips opens the file by its name.
        ensureRoomFor(needsOf(info, threads));
        return saveInto(target, descriptionOf(info.text));
    }

    void throwWriteError() const
    {
        if (const int error = m_save->file.writeError.load())
            throw PictureWriteError(systemMessage(error));
    }

    std::shared_ptr<TiffSave> m_save;
    int m_deviceFd;  // for a scratch file: where it goes at the end
    VipsRowFeed m_feed;
};

} // namespace

std::unique_ptr<RowWriter> makeTiffWriter(const PictureInfo &info, const OutputTarget &target, int threads)
{
    return std::make_unique<TiffWriter>(info, target, threads);
}

} // namespace moravel
