/*
 * Opens a picture through libvips and hands out its pixels from a strip of rows held in memory.
 * The constructor settles the size, the text pairs and the layout; pixels are first asked for by
 * readRow(). That method copies one row out of the region and calls readStrip() whenever the next
 * row lies past the strip. Rows can only be taken from top to bottom, since m_nextRow never goes
 * back.
 */
#include "vips_bridge/vips_picture_reader.h"

#include "vips_bridge/libvips.h"
#include "vips_bridge/libvips_needs.h"

#include <vips/vips.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <map>
#include <new>
#include <unistd.h>

namespace moravel {

namespace {

// Empties libvips's error buffer first, so that its text cannot turn up in the report of a later
// failure.
[[noreturn]] void fail(const char *why)
{
    vips_error_clear();
    throw PictureReadError(why);
}

// The tEXt chunks arrive as fields "png-comment-N-KEY", N their place in the file.
std::vector<TextEntry> pngText(VipsImage *image)
{
    // Sorted by number, not by name: as text, place 10 would come before place 2.
    std::map<long, TextEntry> byPlace;
    gchar **names = vips_image_get_fields(image);
    for (gchar **name = names; *name; ++name) {
        constexpr std::string_view prefix = "png-comment-";
        const std::string_view field = *name;
        if (!field.starts_with(prefix))
            continue;
        char *end = nullptr;
        const long place = std::strtol(field.data() + prefix.size(), &end, 10);
        const char *value = nullptr;
        // In "png-comment-3-Title" strtol reads 3 and stops at the hyphen before Title; the key is
        // all that follows, further hyphens included. A name without digits, or without a hyphen
        // right after them, is skipped.
        if (end == field.data() + prefix.size() || *end != '-' || vips_image_get_string(image, *name, &value))
            continue;
        byPlace[place] = TextEntry{std::string(end + 1), value};
    }
    g_strfreev(names);
    vips_error_clear();
    std::vector<TextEntry> text;
    for (auto &entry : byPlace)
        text.push_back(std::move(entry.second));
    return text;
}

// Rows are fetched a strip at a time: a few megabytes, at least one row.
constexpr std::int64_t kStripBytes = std::int64_t(4) << 20;

class VipsPictureReader : public PictureReader {
public:
    explicit VipsPictureReader(const std::string &path);
    ~VipsPictureReader() override;
    void readRow(std::uint8_t *pixels) override;

private:
    void readStrip();

    VipsImage *m_image = nullptr;
    VipsRegion *m_region = nullptr;
    std::int64_t m_nextRow = 0;
    std::int64_t m_stripTop = 0;   // the rows [m_stripTop, m_stripTop + m_stripRows) are in the region
    std::int64_t m_stripRows = 0;
};

VipsPictureReader::VipsPictureReader(const std::string &path)
{
    if (!startLibvips())
        throw PictureReadError(kLibvipsCannotStart);
    // The system's own words for a file that is not there or not ours to read.
    const int probe = ::open(path.c_str(), O_RDONLY);
    if (probe < 0)
        throw PictureReadError(std::strerror(errno));
    struct stat status {};
    // Opening a folder for reading succeeds, so the probe alone would not catch one.
    const bool folder = ::fstat(probe, &status) == 0 && S_ISDIR(status.st_mode);
    ::close(probe);
    if (folder)
        throw PictureReadError(std::strerror(EISDIR));

    m_image = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                       VIPS_FAIL_ON_WARNING, nullptr);
    if (!m_image)
        fail("not a PNG or TIFF picture");
    const char *loader = nullptr;
    if (vips_image_get_string(m_image, "vips-loader", &loader)) {
        // The destructor does not run for a constructor that throws, so the image is released by
        // hand.
        g_object_unref(m_image);
        fail("not a PNG or TIFF picture");
    }
    const std::string_view loaderName = loader;
    if (loaderName.starts_with("png"))
        m_text = pngText(m_image);
    else if (loaderName.starts_with("tiff")) {
        const char *description = nullptr;
        if (vips_image_get_typeof(m_image, "image-description") != 0
            && vips_image_get_string(m_image, "image-description", &description) == 0)
            m_text = textPairsOfLines(description);
        vips_error_clear();
    } else {
        g_object_unref(m_image);
        m_image = nullptr;
        fail("not a PNG or TIFF picture");
    }

    m_width = vips_image_get_width(m_image);
    m_height = vips_image_get_height(m_image);
    // Any other picture, such as one with 16-bit samples or an alpha band, still opens with its
    // size and text; m_layout stays empty and readRow() refuses it.
    if (vips_image_get_format(m_image) == VIPS_FORMAT_UCHAR && vips_image_get_coding(m_image) == VIPS_CODING_NONE) {
        if (vips_image_get_bands(m_image) == 1)
            m_layout = PixelLayout::Grey;
        else if (vips_image_get_bands(m_image) == 3)
            m_layout = PixelLayout::Rgb;
    }
    m_region = vips_region_new(m_image);
    if (!m_region) {
        g_object_unref(m_image);
        m_image = nullptr;
        fail("the image library cannot read it");
    }
}

VipsPictureReader::~VipsPictureReader()
{
    if (m_region)
        g_object_unref(m_region);
    if (m_image)
        g_object_unref(m_image);
}

void VipsPictureReader::readStrip()
{
    // Room for libvips's buffers before it reads: it cannot fail gracefully.
    if (m_nextRow == 0)
        ensureRoomFor(libvipsNeeds(PictureInfo{m_width, m_height, *m_layout, {}}, 1, 1, 0));
    const std::int64_t rowBytes = m_width * bytesPerPixel(*m_layout);
    // Rows of 300,000 bytes come 13 at a time (4,194,304 / 300,000); rows of 3,000 bytes would
    // give 1,398 and are held to 256. A row larger than the whole budget still comes singly.
    const std::int64_t rows = std::clamp<std::int64_t>(kStripBytes / std::max<std::int64_t>(rowBytes, 1), 1, 256);
    // The last strip is cut at the bottom edge: with 1,000 rows in strips of 256, the one from row
    // 768 has 232.
    VipsRect strip{0, int(m_nextRow), int(m_width), int(std::min(rows, m_height - m_nextRow))};
    if (vips_region_prepare(m_region, &strip)) {
        // A buffer libvips could not have is a lack of memory, not damage.
        const bool outOfMemory = std::strstr(vips_error_buffer(), "out of memory") != nullptr;
        if (outOfMemory) {
            vips_error_clear();
            throw std::bad_alloc();
        }
        fail("the picture data is damaged or cut short");
    }
    m_stripTop = m_nextRow;
    m_stripRows = strip.height;
}

void VipsPictureReader::readRow(std::uint8_t *pixels)
{
    if (!m_layout)
        throw PictureReadError("not a picture of 8-bit grey levels or colours");
    if (m_nextRow >= m_height)
        throw PictureReadError("read past the last row");
    // Both strip fields start at 0, so the first call fetches too. The layout check above has to
    // come first, as readStrip() uses m_layout unchecked.
    if (m_nextRow >= m_stripTop + m_stripRows)
        readStrip();
    // The macro takes coordinates in the picture, not counted from the top of the strip.
    const auto *row = reinterpret_cast<const std::uint8_t *>(VIPS_REGION_ADDR(m_region, 0, int(m_nextRow)));
    std::memcpy(pixels, row, std::size_t(m_width) * std::size_t(bytesPerPixel(*m_layout)));
    ++m_nextRow;
}

} // namespace

std::unique_ptr<PictureReader> openVipsPictureReader(const std::string &path)
{
    return std::make_unique<VipsPictureReader>(path);
}

} // namespace moravel
