/*
 * Sends the rows of a picture to a poster or to a single file, as the format asks. A successful
 * open() fills one of m_poster and m_file, and makeWriter() and commit() then go by whether
 * m_poster is set.
 */
#include "cli/picture_destination.h"

#include "cli/viewer_assets.h"

namespace moravel::cli {

PictureDestination::PictureDestination(std::string outputFile, PictureFormat format, TileFormat tiles,
                                       PictureDescription description)
    : m_outputFile(std::move(outputFile)), m_format(format), m_tiles(tiles), m_description(std::move(description))
{
}

std::optional<std::string> PictureDestination::open()
{
    try {
        if (m_format == PictureFormat::DeepZoom) {
            const ViewerAssets viewer = findViewerAssets();
            if (!viewer.folder)
                return viewer.error;
            // The object exists before its own open() runs, so it stays set when that throws. The
            // returned line tells of failure, not the member.
            m_poster.emplace(m_outputFile, m_tiles, m_description, *viewer.folder);
            m_poster->open();
        } else {
            m_file.emplace(m_outputFile);
            m_file->open();
        }
    } catch (const PictureWriteError &error) {
        return "Cannot create " + m_outputFile + ": " + error.what();
    }
    return std::nullopt;
}

std::unique_ptr<RowWriter> PictureDestination::makeWriter(const PictureInfo &info, int threads)
{
    if (m_poster)
        return m_poster->makeWriter(info);
    // Needs a successful open(), as m_file is dereferenced unchecked. The thread count reaches
    // this writer but not the poster's.
    return makeRowWriter(m_format, info, m_file->target(), threads);
}

void PictureDestination::commit()
{
    if (m_poster)
        m_poster->commit();
    else
        m_file->commit();
}

} // namespace moravel::cli
