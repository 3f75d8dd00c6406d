// The parameters in the files moravel-render writes: as libvips, another
// reader, sees them, and read back by --from, which draws the same picture
// again or, with options that override them, another one.

// Before Qt, whose "signals" keyword would break glib's headers.
#include <vips/vips.h>

#include "tests/cli/render_process.h"

#include "files/output_file.h"
#include "formats/picture_formats.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace moravel::test {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The text pairs as libvips reads them: a PNG's tEXt chunks in order, or
// the lines of a TIFF's ImageDescription.
Pairs textSeenByLibvips(const QString &fileName)
{
    // The initialiser of a function's static runs once, at the first call, so libvips starts a
    // single time however many files are read; later calls only see the stored result.
    static const bool started = [] {
        const bool ok = VIPS_INIT("picture_parameters_test") == 0;
        vips_cache_set_max(0); // a file read again under the same name is read again
        return ok;
    }();
    EXPECT_TRUE(started);
    VipsImage *image = vips_image_new_from_file(fileName.toUtf8().constData(), nullptr);
    if (!image) {
        // Recorded without ending the test: the empty list returned here then differs from the
        // expected pairs as well. The error buffer is cleared because libvips appends to it, and
        // the next failure would repeat this text.
        ADD_FAILURE() << vips_error_buffer();
        vips_error_clear();
        return {};
    }
    Pairs pairs;
    const char *description = nullptr;
    if (fileName.endsWith(".tif")) {
        EXPECT_EQ(vips_image_get_string(image, "image-description", &description), 0);
        // Split at the first '=' only, so a value that holds one stays whole: "a=b=c" gives "a"
        // and "b=c". Skipping empty parts drops what follows a final newline.
        for (const QString &line : QString::fromUtf8(description).split('\n', Qt::SkipEmptyParts))
            pairs.emplace_back(line.section('=', 0, 0).toStdString(), line.section('=', 1).toStdString());
    } else {
        // The fields carry their place in the name: "png-comment-3-moravel.c" gives place 3 and
        // key "moravel.c". The map sorts the places as numbers, so 10 comes after 9 and not after
        // 1 as it would in text order.
        std::map<int, std::pair<std::string, std::string>> byPlace;
        gchar **names = vips_image_get_fields(image);
        for (gchar **name = names; *name; ++name) {
            const QString field = QString::fromUtf8(*name);
            const char *value = nullptr;
            if (field.startsWith("png-comment-") && vips_image_get_string(image, *name, &value) == 0)
                byPlace[field.section('-', 2, 2).toInt()] = {field.section('-', 3).toStdString(), value};
        }
        // The list of names is the caller's to free, strings and array together.
        g_strfreev(names);
        for (const auto &entry : byPlace)
            pairs.push_back(entry.second);
    }
    // Released last: description and value point to strings the image owns, while the pairs hold
    // copies.
    g_object_unref(image);
    return pairs;
}

class PictureParameters : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Hidden files are listed too, so that a temporary file left behind shows up.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    // A failed ASSERT leaves only this helper, not the test that called it, which goes on to its
    // next comparison.
    void render(const QStringList &arguments)
    {
        const RenderRun run = runRender(arguments);
        ASSERT_EQ(run.exitCode, 0) << arguments.join(' ').toStdString() << "\n" << run.standardError.toStdString();
    }

    QTemporaryDir dir;
};

TEST_F(PictureParameters, LibvipsReadsThemFromPngAndTiff)
{
    // 1e-3 is typed here and 0.001 expected below: the file holds the number rewritten, not the
    // text of the option.
    const QStringList painted{"--kind", "mandelbrot3", "--view", "-1.5", "1.5", "-0.1", "1e-3", "--c", "0", "0",
                              "--iterations", "77", "--size", "40x30", "--paint", "1", "-0.5", "10",
                              "--part", "2/3"};
    // Compared as a vector, so the order of the pairs counts too. The size is that of the whole
    // picture, 40x30, even though the file holds part 2/3.
    const Pairs paintedPart{
        {"moravel.version", "1"},       {"moravel.kind", "mandelbrot3"},  {"moravel.view", "-1.5 1.5 -0.1 0.001"},
        {"moravel.c", "0 0"},           {"moravel.iterations", "77"},     {"moravel.size", "40x30"},
        {"moravel.paint", "1 -0.5 10"}, {"moravel.part", "2/3"},
    };
    // The window's defaults, grey and whole: no paint, no part.
    const Pairs defaults{
        {"moravel.version", "1"},        {"moravel.kind", "julia"},         {"moravel.view", "-1.4 1.4 -1.4 1.4"},
        {"moravel.c", "0.104945 0.788569"}, {"moravel.iterations", "100"}, {"moravel.size", "380x380"},
    };
    for (const char *name : {"p.png", "p.tif"}) {
        SCOPED_TRACE(name);
        render(QStringList(painted) << "-o" << path(name));
        EXPECT_EQ(textSeenByLibvips(path(name)), paintedPart);
        // Written over the painted part under the same name: a moravel.paint or moravel.part left
        // from it would show as an extra pair.
        render({"--quiet", "-o", path(name)});
        EXPECT_EQ(textSeenByLibvips(path(name)), defaults);
    }
}

TEST_F(PictureParameters, FromDrawsTheSamePictureAgainOrTheOneTheOptionsChange)
{
    // 0.30000000000000004 needs all its 17 digits to come back as the same double, and -0 its
    // sign. The files are compared byte by byte, text included, so either one lost on reading
    // shows even if no pixel changes.
    const QStringList awkward{"--kind", "julia", "--view", "-1.3", "1.1", "-0.9", "0.30000000000000004",
                              "--c", "-0", "0.6", "--iterations", "45", "--size", "61x47", "--paint", "1.1", "1", "3"};
    for (const char *extension : {"png", "tif"}) {
        SCOPED_TRACE(extension);
        const QString original = dir.filePath(QStringLiteral("original.%1").arg(extension));
        const QString again = dir.filePath(QStringLiteral("again.%1").arg(extension));
        render(QStringList(awkward) << "-o" << original);
        render({"--from", original, "-o", again});
        EXPECT_EQ(fileBytes(again), fileBytes(original));

        // Overridden wherever the options stand; the rest stays the file's.
        render(QStringList(awkward) << "--size" << "90x20" << "--iterations" << "12" << "-o" << path("direct.png"));
        // A PNG in both rounds, so the second one also carries the parameters from a TIFF into a
        // PNG. The direct picture got --size and --iterations twice, and equals this one only if
        // the later value wins.
        render({"--size", "90x20", "--from", original, "--iterations", "12", "-o", path("poster.png")});
        EXPECT_EQ(fileBytes(path("poster.png")), fileBytes(path("direct.png")));
    }
    // From a part: the whole picture it belongs to.
    render(QStringList(awkward) << "--part" << "1/4" << "-o" << path("part.png"));
    // Compared with original.png, still there from the loop's first round. Equal bytes also mean
    // that the new file holds no moravel.part.
    render({"--from", path("part.png"), "-o", path("whole.png")});
    EXPECT_EQ(fileBytes(path("whole.png")), fileBytes(path("original.png")));
}

TEST_F(PictureParameters, FromAFileWithoutSoundParametersIsABadCommandLine)
{
    render({"--size", "8x8", "-o", path("plain.bmp")});
    // Writes a 4 x 4 grey PNG, one byte a pixel, with whatever text pairs a case needs, valid or
    // not. The writer works on the file's target, so the file is opened before the writer is made
    // and committed only after finish().
    const auto writePng = [this](const char *name, std::vector<TextEntry> text) {
        OutputFile file(path(name).toStdString());
        file.open();
        const auto writer = makeRowWriter(PictureFormat::Png, PictureInfo{4, 4, PixelLayout::Grey, std::move(text)},
                                          file.target(), 1);
        const std::uint8_t row[4] = {1, 2, 3, 4};
        for (int y = 0; y < 4; ++y)
            writer->writeRow(row);
        writer->finish();
        file.commit();
    };
    writePng("none.png", {{"Title", "a picture"}});
    // All the pairs but one are sound, so the message can only be about the iterations.
    writePng("damaged.png", {{"moravel.version", "1"}, {"moravel.kind", "julia"}, {"moravel.view", "0 1 0 1"},
                             {"moravel.c", "0 0"}, {"moravel.iterations", "abc"}, {"moravel.size", "4x4"}});
    // The version stands alone, yet the message expected is about it and not about the missing
    // pairs: it has to be judged before them.
    writePng("newer.png", {{"moravel.version", "3"}});

    // In the messages '@' stands for the temporary folder, whose name is known only at run time.
    // gone.png is never created.
    const struct {
        const char *file;
        const char *message;
    } cases[] = {
        {"plain.bmp", "cannot read '@/plain.bmp': not a PNG, TIFF or OpenEXR picture (--from)"},
        {"none.png", "'@/none.png' holds no moravel-render parameters (--from)"},
        {"damaged.png", "'@/damaged.png' has damaged moravel-render parameters: moravel.iterations is 'abc' (--from)"},
        {"newer.png", "'@/newer.png' has damaged moravel-render parameters: moravel.version is '3', this program "
                      "reads versions 1 and 2 (--from)"},
        {"gone.png", "cannot read '@/gone.png': No such file or directory (--from)"},
    };
    // Taken once the input files exist, so that any later difference comes from the runs below.
    const QStringList before = entries();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const RenderRun run = runRender({"--from", path(c.file), "-o", path("out.png")});
        EXPECT_EQ(run.exitCode, 2);
        const QString expected = QStringLiteral("moravel-render: %1\nTry 'moravel-render --help'.\n")
                                     .arg(QString::fromLatin1(c.message).replace('@', dir.path()));
        EXPECT_EQ(QString::fromUtf8(run.standardError), expected);
        // A refused run leaves neither out.png nor a hidden file, and removes none of the inputs.
        EXPECT_EQ(entries(), before);
    }
}

} // namespace
} // namespace moravel::test
