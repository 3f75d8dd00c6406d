#include "platform/bmp_qt.h"

#include "formats/bmp_codec.h"
#include "platform/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

namespace moravel {

QImage loadBmp(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BmpError("Cannot read bitmap " + QDir::toNativeSeparators(path).toStdString());
    const QByteArray bytes = file.readAll();
    const DecodedBmp bmp = decodeBmp(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                     static_cast<std::size_t>(bytes.size()));

    QImage image(bmp.width, bmp.height, QImage::Format_RGB32);
    if (image.isNull())
        return image; // a bitmap without pixels
    for (int y = 0; y < bmp.height; ++y)
        std::memcpy(image.scanLine(y), bmp.pixels.data() + std::size_t(y) * std::size_t(bmp.width),
                    std::size_t(bmp.width) * sizeof(std::uint32_t));
    return image;
}

namespace {

// The rows of rgb as a 24-bit bitmap into file; a short write fails.
void writeRows(const QImage &rgb, QFileDevice &file, const std::string &nativeName)
{
    writeBmp24(
        rgb.width(), rgb.height(), [&](int y) { return reinterpret_cast<const std::uint32_t *>(rgb.constScanLine(y)); },
        [&](const std::uint8_t *data, std::size_t size) {
            if (file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size))
                != static_cast<qint64>(size))
                throw EFCreateError(nativeName);
        });
}

// A device or a FIFO, directly or through a symbolic link: such a target is
// written into, never replaced by a regular file.
bool isDeviceOrFifo(const QString &fileName)
{
    const QFileInfo info(fileName);  // follows symbolic links
    return info.exists() && !info.isFile() && !info.isDir();
}

} // namespace

void saveBmpFile(const QImage &image, const QString &fileName)
{
    // Format_RGB32 rows are already 0xFFRRGGBB; anything else is converted once.
    const QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    bmp24FileSize(rgb.width(), rgb.height()); // refuse an oversized picture before touching the disk

    const std::string nativeName = QDir::toNativeSeparators(fileName).toStdString();
    if (isDeviceOrFifo(fileName)) {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly))
            throw EFCreateError(nativeName);
        writeRows(rgb, file, nativeName);
        if (!file.flush())
            throw EFCreateError(nativeName);
        return;
    }

    QSaveFile file(fileName);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(nativeName);
    // On an exception the QSaveFile goes out of scope uncommitted and takes
    // its temporary file with it.
    writeRows(rgb, file, nativeName);
    if (!file.commit())
        throw EFCreateError(nativeName);
}

} // namespace moravel
