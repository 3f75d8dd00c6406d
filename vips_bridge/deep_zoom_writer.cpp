#include "vips_bridge/deep_zoom_writer.h"

#include "vips_bridge/libvips.h"
#include "vips_bridge/vips_row_feed.h"

#include <vips/vips.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace moravel {

namespace {

// libvips aborts the program when it cannot make the tiles' folder itself,
// so the folder is made first, where a failure is only an error.
std::string makeFilesFolder(const std::string &folder, const std::string &name)
{
    std::string path = folder + "/" + name + "_files";
    if (mkdir(path.c_str(), 0777) != 0)
        throw PictureWriteError(std::strerror(errno));
    return path;
}

// How many threads libvips's save runs on (after it has started).
int startedConcurrency()
{
    if (!startLibvips())
        throw PictureWriteError(kLibvipsCannotStart);
    return vips_concurrency_get();
}

class DeepZoomWriter : public RowWriter {
public:
    DeepZoomWriter(const PictureInfo &info, TileFormat tiles, const std::string &folder, const std::string &name,
                   int threads)
        : m_descriptor(deepZoomDescriptor(info.width, info.height, tiles)),
          m_filesFolder(makeFilesFolder(folder, name)),
          m_feed(info, [this, tiles, folder, name](VipsImage *image) {
              // PNG tiles at libvips's default compression. JPEG at quality 85 with
              // the colour at half resolution (4:2:0): about half the bytes of PNG
              // tiles for a picture full of detail, as many for large flat areas;
              // libvips keeps the colour whole from quality 90 on, which doubles them.
              const char *suffix = tiles == TileFormat::Png ? ".png" : ".jpg[Q=85,subsample_mode=on]";
              // The folder and the name given as they are: from a file name
              // libvips would take a trailing [...] for options, and it
              // reads a leading quote as the start of a quoted word.
              const std::string fileName = folder + "/" + name;
              return vips_dzsave(image, fileName.c_str(), "dirname", folder.c_str(), "basename", name.c_str(),
                                 "layout", VIPS_FOREIGN_DZ_LAYOUT_DZ, "suffix", suffix, "tile_size",
                                 m_descriptor.tileSize, "overlap", m_descriptor.overlap, "depth",
                                 VIPS_FOREIGN_DZ_DEPTH_ONEPIXEL, "strip", TRUE, nullptr);
          },
                 VipsRowFeed::Abandon::FailTheSave,
                 // The tiles of a few levels open at once, measured at about a file a level.
                 libvipsNeeds(info, startedConcurrency(), threads, 4 + m_descriptor.deepestLevel()))
    {
    }

    void writeRow(const std::uint8_t *pixels) override { m_feed.push(pixels); }

    void finish() override
    {
        m_feed.finish();
        // libvips records its own version and the time of writing there: not
        // part of the picture, and it would make two equal pyramids differ.
        const std::string properties = m_filesFolder + "/vips-properties.xml";
        if (std::remove(properties.c_str()) != 0 && errno != ENOENT)
            throw PictureWriteError(std::strerror(errno));
    }

private:
    DeepZoomDescriptor m_descriptor;  // before m_feed: its save reads it
    std::string m_filesFolder;
    VipsRowFeed m_feed;
};

} // namespace

std::unique_ptr<RowWriter> makeDeepZoomWriter(const PictureInfo &info, TileFormat tiles, const std::string &folder,
                                              const std::string &name, int threads)
{
    return std::make_unique<DeepZoomWriter>(info, tiles, folder, name, threads);
}

} // namespace moravel
