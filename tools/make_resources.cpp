// Writes Moravel's pictures into the resources folder:
//   make_resources <resources dir> [<preview dir>]
// With a preview folder it also writes each picture enlarged as a PNG, to
// be looked at. Every file is read back through the program's own bitmap
// reader before the generator is done with it.

#include "tools/pictures.h"

#include "tools/indexed_bmp.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <stdexcept>

namespace {

using moravel::IndexedPicture;

// Copies the decoder's pixels one by one into an image that owns its data, so the result outlives
// the DecodedBmp. RGB32 has no transparency.
QImage toImage(const moravel::DecodedBmp &bmp)
{
    QImage image(bmp.width, bmp.height, QImage::Format_RGB32);
    for (int y = 0; y < bmp.height; ++y)
        for (int x = 0; x < bmp.width; ++x)
            image.setPixel(x, y, bmp.pixels[std::size_t(y) * bmp.width + x]);
    return image;
}

// Replaces whatever the file held. A short write counts as a failure just like a failed open, and
// the file is closed when the function returns or throws.
void writeFile(const QString &path, const std::vector<std::uint8_t> &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Holds the two folders and does all the writing for run(). The images that bitmap() returns have
// been through the encoder and the decoder, so the previews made from them show what the file
// holds, not what was drawn.
class Generator {
public:
    Generator(const QString &resources, const QString &previews) : m_resources(resources), m_previews(previews) {}

    // Writes a bitmap file and returns it as the program will read it.
    QImage bitmap(const QString &name, const IndexedPicture &picture, int bitCount, std::uint32_t compression)
    {
        // The palette is always written full, 16 entries at 4 bits and 256 at 8. The title has 32
        // colours, so the encoder adds 224 black ones.
        const std::vector<std::uint8_t> bytes = moravel::encodeIndexedBmp(
            picture, bitCount, compression, 1 << bitCount);
        writeFile(m_resources.filePath(name), bytes);
        // Decodes the same bytes that were just handed to the file, from memory. The size and
        // depth printed below are the decoder's findings, which makes the line a check on the
        // headers too.
        const moravel::DecodedBmp decoded = moravel::decodeBmp(bytes.data(), bytes.size());
        std::printf("%-20s %3d x %3d, %d bits%s, %zu bytes\n", qPrintable(name), decoded.width, decoded.height,
                    decoded.bitCount, compression == moravel::kBiRle8 ? " RLE8" : "", bytes.size());
        return toImage(decoded);
    }

    void png(const QString &name, const QImage &image)
    {
        if (!image.save(m_resources.filePath(name), "PNG"))
            throw std::runtime_error("cannot write " + name.toStdString());
        std::printf("%-20s %3d x %3d, %lld colours\n", qPrintable(name), image.width(), image.height(),
                    static_cast<long long>(image.colorCount()));
    }

    // The picture scaled up without smoothing, on the given grounds side by side.
    void preview(const QString &name, const QImage &image, int scale, const QList<QColor> &grounds = {Qt::white})
    {
        // Callers need not ask whether previews are wanted; without a folder each call ends here.
        if (m_previews.isEmpty())
            return;
        const QSize size = image.size() * scale;
        // Neighbouring cells are 8 pixels apart. A 16 x 16 glyph at scale 8 on two grounds gives a
        // sheet of 2 * 128 + 8 = 264 by 128 pixels; a single ground has no gap.
        QImage sheet(size.width() * int(grounds.size()) + 8 * int(grounds.size() - 1), size.height(),
                     QImage::Format_RGB32);
        sheet.fill(QColor(90, 90, 90));
        QPainter painter(&sheet);
        for (int i = 0; i < grounds.size(); ++i) {
            const QRect cell(i * (size.width() + 8), 0, size.width(), size.height());
            painter.fillRect(cell, grounds[i]);
            // Drawing into the larger cell does the scaling. The painter has no smoothing hint
            // set, so pixels stay hard squares, and the ground shows through transparent ones.
            painter.drawImage(cell, image);
        }
        // Painting must be finished before the sheet is saved.
        painter.end();
        sheet.save(QDir(m_previews).filePath(name + ".png"), "PNG");
    }

private:
    QDir m_resources;
    QString m_previews;  // empty: no previews (a QDir of "" would be ".")
};

// The glyph with its background made transparent, as the buttons show it.
QImage asButtonShowsIt(const QImage &glyph)
{
    // The decoded glyph has no alpha channel, so it is converted before pixels can be cleared.
    QImage image = glyph.convertToFormat(QImage::Format_ARGB32);
    // Read before the loop, which clears this pixel as well. Every pixel of the same colour goes,
    // even one enclosed by the drawing.
    const QRgb background = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == background)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
    return image;
}

// Works through the pictures in a fixed order. The first exception ends the run and reaches
// main(), leaving the files already written in place.
int run(const QString &resourcesDir, const QString &previewDir)
{
    Generator out(resourcesDir, previewDir);
    const QList<QColor> buttonFaces = {QColor(240, 240, 240), QColor(192, 192, 192)};

    const struct { const char *name; IndexedPicture picture; } glyphs[] = {
        {"glyph_count.bmp", tools::countGlyph()},     {"glyph_save.bmp", tools::saveGlyph()},
        {"glyph_paint.bmp", tools::paintGlyph()},     {"glyph_zoomout.bmp", tools::zoomOutGlyph()},
        {"glyph_arrow.bmp", tools::arrowGlyph()},
    };
    for (const auto &glyph : glyphs) {
        const QImage image = out.bitmap(glyph.name, glyph.picture, 4, moravel::kBiRgb);
        // Dropping the last four characters removes ".bmp"; preview() adds ".png".
        out.preview(QString(glyph.name).chopped(4), image, 8);
        out.preview(QString(glyph.name).chopped(4) + "_button", asButtonShowsIt(image), 8, buttonFaces);
    }

    const QImage grain = out.bitmap("grain.bmp", tools::grainTexture(), 8, moravel::kBiRgb);
    // Four by three copies, 212 x 111 pixels, so that the joins between tiles can be judged.
    QImage tiled(grain.width() * 4, grain.height() * 3, QImage::Format_RGB32);
    // The temporary painter ends with this statement, so the image is complete before preview()
    // reads it.
    QPainter(&tiled).drawTiledPixmap(tiled.rect(), QPixmap::fromImage(grain));
    out.preview("grain_tiled", tiled, 3);

    const QImage title = out.bitmap("title.bmp", tools::titlePicture(), 8, moravel::kBiRle8);
    out.preview("title", title, 2);

    const QImage cursor = tools::zoomCursor();
    out.png("zoom_cursor.png", cursor);
    // The cursor has transparency, so it is shown on light and dark grounds.
    out.preview("zoom_cursor", cursor, 8, {Qt::white, Qt::black, QColor(70, 70, 70)});

    const QImage icon = tools::mainIcon(32);
    out.png("mainicon.png", icon);
    out.preview("mainicon", icon, 8);
    out.preview("mainicon_1x", icon, 1);
    const QImage largeIcon = tools::mainIcon(256);
    out.png("mainicon_256.png", largeIcon);
    out.preview("mainicon_256", largeIcon, 1);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when QGuiApplication is constructed, so this has to come first.
    // Offscreen lets the generator run without a display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Needed before fonts and pixmaps are used. It also removes the options Qt recognises from
    // argc and argv, so the count is checked afterwards.
    QGuiApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_resources <resources dir> [<preview dir>]\n");
        return 2;
    }
    try {
        // Without a second argument the preview folder is an empty string, which turns previews
        // off.
        return run(QString::fromLocal8Bit(argv[1]), argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "make_resources: %s\n", error.what());
        return 1;
    }
}
