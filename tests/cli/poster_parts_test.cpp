// Posters in parts, through the real binary: each part renders its rows of
// the whole picture, the join makes of them, in any order, the very file one
// run writes in every format, and refuses, naming them, parts that do not
// make one picture. The parameters travel in the files and --from reads
// them back.

#include "tests/cli/render_process.h"

#include "files/output_file.h"
#include "formats/picture_formats.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace moravel::test {
namespace {

// A picture with a bit of everything: a narrow, tall, odd-sized view, painted.
QStringList pictureOptions(int height, bool painted = true)
{
    // A row of 37 pixels is 111 bytes in 24 bits, not a multiple of four, so bitmap rows need a
    // byte of padding that the join has to reproduce.
    QStringList options{"--kind", "mandelbrot2", "--view", "-2", "0.7", "-1.2", "1.2", "--iterations", "60",
                        "--size", QStringLiteral("37x%1").arg(height)};
    if (painted)
        options << "--paint" << "1.5" << "-0.5" << "0.25";
    return options;
}

class PosterParts : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    // Runs moravel-render and expects it to succeed quietly.
    void render(const QStringList &arguments)
    {
        const RenderRun run = runRender(arguments);
        ASSERT_EQ(run.exitCode, 0) << arguments.join(' ').toStdString() << "\n" << run.standardError.toStdString();
        // A warning in a successful run is a failure here as well, since the text must be empty
        // and not merely the exit code 0.
        EXPECT_TRUE(run.standardError.isEmpty()) << run.standardError.toStdString();
    }

    // Renders parts K/N for every K into part-K.EXTENSION; their names.
    QStringList renderParts(const QStringList &options, int n, const QString &extension = QStringLiteral("png"))
    {
        // The names come back in the order of K. A second call with the same extension writes over
        // the first one's files, so parts of two pictures cannot be kept side by side.
        QStringList names;
        for (int k = 0; k < n; ++k) {
            names << path(QStringLiteral("part-%1.%2").arg(k).arg(extension));
            render(QStringList(options) << "--part" << QStringLiteral("%1/%2").arg(k).arg(n) << "-o" << names.back());
        }
        return names;
    }

    QTemporaryDir dir;
};

TEST_F(PosterParts, JoinedPartsAreTheSingleRunsFileInEveryFormat)
{
    // The fixed seed makes the shuffled orders the same from run to run, so a failing order can be
    // had again.
    std::mt19937 shuffle(5);
    // One row allows a single part, five rows give parts of unequal height with 2 or 3 parts, and
    // 1000 rows leave a remainder with 3 and 7 (1000 = 7 * 142 + 6).
    for (const int height : {1, 5, 1000}) {
        const QStringList options = pictureOptions(height);
        for (const QString format : {"png", "tif", "bmp"})
            render(QStringList(options) << "-o" << path("whole." + format));
        for (const int n : {1, 2, 3, 7}) {
            // More parts than rows are refused by the program, which has its own test below; a
            // height of 5 therefore runs with 1, 2 and 3 parts.
            if (n > height)
                continue;
            SCOPED_TRACE(QStringLiteral("%1 parts of %2 rows").arg(n).arg(height).toStdString());
            QStringList parts = renderParts(options, n);
            std::shuffle(parts.begin(), parts.end(), shuffle);
            // The same PNG parts serve all three outputs, so the format of the joined file need
            // not be that of the parts.
            for (const QString format : {"png", "tif", "bmp"}) {
                const QString joined = path("joined." + format);
                render(QStringList{"join", "-o", joined} + parts);
                // Equal bytes also mean that a joined PNG or TIFF carries the parameters of the
                // whole picture and no trace of a part.
                EXPECT_EQ(fileBytes(joined), fileBytes(path("whole." + format))) << format.toStdString();
                // Without this, a join that wrote nothing could pass on the file of an earlier
                // round.
                ASSERT_TRUE(QFile::remove(joined));
            }
            for (const QString &part : parts)
                ASSERT_TRUE(QFile::remove(part));
        }
    }
}

TEST_F(PosterParts, GreyPicturesAndTiffPartsJoinToo)
{
    // The two kinds take different routes through the files, as grey pictures and colour ones, and
    // each must come out as the single run writes it. whole.png and the parts are simply written
    // over in the second round.
    for (const bool painted : {false, true}) {
        SCOPED_TRACE(painted ? "painted" : "grey");
        const QStringList options = pictureOptions(300, painted);
        render(QStringList(options) << "-o" << path("whole.png"));
        const QStringList parts = renderParts(options, 3, QStringLiteral("tif"));
        // The order 2, 0, 1 is neither rising nor falling, so the join must place the rows by the
        // parameters in the files and not by the arguments.
        render(QStringList{"join", "--quiet", "-o", path("joined.png"), parts[2], parts[0], parts[1]});
        EXPECT_EQ(fileBytes(path("joined.png")), fileBytes(path("whole.png")));
    }
}

// Deep pictures travel like the others: parts in .tif of a deep view at
// 1e300 join into the single run's file in every format, and --from every
// kind of file gives back the deep view, whose pairs are version 2.
TEST_F(PosterParts, DeepPicturesJoinAndTravelInEveryFormat)
{
    const QStringList options{"--kind", "mandelbrot2", "--center", "-1.7693831791955150182138472860854737829057472",
                              "0.0042368479187367722149265071713679970444", "--zoom", "1e300", "--escape", "4",
                              "--iterations", "3000", "--size", "41x23", "--paint", "7", "11", "13"};
    for (const QString format : {"png", "tif", "bmp"})
        render(QStringList(options) << "-o" << path("whole." + format));
    const QStringList parts = renderParts(options, 4, QStringLiteral("tif"));
    for (const QString format : {"png", "tif", "bmp"}) {
        render(QStringList{"join", "--quiet", "-o", path("joined." + format), parts[3], parts[1], parts[0], parts[2]});
        EXPECT_EQ(fileBytes(path("joined." + format)), fileBytes(path("whole." + format))) << format.toStdString();
    }
    render(QStringList(options) << "--quiet" << "-o" << path("poster.dzi"));
    for (const QString from : {"whole.png", "whole.tif", "poster.html", "poster.dzi"}) {
        SCOPED_TRACE(from.toStdString());
        render({"--from", path(from), "--quiet", "-o", path("again.png")});
        EXPECT_EQ(fileBytes(path("again.png")), fileBytes(path("whole.png")));
        const RenderRun check = runRender({"--from", path(from), "--check", "-o", path("again.png")});
        EXPECT_TRUE(check.standardOutput.contains("moravel.version=2\n"));
        EXPECT_TRUE(check.standardOutput.contains("moravel.zoom=1e300\n"));
        EXPECT_TRUE(check.standardOutput.contains("deltas=extended\n"));
    }
}

TEST_F(PosterParts, MorePartsThanRowsIsABadCommandLine)
{
    for (const auto &[height, n] : {std::pair{1, 2}, {1, 7}, {5, 7}}) {
        const RenderRun run = runRender(QStringList(pictureOptions(height)) << "--part" << QStringLiteral("0/%1").arg(n)
                                                                            << "-o" << path("p.png"));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.standardError.contains("too many parts")) << run.standardError.toStdString();
        EXPECT_TRUE(entries().isEmpty());
    }
    const RenderRun bitmap = runRender(QStringList(pictureOptions(5)) << "--part" << "0/2" << "-o" << path("p.bmp"));
    EXPECT_EQ(bitmap.exitCode, 2);
    EXPECT_TRUE(bitmap.standardError.contains("a part must be written to a .png, .tif or .exr file"));
}

// The whole run fails at row 36: part 3 of 5 (rows 30-39) fails with the
// same message, the parts above succeed.
TEST_F(PosterParts, APartFailsWhereTheWholePictureDoes)
{
    const QStringList options{"--kind", "julia", "--view", "-1.4", "1.4", "-1.4", "8", "--c", "nan", "0",
                              "--iterations", "20", "--size", "30x50"};
    const RenderRun whole = runRender(QStringList(options) << "-o" << path("whole.png"));
    // Code 1 is a run that failed at its work, while 2 above is a command line that was refused.
    // The text is pinned here because part 3 is compared with it below.
    ASSERT_EQ(whole.exitCode, 1);
    ASSERT_EQ(whole.standardError, "moravel-render: Invalid floating point operation\n");
    // Parts 0 to 2 of 5 cover rows 0 to 29 of the 50, all above the failing row, and render()
    // insists that they succeed without a word.
    for (int k = 0; k < 3; ++k)
        render(QStringList(options) << "--part" << QStringLiteral("%1/5").arg(k) << "-o" << path(QStringLiteral("p%1.png").arg(k)));
    const RenderRun third = runRender(QStringList(options) << "--part" << "3/5" << "-o" << path("p3.png"));
    EXPECT_EQ(third.exitCode, 1);
    EXPECT_EQ(third.standardError, whole.standardError);
    // Neither whole.png nor p3.png is listed: a run that fails in the middle takes its unfinished
    // file away with it.
    EXPECT_EQ(entries(), (QStringList{"p0.png", "p1.png", "p2.png"}));
    // Rows 30-35 of part 3 are sound: as a part of ten they succeed.
    render(QStringList(options) << "--part" << "6/10" << "-o" << path("p6of10.png"));
}

// One run of the join that must fail. In messageParts '@' stands for the folder, and the texts may
// be parts of a longer message.
struct JoinCase {
    const char *what;
    QStringList parts;         // names in the folder
    QStringList messageParts;  // each must be in standard error
};

TEST_F(PosterParts, PartsThatDoNotMakeOnePictureAreNamedAndNothingIsWritten)
{
    const QStringList options = pictureOptions(40);
    renderParts(options, 4);
    // Part 2 of another picture, a whole picture, a PNG without parameters,
    // a part cut short, a file that is no picture and one that is not there.
    QStringList other = options;
    other[other.indexOf("--iterations") + 1] = "61";
    render(QStringList(other) << "--part" << "2/4" << "-o" << path("other-2.png"));
    render(QStringList(options) << "-o" << path("whole.png"));
    {
        OutputFile file(path("plain.png").toStdString());
        file.open();
        const auto writer = makeRowWriter(PictureFormat::Png, PictureInfo{37, 10, PixelLayout::Rgb, {}}, file.target(), 1);
        const std::vector<std::uint8_t> row(37 * 3, 7);
        for (int y = 0; y < 10; ++y)
            writer->writeRow(row.data());
        writer->finish();
        file.commit();
    }
    QByteArray cut = fileBytes(path("part-1.png"));
    cut.chop(cut.size() / 3);
    QFile cutFile(path("cut-1.png"));
    ASSERT_TRUE(cutFile.open(QIODevice::WriteOnly));
    cutFile.write(cut);
    cutFile.close();
    QFile junk(path("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture at all");
    junk.close();

    const JoinCase cases[] = {
        {"a missing part", {"part-0.png", "part-1.png", "part-3.png"},
         {"join: rows 20 to 29 are in none of the parts (missing: part 2/4)"}},
        {"a part twice", {"part-0.png", "part-1.png", "part-2.png", "part-3.png", "part-1.png"},
         {"join: '@/part-1.png' and '@/part-1.png' overlap in rows 10 to 19"}},
        {"another picture", {"part-0.png", "part-1.png", "other-2.png", "part-3.png"},
         {"join: '@/other-2.png': part 2/4 of another picture than '@/part-0.png'",
          "(missing: part 2/4)"}},
        {"a whole picture", {"whole.png", "part-0.png"}, {"join: '@/whole.png': a whole picture, not a part"}},
        {"no parameters", {"part-0.png", "part-1.png", "plain.png", "part-2.png", "part-3.png"},
         {"join: '@/plain.png': holds no moravel-render parameters"}},
        {"not there", {"part-0.png", "part-1.png", "part-2.png", "part-3.png", "gone.png"},
         {"join: '@/gone.png': cannot be read: No such file or directory"}},
        {"no picture", {"junk.png", "part-0.png", "part-1.png", "part-2.png", "part-3.png"},
         {"join: '@/junk.png': cannot be read: not a PNG, TIFF or OpenEXR picture"}},
        // Its header is sound: the damage shows only once the rows are read.
        {"cut short", {"part-0.png", "cut-1.png", "part-2.png", "part-3.png"},
         {"join: '@/cut-1.png': the file ends inside chunk IDAT at byte "}},
    };
    for (const JoinCase &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString format : {"png", "tif", "bmp"}) {
            const QString target = path("poster." + format);
            QFile earlier(target);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier poster");
            earlier.close();
            const QStringList before = entries();

            QStringList arguments{"join", "-o", target};
            for (const QString &part : c.parts)
                arguments << path(part);
            const RenderRun run = runRender(arguments);
            EXPECT_EQ(run.exitCode, 1);
            const QString errors = QString::fromUtf8(run.standardError);
            for (const QString &message : c.messageParts)
                EXPECT_TRUE(errors.contains(QString(message).replace('@', dir.path()))) << errors.toStdString();
            EXPECT_TRUE(errors.endsWith("nothing written\n")) << errors.toStdString();
            EXPECT_EQ(fileBytes(target), "earlier poster");
            EXPECT_EQ(entries(), before);
            ASSERT_TRUE(QFile::remove(target));
        }
    }
}

} // namespace
} // namespace moravel::test
