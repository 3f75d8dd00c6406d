#pragma once

// Where the rows of a run or a join go: one picture file, through its
// temporary file (formats/output_file.h), or a Deep Zoom poster, through
// its temporary folder (cli/deep_zoom_poster.h). Either way nothing is
// replaced until commit().

#include "cli/deep_zoom_poster.h"
#include "cli/picture_description.h"
#include "formats/output_file.h"
#include "formats/picture_writer.h"

#include <memory>
#include <optional>
#include <string>

namespace moravel::cli {

class PictureDestination {
public:
    // description: the whole picture's, for the poster's page.
    PictureDestination(std::string outputFile, PictureFormat format, TileFormat tiles, PictureDescription description);

    // The temporary file or folder (for a poster, once the viewer is found).
    // Done before a long render, so that a wrong folder is reported at once.
    // The line to show when it cannot be done.
    std::optional<std::string> open();

    // After open(): the writer of the rows. Throws PictureWriteError.
    std::unique_ptr<RowWriter> makeWriter(const PictureInfo &info, int threads);

    // After the writer's finish(): everything into place. Throws PictureWriteError.
    void commit();

private:
    std::string m_outputFile;
    PictureFormat m_format;
    TileFormat m_tiles;
    PictureDescription m_description;
    std::optional<OutputFile> m_file;
    std::optional<DeepZoomPoster> m_poster;
};

} // namespace moravel::cli
