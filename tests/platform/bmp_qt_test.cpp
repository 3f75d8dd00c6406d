// Saving and loading bitmap files for Qt images: what is written reads back
// in Qt's own reader, and a save that fails leaves nothing behind.

#include "formats/bmp_codec.h"
#include "platform/bmp_qt.h"
#include "platform/exceptions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

namespace moravel {
namespace {

QImage patternImage(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37 + y) & 0xff, (y * 53 + 7) & 0xff, (x * y * 11) & 0xff));
    return image.convertToFormat(format);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeContents(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Expects saveBmpFile to throw EFCreateError naming the file.
void expectCreateError(const QImage &image, const QString &fileName)
{
    try {
        saveBmpFile(image, fileName);
        ADD_FAILURE() << "no exception for " << fileName.toStdString();
    } catch (const EFCreateError &error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + QDir::toNativeSeparators(fileName).toStdString());
    }
}

TEST(SaveBmpFile, QtReadsTheFileBackPixelForPixel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Odd widths need row padding; other formats are converted first.
    const struct { int width, height; QImage::Format format; } cases[] = {
        {7, 5, QImage::Format_RGB32}, {1, 1, QImage::Format_RGB32}, {64, 3, QImage::Format_RGB32},
        {5, 4, QImage::Format_ARGB32}, {6, 2, QImage::Format_RGB888},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + " x " + std::to_string(test.height));
        const QImage image = patternImage(test.width, test.height, test.format);
        const QString path = dir.filePath("picture.bmp");
        saveBmpFile(image, path);

        EXPECT_EQ(QFile(path).size(), bmp24FileSize(test.width, test.height));
        QImage read;
        ASSERT_TRUE(read.load(path, "BMP"));
        ASSERT_EQ(read.size(), image.size());
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(read.pixel(x, y), image.pixel(x, y) | 0xff000000u) << "pixel " << x << ", " << y;

        // And our own reader agrees.
        EXPECT_EQ(loadBmp(path), image.convertToFormat(QImage::Format_RGB32));
    }
}

TEST(SaveBmpFile, ReplacesAnExistingFileWithoutLeavingTemporaries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("old.bmp");
    writeContents(path, QByteArray(100000, 'x'));

    saveBmpFile(patternImage(3, 3), path);
    EXPECT_EQ(QFile(path).size(), bmp24FileSize(3, 3));
    EXPECT_EQ(loadBmp(path), patternImage(3, 3));
    EXPECT_EQ(entries(dir.path()), QStringList{"old.bmp"});
}

TEST(SaveBmpFile, FilesThatCannotBeCreatedThrowEFCreateError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage image = patternImage(4, 4);

    // A folder that does not exist.
    expectCreateError(image, dir.filePath("missing/picture.bmp"));
    // A "folder" that is a regular file: fails even for root.
    writeContents(dir.filePath("plain"), "not a folder");
    expectCreateError(image, dir.filePath("plain/picture.bmp"));
    // A folder nothing can be created in, whoever runs the test.
    expectCreateError(image, "/proc/moravel_picture.bmp");
    EXPECT_FALSE(QFile::exists("/proc/moravel_picture.bmp"));
    EXPECT_EQ(entries(dir.path()), QStringList{"plain"});

    // A read-only folder: root may write anywhere, so only others can test it.
    if (geteuid() != 0) {
        const QString locked = dir.filePath("locked");
        ASSERT_TRUE(QDir().mkdir(locked));
        ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        expectCreateError(image, locked + "/picture.bmp");
        EXPECT_TRUE(entries(locked).isEmpty());
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

TEST(SaveBmpFile, AFailedWriteLeavesTheExistingFileUntouched)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("precious.bmp");
    const QByteArray old = "the old picture";
    writeContents(path, old);

    // A file size limit makes the write fail part way, as a full disk would;
    // it binds root as well. Without the signal ignored it would end us.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = 64 * 1024;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    bool threw = false;
    try {
        saveBmpFile(patternImage(300, 300), path); // about 270 KB
    } catch (const EFCreateError &error) {
        threw = true;
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + QDir::toNativeSeparators(path).toStdString());
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(contents(path), old);
    EXPECT_EQ(entries(dir.path()), QStringList{"precious.bmp"});
}

// A FIFO, named directly or through a symbolic link, receives the picture
// and stays a FIFO: the save writes into it instead of renaming a file over it.
TEST(SaveBmpFile, AFifoReceivesThePictureAndStaysAFifo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath("link.bmp");
    ASSERT_TRUE(QFile::link(fifo, link));
    const QImage image = patternImage(5, 3);

    for (const QString &target : {fifo, link}) {
        SCOPED_TRACE(target.toStdString());
        // The reading end is open before the save, and the picture fits the
        // pipe's buffer: nothing waits, whatever the save does.
        const int reader = open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        saveBmpFile(image, target);
        QByteArray received(4096, '\0');
        const ssize_t got = read(reader, received.data(), static_cast<std::size_t>(received.size()));
        close(reader);
        received.resize(got > 0 ? static_cast<qsizetype>(got) : 0);
        EXPECT_EQ(received.size(), bmp24FileSize(5, 3));
        const DecodedBmp bmp = decodeBmp(reinterpret_cast<const std::uint8_t *>(received.constData()),
                                         static_cast<std::size_t>(received.size()));
        ASSERT_EQ(bmp.width, 5);
        ASSERT_EQ(bmp.height, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(bmp.pixels[std::size_t(y * 5 + x)], image.pixel(x, y)) << x << ", " << y;
        struct stat info {};
        ASSERT_EQ(stat(QFile::encodeName(fifo).constData(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        ASSERT_EQ(lstat(QFile::encodeName(link).constData(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
    }
    EXPECT_EQ(entries(dir.path()), (QStringList{"link.bmp", "pipe"}));
}

TEST(SaveBmpFile, AnOversizedImageIsRefusedBeforeAnyFileIsMade)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage wide(40000, 1, QImage::Format_RGB32);
    ASSERT_FALSE(wide.isNull());
    EXPECT_THROW(saveBmpFile(wide, dir.filePath("wide.bmp")), BmpError);
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(LoadBmp, RefusesMissingAndBrokenFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_THROW(loadBmp(dir.filePath("none.bmp")), BmpError);
    writeContents(dir.filePath("broken.bmp"), "BM but nothing more");
    EXPECT_THROW(loadBmp(dir.filePath("broken.bmp")), BmpError);
}

} // namespace
} // namespace moravel
