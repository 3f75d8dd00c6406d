/*
 * Draws a tile and encodes it as a PNG in memory. Both entry points hand encodedPicture a function
 * that draws into a sink; the sink turns each finished row into file bytes for the writer. The
 * outcome of the drawing is judged before the file is completed, so a fault or a stop returns with
 * no PNG.
 */
#include "serve/tile_picture.h"

#include "formats/picture_description.h"
#include "formats/picture_formats.h"

#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

namespace moravel::serve {

namespace {

// The rows into the writer as a file takes them (rows/row_painter.h).
class TileSink : public RowSink {
public:
    TileSink(const PictureParams &picture, const std::optional<PaintFactors> &paint, RowWriter &writer)
        : m_width(picture.width), m_writer(writer), m_rows(paint, m_width)
    {
    }

    void commitRow(std::int32_t, const std::uint8_t *levels, std::int32_t written) override
    {
        if (written < m_width)
            return;  // the Count's fault: the tile ends with it
        if (const std::uint8_t *bytes = m_rows.row(levels))
            m_writer.writeRow(bytes);
    }

    bool rowFinished(std::int32_t, std::int32_t) override { return true; }

    FpFault paintFault() const { return m_rows.paintFault(); }

private:
    // Declared before m_rows, which is constructed from it: members are initialised in this order.
    std::int32_t m_width;
    RowWriter &m_writer;
    FileRows m_rows;
};

// The description's picture drawn by `draw` into its PNG file.
template <typename Draw> TilePicture encodedPicture(const PictureDescription &description, Draw draw)
{
    const PictureParams &picture = description.picture;
    const PictureInfo info{picture.width, picture.height, layoutOf(description), descriptionText(description)};
    // Declared before the writer that fills it, so it is destroyed after the writer on the early
    // returns as well.
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<RowWriter> writer = makeMemoryWriter(PictureFormat::Png, info, bytes, 1);
    TileSink sink(picture, description.paint, *writer);
    const DrawOutcome drawn = draw(sink);
    TilePicture tile;
    switch (drawn.end) {
    case DrawOutcome::End::Fault:
        tile.end = TilePicture::End::Fault;
        tile.fault = drawn.fault;
        return tile;
    case DrawOutcome::End::Stopped:
        tile.end = TilePicture::End::Stopped;
        return tile;
    case DrawOutcome::End::Completed:
    case DrawOutcome::End::UnknownKind:  // the path names only the three kinds
        break;
    }
    // A fault of the drawing has already returned above, so it takes precedence over one of the
    // paint.
    if (sink.paintFault() != FpFault::None) {
        tile.end = TilePicture::End::Fault;
        tile.fault = sink.paintFault();
        return tile;
    }
    writer->finish();
    // The bytes are copied once the writer has finished and is gone. The sink still refers to it,
    // so no row may be committed after this.
    writer.reset();
    tile.png.assign(bytes.begin(), bytes.end());
    return tile;
}

} // namespace

TilePicture renderTilePicture(const PictureParams &picture, const std::optional<PaintFactors> &paint,
                              RowPool &pool, const std::atomic<bool> *stopRequest)
{
    const PictureDescription description{picture, paint, std::nullopt, std::nullopt};
    return encodedPicture(description, [&](RowSink &sink) {
        return drawPicture(pool, picture, allRows(picture), sink, stopRequest);
    });
}

TilePicture renderDeepTilePicture(const PictureDescription &description, RowPool &pool,
                                  const std::atomic<bool> *stopRequest, deep::DeepReferenceSource *source)
{
    // description.deep must be set, as it is dereferenced without a test.
    auto setUp = deep::setUpDeepView(deep::deepView(description.picture, *description.deep));
    if (const auto *problem = std::get_if<std::string>(&setUp))
        throw std::invalid_argument(*problem);
    // Refers into setUp, and the lambda below refers to both; that holds because encodedPicture
    // calls it before returning.
    const deep::DeepSetup &setup = std::get<deep::DeepSetup>(setUp);
    return encodedPicture(description, [&](RowSink &sink) {
        return deep::drawDeepPicture(pool, setup, allRows(description.picture), sink, stopRequest, nullptr, nullptr,
                                     source);
    });
}

} // namespace moravel::serve
