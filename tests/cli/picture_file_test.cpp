// The atomic picture file on its own: a stop request at any point of the
// writing leaves no file and an earlier one as it was.

#include "cli/picture_file.h"

#include "tests/cli/render_process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace moravel::cli {
namespace {

using test::fileBytes;
using test::readPicture;

// Levels are row by row, each 7 above the last and cut to 8 bits: 5 by 3 runs from 0 to 98, so a
// swapped row or column shows up as a wrong level.
GreyPicture greyRamp(std::int32_t width, std::int32_t height)
{
    GreyPicture grey{width, height, {}};
    for (std::int32_t i = 0; i < width * height; ++i)
        grey.levels.push_back(std::uint8_t(i * 7));
    return grey;
}

ColourPicture colourNoise(std::int32_t width, std::int32_t height)
{
    // The start value is fixed, so two calls with the same size give the same pixels and a failure
    // can be repeated.
    ColourPicture colour{width, height, {}};
    std::uint32_t state = 12345;
    for (std::int32_t i = 0; i < width * height; ++i) {
        state = state * 1103515245u + 12345u; // noise, so the PNG stays large and takes many writes
        // The shift binds tighter than the or: the upper 24 bits of the state become red, green
        // and blue under an opaque alpha of 0xFF.
        colour.pixels.push_back(0xFF000000u | state >> 8);
    }
    return colour;
}

class PictureFileTest : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Hidden entries and folders count too, so a temporary file left behind under a dotted name
    // would be noticed.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

    QTemporaryDir dir;
};

TEST_F(PictureFileTest, WritesBothFormatsWithTheirPixels)
{
    const GreyPicture grey = greyRamp(5, 3);
    const ColourPicture colour = colourNoise(7, 2);
    for (const OutputFormat format : {OutputFormat::Bmp, OutputFormat::Png}) {
        const char *greyName = format == OutputFormat::Bmp ? "g.bmp" : "g.png";
        const char *colourName = format == OutputFormat::Bmp ? "c.bmp" : "c.png";
        // The callback answers whether to go on; a constant true lets the writing run to its end.
        PictureFile greyFile(path(greyName).toStdString(), format, [] { return true; });
        ASSERT_TRUE(greyFile.open());
        EXPECT_EQ(greyFile.write(grey), PictureFile::Outcome::Saved);
        PictureFile colourFile(path(colourName).toStdString(), format, [] { return true; });
        ASSERT_TRUE(colourFile.open());
        EXPECT_EQ(colourFile.write(colour), PictureFile::Outcome::Saved);

        const QImage greyBack = readPicture(path(greyName));
        // A wrong size ends the test here, before pixel() is asked for places outside the image.
        ASSERT_EQ(greyBack.size(), QSize(5, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const int g = grey.row(y)[x];
                // qRgb sets alpha to 255, so the picture read back must be opaque as well as grey.
                EXPECT_EQ(greyBack.pixel(x, y), qRgb(g, g, g)) << x << "," << y;
            }
        const QImage colourBack = readPicture(path(colourName));
        ASSERT_EQ(colourBack.size(), QSize(7, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(colourBack.pixel(x, y), colour.row(y)[x]) << x << "," << y;
    }
}

TEST_F(PictureFileTest, AStopAnywhereInTheWritingLeavesTheEarlierFile)
{
    const ColourPicture colour = colourNoise(600, 400);
    for (const OutputFormat format : {OutputFormat::Bmp, OutputFormat::Png}) {
        const QString target = path(format == OutputFormat::Bmp ? "stop.bmp" : "stop.png");
        // A whole writing asks once per chunk of bytes and once more before the rename.
        int questions = 0;
        {
            // This trial run says yes to every question and counts them; the count then places the
            // last stop below.
            PictureFile file(target.toStdString(), format, [&] { return ++questions > 0; });
            ASSERT_TRUE(file.open());
            ASSERT_EQ(file.write(colour), PictureFile::Outcome::Saved);
        }
        // With five questions or more, the stops after 0, 3 and questions - 1 yeses are three
        // different moments; five questions give 0, 3 and 4.
        ASSERT_GT(questions, 4);

        QFile earlier(target);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();
        // At the first chunk, a few chunks in, and after the last byte.
        for (const int answeredYes : {0, 3, questions - 1}) {
            SCOPED_TRACE(answeredYes);
            int asked = 0;
            // Yes to the first answeredYes questions, then no: with 3, the fourth question is the
            // one that stops the writing.
            PictureFile file(target.toStdString(), format, [&] { return ++asked <= answeredYes; });
            ASSERT_TRUE(file.open());
            EXPECT_EQ(file.write(colour), PictureFile::Outcome::Stopped);
            // Exactly one no is heard: write() must give up at once and not ask again.
            EXPECT_EQ(asked, answeredYes + 1);
            EXPECT_EQ(fileBytes(target), "earlier");
            // The count is taken while the PictureFile still exists, so write() itself must have
            // cleared away anything unfinished, without waiting for the destructor.
            EXPECT_EQ(entries().size(), 1);
        }
        // Otherwise the bitmap would still be in the folder during the PNG round, and its count of
        // one entry would fail.
        QFile::remove(target);
    }
}

TEST_F(PictureFileTest, AMissingFolderCannotTakeTheFile)
{
    PictureFile file(path("missing/x.bmp").toStdString(), OutputFormat::Bmp, [] { return true; });
    // After a failed open(), write() must still be callable and report CannotCreate, and the
    // missing folder must not be made on the way.
    EXPECT_FALSE(file.open());
    EXPECT_EQ(file.write(greyRamp(2, 2)), PictureFile::Outcome::CannotCreate);
    EXPECT_TRUE(entries().isEmpty());
}

} // namespace
} // namespace moravel::cli
