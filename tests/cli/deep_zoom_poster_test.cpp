// The real binary writing Deep Zoom posters: the deepest tiles, read back by
// libvips, are the rows and columns of a single-file render of the same
// picture; the page and the viewer come with them; the page gives the
// parameters back (--from); nothing is left behind and an existing poster
// stays as it was when a run fails.

// Before Qt, whose "signals" keyword would break glib's headers.
#include <vips/vips.h>

#include "tests/cli/render_process.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace moravel::test {
namespace {

constexpr int kTileSize = 254;
constexpr int kOverlap = 1;

struct Pixels {
    int width = 0;
    int height = 0;
    int bands = 0;
    std::vector<std::uint8_t> bytes;
};

// A picture file through libvips: independent of our writers and of Qt.
Pixels readPixels(const QString &fileName)
{
    static const bool started = VIPS_INIT("deep_zoom_poster_test") == 0;
    EXPECT_TRUE(started);
    VipsImage *image = vips_image_new_from_file(QFile::encodeName(fileName).constData(), nullptr);
    if (!image) {
        ADD_FAILURE() << "libvips cannot read " << fileName.toStdString() << ": " << vips_error_buffer();
        vips_error_clear();
        return {};
    }
    Pixels pixels{image->Xsize, image->Ysize, image->Bands, {}};
    std::size_t size = 0;
    void *memory = vips_image_write_to_memory(image, &size);
    pixels.bytes.assign(static_cast<std::uint8_t *>(memory), static_cast<std::uint8_t *>(memory) + size);
    g_free(memory);
    g_object_unref(image);
    return pixels;
}

int deepestLevel(int width, int height)
{
    int level = 0;
    for (int side = std::max(width, height); side > 1; side = (side + 1) / 2)
        ++level;
    return level;
}

// Every file under folder, by relative path, with its bytes.
std::map<QString, QByteArray> filesUnder(const QString &folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        files[QDir(folder).relativeFilePath(file)] = fileBytes(file);
    }
    return files;
}

class DeepZoomPosterRun : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir dir;
};

TEST_F(DeepZoomPosterRun, DeepestTilesAreTheSingleFileRenderByteForByte)
{
    const struct {
        const char *name;
        QStringList picture;
    } cases[] = {
        // Several tiles each way, the last ones narrow; grey and painted.
        {"grey", {"--kind", "mandelbrot2", "--view", "-2", "1", "-1.2", "1.2", "--iterations", "60", "--size", "700x530"}},
        {"painted", {"--kind", "julia", "--iterations", "80", "--size", "509x255", "--paint", "1", "3.5", "7"}},
        {"one pixel", {"--size", "1x1", "--paint", "2", "2", "2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir out;
        const RenderRun single = runRender(c.picture + QStringList{"--quiet", "-o", out.filePath("single.png")});
        const RenderRun poster = runRender(c.picture + QStringList{"--quiet", "-o", out.filePath("poster.dzi")});
        ASSERT_TRUE(single.finished && poster.finished);
        ASSERT_EQ(single.exitCode, 0) << single.standardError.toStdString();
        ASSERT_EQ(poster.exitCode, 0) << poster.standardError.toStdString();
        EXPECT_TRUE(poster.standardError.isEmpty()) << poster.standardError.toStdString();
        EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                  (QStringList{"poster.dzi", "poster.html", "poster_files", "single.png"}));

        const Pixels picture = readPixels(out.filePath("single.png"));
        ASSERT_GT(picture.width, 0);
        const int level = deepestLevel(picture.width, picture.height);
        const QString deepest = out.filePath("poster_files/" + QString::number(level) + "/");
        int tiles = 0;
        for (int column = 0; column * kTileSize < picture.width; ++column) {
            for (int row = 0; row * kTileSize < picture.height; ++row) {
                ++tiles;
                const int left = std::max(0, column * kTileSize - kOverlap);
                const int top = std::max(0, row * kTileSize - kOverlap);
                const Pixels tile = readPixels(deepest + QString("%1_%2.png").arg(column).arg(row));
                ASSERT_EQ(tile.bands, picture.bands);
                ASSERT_EQ(tile.width, std::min(picture.width, (column + 1) * kTileSize + kOverlap) - left);
                ASSERT_EQ(tile.height, std::min(picture.height, (row + 1) * kTileSize + kOverlap) - top);
                const std::size_t rowBytes = std::size_t(tile.width) * std::size_t(tile.bands);
                for (int y = 0; y < tile.height; ++y) {
                    const std::uint8_t *expected =
                        picture.bytes.data()
                        + (std::size_t(top + y) * std::size_t(picture.width) + std::size_t(left)) * std::size_t(picture.bands);
                    ASSERT_TRUE(std::equal(expected, expected + rowBytes, tile.bytes.data() + std::size_t(y) * rowBytes))
                        << "tile " << column << "_" << row << ", row " << top + y;
                }
            }
        }
        EXPECT_EQ(QDir(deepest).entryList(QDir::Files).size(), tiles);
        EXPECT_TRUE(QFile::exists(out.filePath("poster_files/viewer/openseadragon.min.js")));
        EXPECT_TRUE(QFile::exists(out.filePath("poster_files/viewer/images/zoomin_rest.png")));
        EXPECT_TRUE(QFile::exists(out.filePath("poster_files/viewer/LICENSE.txt")));
    }
}

TEST_F(DeepZoomPosterRun, PageGivesTheParametersBack)
{
    const QStringList picture{"--kind", "mandelbrot3", "--view", "-1.5", "1.5", "-1.25", "1.0000000000000002",
                              "--iterations", "40", "--size", "300x200", "--paint", "0.1", "3", "1e-5"};
    ASSERT_EQ(runRender(picture + QStringList{"-o", path("single.png")}).exitCode, 0);
    ASSERT_EQ(runRender(picture + QStringList{"-o", path("my poster.dzi")}).exitCode, 0);
    const QByteArray page = fileBytes(path("my poster.html"));
    EXPECT_TRUE(page.contains("<td>mandelbrot3</td>")) << page.toStdString();
    EXPECT_TRUE(page.contains("<td>300x200</td>"));
    EXPECT_TRUE(page.contains("moravel-render --from &#39;my poster.html&#39; -o &#39;my poster.png&#39;"));
    EXPECT_TRUE(page.contains("Url: \"my%20poster_files/\""));
    // From the page and from the descriptor beside it: the same picture again.
    for (const char *from : {"my poster.html", "my poster.dzi"}) {
        SCOPED_TRACE(from);
        QFile::remove(path("again.png"));
        const RenderRun run = runRender({"--from", path(from), "-o", path("again.png")});
        ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        EXPECT_EQ(readPixels(path("again.png")).bytes, readPixels(path("single.png")).bytes);
    }
}

TEST_F(DeepZoomPosterRun, JpegTilesOnRequest)
{
    const RenderRun run = runRender({"--size", "300x300", "--tile-format", "jpeg", "-o", path("poster.dzi")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_TRUE(fileBytes(path("poster.dzi")).contains("Format=\"jpg\""));
    EXPECT_TRUE(fileBytes(path("poster.html")).contains("Format: \"jpg\""));
    EXPECT_TRUE(QFile::exists(path("poster_files/9/1_1.jpg")));
    EXPECT_EQ(runRender({"--tile-format", "gif", "-o", path("other.dzi")}).exitCode, 2);
}

TEST_F(DeepZoomPosterRun, NewPosterReplacesTheOldOneWhole)
{
    ASSERT_EQ(runRender({"--size", "1000x900", "-o", path("poster.dzi")}).exitCode, 0);
    const RenderRun run = runRender({"--size", "100x90", "--paint", "1", "2", "3", "-o", path("poster.dzi")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(entries(), (QStringList{"poster.dzi", "poster.html", "poster_files"}));
    // Levels 0 ... 7 of the small picture, and none of the large one's deeper levels.
    QStringList levels = QDir(path("poster_files")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    levels.removeOne("viewer");
    EXPECT_EQ(levels.size(), deepestLevel(100, 90) + 1) << levels.join(' ').toStdString();
    EXPECT_TRUE(fileBytes(path("poster.dzi")).contains("Width=\"100\""));
}

TEST_F(DeepZoomPosterRun, FailedRunLeavesNothingAndTheOldPosterAsItWas)
{
    ASSERT_EQ(runRender({"--size", "300x200", "-o", path("poster.dzi")}).exitCode, 0);
    const auto before = filesUnder(dir.path());

    const struct {
        const char *name;
        QStringList arguments;
        const char *viewerFolder;  // MORAVEL_VIEWER_DIR, or none
        int status;
        const char *message;
    } cases[] = {
        {"arithmetic error", {"--view", "-inf", "inf", "-1", "1", "--size", "4x4"}, nullptr, 1,
         "moravel-render: Invalid floating point operation\n"},
        {"no viewer", {"--size", "30x20"}, "/nonexistent", 1,
         "moravel-render: MORAVEL_VIEWER_DIR is '/nonexistent', which does not hold openseadragon.min.js and images/\n"},
        {"a part", {"--size", "30x20", "--part", "0/2"}, nullptr, 2, "moravel-render: a part cannot be a Deep Zoom poster"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.viewerFolder)
            setenv("MORAVEL_VIEWER_DIR", c.viewerFolder, 1);
        const RenderRun run = runRender(c.arguments + QStringList{"-o", path("poster.dzi")});
        unsetenv("MORAVEL_VIEWER_DIR");
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_TRUE(run.standardError.startsWith(c.message)) << run.standardError.toStdString();
        EXPECT_TRUE(filesUnder(dir.path()) == before);
        EXPECT_EQ(entries(), (QStringList{"poster.dzi", "poster.html", "poster_files"}));
    }
}

} // namespace
} // namespace moravel::test
