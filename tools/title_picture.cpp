// The About window's title: "Moravel" in a script face, black, with a soft
// grey drop shadow on white, in 32 greys so that RLE8 keeps it small.

#include "tools/pictures.h"

#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace tools {

namespace {

constexpr int kWidth = 279;
constexpr int kHeight = 170;
constexpr int kGreys = 32;
const char *const kFontFile = "/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf";
const char *const kTitle = "Moravel";
constexpr int kFontPixels = 80;
const QPointF kShadowOffset(6, 6);
constexpr double kShadowBlur = 3.5;    // standard deviation in pixels
constexpr float kShadowDepth = 0.55f;  // how far the shadow's core darkens white

// Coverage (0..1) of each pixel by the title drawn from the given baseline origin.
std::vector<float> titleCoverage(const QFont &font, QPointF origin)
{
    QImage mask(kWidth, kHeight, QImage::Format_Grayscale8);
    mask.fill(0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(origin, kTitle);
    painter.end();

    std::vector<float> coverage(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            coverage[std::size_t(y) * kWidth + x] = mask.constScanLine(y)[x] / 255.0f;
    return coverage;
}

// The smallest rectangle that holds every covered pixel.
QRect inkBounds(const std::vector<float> &coverage)
{
    QRect bounds;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (coverage[std::size_t(y) * kWidth + x] > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// A separable Gaussian blur with the given standard deviation.
std::vector<float> blurred(const std::vector<float> &image, double sigma)
{
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> kernel;
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel.push_back(static_cast<float>(std::exp(-i * i / (2 * sigma * sigma))));
        sum += kernel.back();
    }
    for (float &weight : kernel)
        weight /= sum;

    auto pass = [&](const std::vector<float> &in, int stepX, int stepY) {
        std::vector<float> out(in.size(), 0.0f);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                float total = 0;
                for (int i = -radius; i <= radius; ++i) {
                    const int sx = x + i * stepX;
                    const int sy = y + i * stepY;
                    if (sx >= 0 && sx < kWidth && sy >= 0 && sy < kHeight)
                        total += kernel[i + radius] * in[std::size_t(sy) * kWidth + sx];
                }
                out[std::size_t(y) * kWidth + x] = total;
            }
        }
        return out;
    };
    return pass(pass(image, 1, 0), 0, 1);
}

} // namespace

moravel::IndexedPicture titlePicture()
{
    const int fontId = QFontDatabase::addApplicationFont(kFontFile);
    if (fontId < 0)
        throw std::runtime_error(std::string("cannot load the title font ") + kFontFile);
    QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0));
    font.setPixelSize(kFontPixels);
    font.setHintingPreference(QFont::PreferNoHinting);

    // Centred on the ink, measured from a first drawing, since the script
    // capitals reach far outside their advance widths.
    const QPointF start(0, kHeight / 2.0);
    const QRect ink = inkBounds(titleCoverage(font, start));
    const QPointF origin = start + QPointF(std::round((kWidth - ink.width()) / 2.0 - ink.left()) - 3,
                                           std::round((kHeight - ink.height()) / 2.0 - ink.top()) - 3);
    const std::vector<float> text = titleCoverage(font, origin);
    const std::vector<float> shadow = blurred(titleCoverage(font, origin + kShadowOffset), kShadowBlur);

    moravel::IndexedPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    // Entry 0 is white, so any pixel a decoder leaves unwritten is ground.
    for (int i = 0; i < kGreys; ++i) {
        const auto grey = static_cast<std::uint32_t>(255 - (i * 255 + (kGreys - 1) / 2) / (kGreys - 1));
        picture.palette.push_back(grey << 16 | grey << 8 | grey);
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const float ground = 1.0f - kShadowDepth * std::min(1.0f, shadow[i]);   // 1 = white
        const float value = ground * (1.0f - text[i]);                   // black ink over it
        const int level = static_cast<int>(std::lround((1.0f - value) * (kGreys - 1)));
        picture.indices.push_back(static_cast<std::uint8_t>(std::clamp(level, 0, kGreys - 1)));
    }
    return picture;
}

} // namespace tools
