// The real binary writing Deep Zoom posters: the deepest tiles, read back by
// libvips, are the rows and columns of a single-file render of the same
// picture; the page and the viewer come with them; the page gives the
// parameters back (--from); nothing is left behind and an existing poster
// stays as it was when a run fails.

#include "tests/cli/render_process.h"
#include "tests/support/vips_picture.h"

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

// A picture file as libvips reads it: independent of our writers and of Qt.
test::VipsPicture readPixels(const QString &fileName)
{
    return test::readWithLibvips(QFile::encodeName(fileName).toStdString());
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

// Columns or rows of the picture that one tile of the deepest level holds.
struct Span {
    int first;
    int count;
};

TEST_F(DeepZoomPosterRun, DeepestTilesAreTheSingleFileRenderByteForByte)
{
    // Tiles of 254 pixels and 1 of overlap at each inner edge, worked out by
    // hand: tile k spans 254k - 1 ... 254(k + 1) (within the picture); the
    // deepest level is the number of halvings (rounded up) down to one pixel.
    const struct {
        const char *name;
        QStringList picture;
        int deepestLevel;
        std::vector<Span> columns;
        std::vector<Span> rows;
    } cases[] = {
        // Several tiles each way, the last ones narrow; grey and painted.
        {"grey",
         {"--kind", "mandelbrot2", "--view", "-2", "1", "-1.2", "1.2", "--iterations", "60", "--size", "700x530"},
         10,  // 700 350 175 88 44 22 11 6 3 2 1
         {{0, 255}, {253, 256}, {507, 193}},
         {{0, 255}, {253, 256}, {507, 23}}},
        {"painted",
         {"--kind", "julia", "--iterations", "80", "--size", "509x255", "--paint", "1", "3.5", "7"},
         9,  // 509 255 128 64 32 16 8 4 2 1
         {{0, 255}, {253, 256}, {507, 2}},
         {{0, 255}, {253, 2}}},
        {"one pixel", {"--size", "1x1", "--paint", "2", "2", "2"}, 0, {{0, 1}}, {{0, 1}}},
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

        const test::VipsPicture picture = readPixels(out.filePath("single.png"));
        ASSERT_GT(picture.width, 0);
        const QString deepest = out.filePath("poster_files/" + QString::number(c.deepestLevel) + "/");
        for (std::size_t column = 0; column < c.columns.size(); ++column) {
            for (std::size_t row = 0; row < c.rows.size(); ++row) {
                const Span across = c.columns[column], down = c.rows[row];
                const test::VipsPicture tile = readPixels(deepest + QString("%1_%2.png").arg(column).arg(row));
                ASSERT_EQ(tile.bands, picture.bands);
                ASSERT_EQ(tile.width, across.count) << "tile " << column << "_" << row;
                ASSERT_EQ(tile.height, down.count) << "tile " << column << "_" << row;
                const std::size_t rowBytes = std::size_t(tile.width) * std::size_t(tile.bands);
                for (int y = 0; y < tile.height; ++y) {
                    const std::uint8_t *expected =
                        picture.pixels.data()
                        + (std::size_t(down.first + y) * std::size_t(picture.width) + std::size_t(across.first))
                              * std::size_t(picture.bands);
                    const std::uint8_t *actual = tile.pixels.data() + std::size_t(y) * rowBytes;
                    ASSERT_TRUE(std::equal(expected, expected + rowBytes, actual))
                        << "tile " << column << "_" << row << ", row " << down.first + y;
                }
            }
        }
        EXPECT_EQ(QDir(deepest).entryList(QDir::Files).size(), qsizetype(c.columns.size() * c.rows.size()));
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
    // Each word in a span that a line does not break.
    EXPECT_TRUE(page.contains("<td><span class=\"w\">mandelbrot3</span></td>")) << page.toStdString();
    EXPECT_TRUE(page.contains("<td><span class=\"w\">300x200</span></td>"));
    EXPECT_TRUE(page.contains("<span class=\"w\">moravel-render</span> <span class=\"w\">--from</span> "
                              "<span class=\"w\">&#39;my</span> <span class=\"w\">poster.html&#39;</span> "
                              "<span class=\"w\">-o</span> <span class=\"w\">&#39;my</span> "
                              "<span class=\"w\">poster.png&#39;</span>"));
    EXPECT_TRUE(page.contains("Url: \"my%20poster_files/\""));
    // From the page and from the descriptor beside it: the same picture again.
    for (const char *from : {"my poster.html", "my poster.dzi"}) {
        SCOPED_TRACE(from);
        QFile::remove(path("again.png"));
        const RenderRun run = runRender({"--from", path(from), "-o", path("again.png")});
        ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        EXPECT_EQ(readPixels(path("again.png")).pixels, readPixels(path("single.png")).pixels);
    }
}

// The first luminance quantiser and the luminance block's sampling of a
// JPEG file, read from its markers (DQT, SOF0 to SOF2).
struct JpegTables {
    int firstLuminanceStep = -1;
    int lumaSampling = -1;  // horizontal << 4 | vertical
};

JpegTables jpegTables(const QByteArray &bytes)
{
    JpegTables tables;
    const auto byte = [&](qsizetype at) { return at < bytes.size() ? std::uint8_t(bytes[at]) : 0; };
    for (qsizetype at = 2; at + 4 <= bytes.size();) {
        if (byte(at) != 0xFF)
            break;
        const int marker = byte(at + 1);
        const int length = byte(at + 2) << 8 | byte(at + 3);
        if (marker == 0xDB && tables.firstLuminanceStep < 0 && (byte(at + 4) & 0x0F) == 0)
            tables.firstLuminanceStep = byte(at + 5);  // 8-bit table 0: its first step
        if (marker >= 0xC0 && marker <= 0xC2)
            tables.lumaSampling = byte(at + 11);  // after precision, height, width, count and the first id
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return tables;
}

TEST_F(DeepZoomPosterRun, JpegTilesOnRequest)
{
    const RenderRun run = runRender({"--kind", "mandelbrot2", "--view", "-0.7465", "-0.7455", "0.1", "0.1006",
                                     "--iterations", "3000", "--paint", "1", "3", "7", "--size", "300x300",
                                     "--tile-format", "jpeg", "-o", path("poster.dzi")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_TRUE(fileBytes(path("poster.dzi")).contains("Format=\"jpg\""));
    EXPECT_TRUE(fileBytes(path("poster.html")).contains("Format: \"jpg\""));
    ASSERT_TRUE(QFile::exists(path("poster_files/9/1_1.jpg")));
    // Quality 85 scales the standard luminance table by 200 - 2 * 85 = 30 %:
    // its first step 16 becomes (16 * 30 + 50) / 100 = 5 (at quality 90 it
    // would be 3); the colour at half resolution gives the luminance 2 x 2
    // blocks (0x22) to each colour block.
    const JpegTables tables = jpegTables(fileBytes(path("poster_files/9/0_0.jpg")));
    EXPECT_EQ(tables.firstLuminanceStep, 5);
    EXPECT_EQ(tables.lumaSampling, 0x22);
    EXPECT_EQ(runRender({"--tile-format", "gif", "-o", path("other.dzi")}).exitCode, 2);
}

TEST_F(DeepZoomPosterRun, NewPosterReplacesTheOldOneWhole)
{
    ASSERT_EQ(runRender({"--size", "1000x900", "-o", path("poster.dzi")}).exitCode, 0);
    const RenderRun run = runRender({"--size", "100x90", "--paint", "1", "2", "3", "-o", path("poster.dzi")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(entries(), (QStringList{"poster.dzi", "poster.html", "poster_files"}));
    // Levels 0 ... 7 of the small picture (100 50 25 13 7 4 2 1), and none
    // of the large one's deeper levels.
    QStringList levels = QDir(path("poster_files")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    levels.removeOne("viewer");
    EXPECT_EQ(levels.size(), 8) << levels.join(' ').toStdString();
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
