/*
 * Names keyframe files and decides whether a file is the keyframe wanted. One comparison, of
 * layout, size and then description, serves every check: checkKeyframe turns its outcome into a
 * state without reading rows, while the two readers throw on a mismatch and then go through all
 * the rows.
 */
#include "video/keyframe_folder.h"

#include "formats/picture_formats.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace moravel::video {

namespace {

// What is wrong with the reader's picture as the keyframe wanted, or "".
std::string mismatch(const PictureReader &reader, const PictureDescription &wanted)
{
    if (reader.layout() != PixelLayout::Grey)
        return "not a grey picture";
    if (reader.width() != wanted.picture.width || reader.height() != wanted.picture.height)
        return std::to_string(reader.width()) + "x" + std::to_string(reader.height()) + " pixels, not "
               + std::to_string(wanted.picture.width) + "x" + std::to_string(wanted.picture.height);
    const DescriptionReading reading = readDescription(reader.text());
    if (reading.result == DescriptionReading::Result::Missing)
        return "holds no parameters";
    if (reading.result == DescriptionReading::Result::Damaged)
        return "holds damaged parameters: " + reading.problem;
    // A description with a part is refused even when its other parameters agree.
    if (reading.description.part || !samePicture(reading.description, wanted))
        return "is a picture of other parameters";
    return {};
}

} // namespace

std::string keyframeFileName(std::int64_t k)
{
    char name[48];
    // The padding never cuts a number: 12 gives keyframe-0012.png and 12345 gives
    // keyframe-12345.png.
    std::snprintf(name, sizeof name, "keyframe-%04lld.png", static_cast<long long>(k));
    return name;
}

KeyframeCheck checkKeyframe(const std::string &path, const PictureDescription &wanted)
{
    struct stat status {};
    // Only ENOENT means Missing. lstat does not follow links, so a dangling link counts as present
    // and goes on to the reader.
    if (lstat(path.c_str(), &status) != 0 && errno == ENOENT)
        return {};
    try {
        const std::unique_ptr<PictureReader> reader = openPictureReader(path);
        std::string problem = mismatch(*reader, wanted);
        if (problem.empty())
            return {KeyframeCheck::State::Written, {}};
        return {KeyframeCheck::State::Other, std::move(problem)};
    } catch (const PictureReadError &error) {
        // A file that cannot be opened as a picture also ends here, if the reader throws
        // PictureReadError.
        return {KeyframeCheck::State::Damaged, error.what()};
    }
}

GreyPicture readKeyframe(const std::string &path, const PictureDescription &wanted, const std::atomic<bool> *stop)
{
    const std::unique_ptr<PictureReader> reader = openPictureReader(path, stop);
    if (const std::string problem = mismatch(*reader, wanted); !problem.empty())
        throw PictureReadError(problem);
    GreyPicture picture;
    picture.width = std::int32_t(reader->width());
    picture.height = std::int32_t(reader->height());
    // One byte a pixel is enough, because mismatch has let only grey pictures through; the rows
    // then land one after another without gaps.
    picture.levels.resize(std::size_t(picture.width) * std::size_t(picture.height));
    for (std::int32_t y = 0; y < picture.height; ++y)
        reader->readRow(picture.levels.data() + std::size_t(y) * std::size_t(picture.width));
    return picture;
}

void checkKeyframeWhole(const std::string &path, const PictureDescription &wanted, const std::atomic<bool> *stop)
{
    const std::unique_ptr<PictureReader> reader = openPictureReader(path, stop);
    if (const std::string problem = mismatch(*reader, wanted); !problem.empty())
        throw PictureReadError(problem);
    // The same buffer takes each row in turn, so memory stays at one row whatever the height.
    std::vector<std::uint8_t> row(std::size_t(reader->width()));
    for (std::int64_t y = 0; y < reader->height(); ++y)
        reader->readRow(row.data());
}

} // namespace moravel::video
