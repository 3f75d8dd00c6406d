/*
 * Encodes a grey or colour picture as BMP or PNG into a QSaveFile, which takes the target's name
 * on commit. open() must succeed before write(), and both overloads of write() share
 * writeAndCommit(). The keepGoing callback is asked before each chunk and once more before the
 * commit, so a stop can come from inside an encoder or after it has finished.
 */
#include "cli/picture_file.h"

#include "formats/bmp_codec.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include <vector>

namespace moravel::cli {

// Every write asks whether to go on first, so an interrupted PNG encoder or
// bitmap stream fails at its next chunk instead of running to the end.
class StoppableSaveFile : public QSaveFile {
public:
    StoppableSaveFile(const QString &name, std::function<bool()> keepGoing)
        : QSaveFile(name), m_keepGoing(std::move(keepGoing))
    {
    }

    bool stopped() const { return m_stopped; }

protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        // A stop is final: once m_stopped is set, the callback is not asked again and each later
        // write fails too. The -1 is how a QIODevice reports an error to its caller.
        if (m_stopped || !m_keepGoing()) {
            m_stopped = true;
            return -1;
        }
        return QSaveFile::writeData(data, size);
    }

private:
    std::function<bool()> m_keepGoing;
    bool m_stopped = false;
};

namespace {

// Thrown from the byte callback to leave writeBmp24() early, and caught in writeBmpFile(), which
// returns false.
struct WriteFailed {};

// The bitmap writer streams rows of 0xAARRGGBB pixels, bottom row first.
void writeBmp(QIODevice &device, std::int32_t width, std::int32_t height, const BmpRowSource &rowAt)
{
    writeBmp24(width, height, rowAt, [&device](const std::uint8_t *data, std::size_t size) {
        // A short write counts as a failure as well, not just -1.
        if (device.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            throw WriteFailed{};
    });
}

bool writeBmpFile(QIODevice &device, const GreyPicture &picture)
{
    // One buffer serves all rows, so the pointer handed out below holds a row's pixels only until
    // the next row is asked for.
    std::vector<std::uint32_t> row(std::size_t(picture.width));
    try {
        writeBmp(device, picture.width, picture.height, [&](int y) {
            const std::uint8_t *levels = picture.row(y);
            // The multiplication copies the level into red, green and blue: 0x80 gives 0x808080,
            // and with the opaque alpha 0xFF808080. The largest level, 0xFF, gives 0xFFFFFF, so
            // nothing carries into the alpha byte.
            for (std::size_t x = 0; x < row.size(); ++x)
                row[x] = 0xFF000000u | std::uint32_t(levels[x]) * 0x010101u;
            return row.data();
        });
    } catch (const WriteFailed &) {
        return false;
    }
    return true;
}

bool writeBmpFile(QIODevice &device, const ColourPicture &picture)
{
    try {
        writeBmp(device, picture.width, picture.height, [&](int y) { return picture.row(y); });
    } catch (const WriteFailed &) {
        return false;
    }
    return true;
}

// QImage views of our buffers, without a copy.
QImage imageOf(const GreyPicture &picture)
{
    // The image borrows the buffer, so the picture must outlive it. The row length is passed
    // because QImage otherwise expects rows padded to 4 bytes: a picture 5 wide has rows of 5
    // bytes here, not 8.
    return QImage(picture.levels.data(), picture.width, picture.height, qsizetype(picture.width),
                  QImage::Format_Grayscale8);
}

QImage imageOf(const ColourPicture &picture)
{
    return QImage(reinterpret_cast<const uchar *>(picture.pixels.data()), picture.width, picture.height,
                  qsizetype(picture.width) * 4, QImage::Format_RGB32);
}

bool writePngFile(QIODevice &device, const QImage &image)
{
    QImageWriter writer(&device, "png");
    return writer.write(image);
}

} // namespace

PictureFile::PictureFile(std::string fileName, OutputFormat format, std::function<bool()> keepGoing)
    : m_fileName(std::move(fileName)), m_format(format), m_keepGoing(std::move(keepGoing))
{
}

// Defined here, where StoppableSaveFile is a complete type, as the unique_ptr needs to delete it;
// the header only declares it.
PictureFile::~PictureFile() = default;

bool PictureFile::open()
{
    m_file = std::make_unique<StoppableSaveFile>(QFile::decodeName(QByteArray::fromStdString(m_fileName)),
                                                 m_keepGoing);
    return m_file->open(QIODevice::WriteOnly);
}

PictureFile::Outcome PictureFile::write(const GreyPicture &picture) { return writeAndCommit(picture); }
PictureFile::Outcome PictureFile::write(const ColourPicture &picture) { return writeAndCommit(picture); }

template <class Picture> PictureFile::Outcome PictureFile::writeAndCommit(const Picture &picture)
{
    // Covers a write() without open() and one after an open() that failed.
    if (!m_file || !m_file->isOpen())
        return Outcome::CannotCreate;
    const bool written = m_format == OutputFormat::Bmp ? writeBmpFile(*m_file, picture)
                                                       : writePngFile(*m_file, imageOf(picture));
    // A request that came after the last byte still wins: no file on an interrupted run.
    if (m_file->stopped() || !m_keepGoing()) {
        // Tested before the result of the encoder, because a stop makes the encoder fail too and
        // would otherwise be reported as CannotCreate.
        m_file->cancelWriting();
        return Outcome::Stopped;
    }
    // After a failed encoding the commit is skipped, so the target keeps its old content.
    if (!written || !m_file->commit())
        return Outcome::CannotCreate;
    return Outcome::Saved;
}

} // namespace moravel::cli
