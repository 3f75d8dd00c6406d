// The Save command through the real save dialog, driven as a person would:
// type a name and accept.

#include "tests/support/main_window_fixture.h"

#include "platform/save_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

namespace moravel::test {
namespace {

// Saves through the real dialog and then inspects the file on disk byte by byte, by reading it
// back as an image, or by listing the folder. The helper saveAs answers the dialog from a timer,
// since the click on Save does not return while the dialog is open. Each test works in its own
// temporary folder, and failures arrive in the fixture's error list.
class SaveTest : public MainWindowTest {
protected:
    // Runs Save; when the dialog comes up, types name (or cancels with an empty one).
    void saveAs(const QString &name, QString *shownName = nullptr)
    {
        // The lambda copies name and the pointer, so the string behind shownName must live until
        // the dialog closes.
        QTimer::singleShot(0, window.get(), [=] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Read before anything is typed, so this is the name the dialog itself proposes.
            if (shownName)
                *shownName = dialog->selectedFiles().value(0);
            if (name.isEmpty()) {
                dialog->reject();
                return;
            }
            // This is the object name inside Qt's own file dialog; a native dialog has no such
            // child.
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(name);
            // QFileDialog declares accept() protected, so it is called by name.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        window->btn_save->click();
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        // A missing file reads as empty, which fails a comparison with the expected contents.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static quint32 le32(const QByteArray &bytes, int at)
    {
        // Each byte passes through quint8 first, because a signed char of 0x80 or more would
        // spread its sign over the higher bytes. The caller makes sure that at + 3 lies inside the
        // array.
        return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16
               | quint32(quint8(bytes[at + 3])) << 24;
    }

    QTemporaryDir folder;
};

TEST_F(SaveTest, WritesTheShownPictureAsABitmapAtItsOwnSize)
{
    resizePicture(37, 21);
    window->btn_countClick(nullptr);
    window->btn_colorClick(nullptr);
    window->resize(80, 50); // shown stretched; written at its own size
    QCoreApplication::processEvents();

    saveAs(folder.filePath("picture"));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    const QString path = folder.filePath("picture.bmp"); // the default extension
    const QByteArray bytes = contents(path);
    // Rows are padded to a multiple of 4 bytes: 37 * 3 = 111 becomes 112, and the whole file has
    // 54 + 112 * 21 = 2406 bytes.
    const int rowBytes = (37 * 3 + 3) / 4 * 4;
    ASSERT_EQ(bytes.size(), 54 + rowBytes * 21);
    EXPECT_EQ(bytes.left(2), "BM");
    EXPECT_EQ(le32(bytes, 2), quint32(bytes.size()));
    EXPECT_EQ(le32(bytes, 6), 0u);   // reserved
    EXPECT_EQ(le32(bytes, 10), 54u); // pixel data offset
    EXPECT_EQ(le32(bytes, 14), 40u);
    EXPECT_EQ(le32(bytes, 18), 37u);
    EXPECT_EQ(le32(bytes, 22), 21u); // positive: rows bottom-up
    // Two 16-bit fields read as one number, the planes in the low half and the bit depth in the
    // high half.
    EXPECT_EQ(le32(bytes, 26), 1u | 24u << 16); // one plane, 24 bits
    EXPECT_EQ(le32(bytes, 30), 0u);  // no compression
    EXPECT_EQ(le32(bytes, 34), quint32(rowBytes * 21));
    for (int at : {38, 42, 46, 50})
        EXPECT_EQ(le32(bytes, at), 0u); // no resolution, no colour counts

    QImage read(path);
    ASSERT_FALSE(read.isNull());
    ASSERT_EQ(read.size(), QSize(37, 21));
    const QImage &shown = window->img->Picture()->image();
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(read.pixel(x, y) & 0xffffff, shown.pixel(x, y) & 0xffffff) << x << "," << y;
}

TEST_F(SaveTest, KeepsAnotherExtensionAndReplacesWithoutAQuestion)
{
    window->btn_colorClick(nullptr); // a white picture with one coloured pixel
    const QString path = folder.filePath("picture.dat");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    saveAs(path);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(contents(path).left(2), "BM");
    EXPECT_FALSE(QFile::exists(path + ".bmp"));
    // The format is named because the extension .dat does not tell it.
    EXPECT_EQ(QImage(path, "BMP").size(), QSize(380, 380));
}

TEST_F(SaveTest, TheNextSaveOpensWithTheChosenName)
{
    window->btn_colorClick(nullptr);
    saveAs(folder.filePath("first.bmp"));
    window->sd->dialog()->selectNameFilter("All files (*.*)");
    QString shown;
    saveAs(QString(), &shown); // cancelled: nothing happens
    EXPECT_EQ(shown, folder.filePath("first.bmp"));
    EXPECT_EQ(window->sd->FilterIndex, 1);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList("first.bmp"));
}

TEST_F(SaveTest, AnEmptyPictureWritesNothing)
{
    // Nothing was counted or painted, so there is no picture; the dialog still opens and accepts
    // the name.
    saveAs(folder.filePath("nothing.bmp"));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(QFile::exists(folder.filePath("nothing.bmp")));
}

TEST_F(SaveTest, AFileThatCannotBeCreatedIsReportedAndNothingIsLost)
{
    window->btn_colorClick(nullptr);
    // A folder that does not exist, and one whose "folder" is a regular file.
    const QString missing = folder.filePath("no/such/folder/picture.bmp");
    saveAs(missing);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.front(), "Cannot create file " + QDir::toNativeSeparators(missing) + ".");

    const QString blocker = folder.filePath("file");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    saveAs(blocker + "/picture.bmp");
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(contents(blocker), "keep me");
    // Hidden files are listed too, so a leftover temporary file would be noticed.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList("file"));
}

} // namespace
} // namespace moravel::test
