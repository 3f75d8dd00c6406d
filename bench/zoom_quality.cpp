// How close the frames that a zoom video makes from its keyframes come to
// the frames themselves: each frame named is made from the keyframes in
// the video's folder by the written rule, as moravel-render zoom makes it,
// and drawn on its own at R times its size and reduced by the same rule
// (the mean of R x R blocks, which for a large R stands for the mean over
// each pixel's area), over a band of rows through the middle that crosses
// the seam where the inner keyframe meets the outer one. Printed: the mean
// |difference| in grey levels, and the share of pixels off by more than 16,
// on the whole band and on the columns next to the seam.
//
//   moravel_zoom_quality R FRAME[,FRAME...] ROWS moravel-render zoom ARGUMENT...
//
// The arguments are those of the video (with its --folder, where the
// keyframes are); ROWS is the band's height in frame rows. Not a test: it
// measures.

#include "cli/argument_parser.h"
#include "cli/zoom_command.h"
#include "deep/deep_picture.h"
#include "rows/row_pool.h"
#include "video/frame_resampler.h"
#include "video/keyframe_folder.h"
#include "video/level_map.h"
#include "video/zoom_path.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace moravel;

namespace {

// The rows drawn, into a picture of the band alone.
class BandSink : public RowSink {
public:
    BandSink(video::GreyPicture &band, std::int32_t firstRow) : m_band(band), m_first(firstRow) {}
    void commitRow(std::int32_t row, const std::uint8_t *levels, std::int32_t written) override
    {
        if (written == m_band.width)
            std::copy(levels, levels + written,
                      m_band.levels.begin() + std::ptrdiff_t(row - m_first) * m_band.width);
    }
    bool rowFinished(std::int32_t, std::int32_t) override { return true; }

private:
    video::GreyPicture &m_band;
    std::int32_t m_first;
};

struct Difference {
    double sum = 0;
    long count = 0, far = 0;
    void add(int a, int b)
    {
        const int d = std::abs(a - b);
        sum += d;
        ++count;
        far += d > 16;
    }
    std::string text() const
    {
        char line[96];
        std::snprintf(line, sizeof line, "%5.2f levels, %5.2f %% off by more than 16", count ? sum / double(count) : 0.0,
                      count ? 100.0 * double(far) / double(count) : 0.0);
        return line;
    }
};

std::vector<std::int32_t> framesOf(const std::string &list)
{
    std::vector<std::int32_t> frames;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        frames.push_back(std::atoi(item.c_str()));
    return frames;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6 || std::string_view(argv[4]) != "zoom") {
        std::fprintf(stderr, "usage: %s R FRAME[,FRAME...] ROWS zoom ARGUMENT...\n", argv[0]);
        return 2;
    }
    const std::int32_t reference = std::atoi(argv[1]);
    const std::vector<std::int32_t> frames = framesOf(argv[2]);
    const std::int32_t rows = std::atoi(argv[3]);
    std::vector<std::string_view> arguments(argv + 4, argv + argc);
    const cli::ParsedCommandLine parsed = cli::parseArguments(arguments);
    if (parsed.action != cli::ParsedCommandLine::Action::Zoom) {
        std::fprintf(stderr, "%s\n", parsed.error.c_str());
        return 2;
    }
    const cli::ZoomOptions &options = parsed.zoom;
    const video::ZoomDescription &d = options.description;
    const video::ZoomPath path(d);
    RowPool pool(int(std::thread::hardware_concurrency()));
    const std::int32_t top = d.height / 2 - rows / 2;
    for (const std::int32_t i : frames) {
        const video::FramePlace place = path.frame(i);
        const auto keyframe = [&](std::int64_t k) {
            return video::readKeyframe(options.folder + "/" + video::keyframeFileName(k),
                                       cli::keyframeDescription(options, k));
        };
        const video::GreyPicture outer = keyframe(place.keyframe);
        video::GreyPicture inner;
        video::FrameSources sources{&outer, video::levelMap(path.keyframeIterations(place.keyframe), place.iterations),
                                    nullptr, {}};
        if (place.step > 0) {
            inner = keyframe(place.keyframe + 1);
            sources.inner = &inner;
            sources.innerLevels = video::levelMap(path.keyframeIterations(place.keyframe + 1), place.iterations);
        }
        std::vector<std::uint8_t> made(std::size_t(d.width) * std::size_t(d.height));
        video::resampleFrame(sources, path.keyframeFactor(), place.scale, d.width, d.height, made);

        // The frame on its own at R times its size, the band's rows alone.
        PictureDescription exact = cli::keyframeDescription(options, place.keyframe);
        exact.deep->zoom = video::raisedByFraction(*path.keyframeZoom(place.keyframe), place.step, d.frames - 1);
        exact.picture.iterations = place.iterations;
        exact.picture.width = d.width * reference;
        exact.picture.height = d.height * reference;
        const auto setup = deep::setUpDeepView(deep::deepView(exact.picture, *exact.deep));
        if (const auto *problem = std::get_if<std::string>(&setup)) {
            std::fprintf(stderr, "frame %d: %s\n", i, problem->c_str());
            return 1;
        }
        video::GreyPicture band{exact.picture.width, rows * reference, {}};
        band.levels.resize(std::size_t(band.width) * std::size_t(band.height));
        BandSink sink(band, top * reference);
        deep::drawDeepPicture(pool, std::get<deep::DeepSetup>(setup), {top * reference, (top + rows) * reference}, sink,
                              nullptr);
        video::FrameSources exactSources{&band, video::levelMap(place.iterations, place.iterations), nullptr, {}};
        std::vector<std::uint8_t> truth(std::size_t(d.width) * std::size_t(rows));
        video::resampleFrame(exactSources, reference, video::kScaleOne, d.width, rows, truth);

        // The inner keyframe's columns, where the seam is.
        const std::vector<video::AxisSpan> spans =
            video::axisSpans(d.width, path.keyframeFactor(), std::uint64_t(path.keyframeFactor()) * place.scale);
        std::int32_t seamLeft = -1, seamRight = -1;
        for (std::int32_t x = 0; x < d.width; ++x)
            if (place.step > 0 && spans[std::size_t(x)].first >= 0
                && spans[std::size_t(x)].first + std::int32_t(spans[std::size_t(x)].weights.size()) <= outer.width) {
                if (seamLeft < 0)
                    seamLeft = x;
                seamRight = x;
            }
        Difference all, seam;
        for (std::int32_t y = 0; y < rows; ++y)
            for (std::int32_t x = 0; x < d.width; ++x) {
                const int a = made[std::size_t(top + y) * std::size_t(d.width) + std::size_t(x)];
                const int b = truth[std::size_t(y) * std::size_t(d.width) + std::size_t(x)];
                all.add(a, b);
                if (seamLeft >= 0 && (std::abs(x - seamLeft) <= 2 || std::abs(x - seamRight) <= 2))
                    seam.add(a, b);
            }
        std::printf("frame %d (keyframe %lld, t = %lld/%d, %d iterations), against R = %d:\n", i,
                    static_cast<long long>(place.keyframe), static_cast<long long>(place.step), d.frames - 1,
                    place.iterations, reference);
        std::printf("  the band of %d rows      %s\n", rows, all.text().c_str());
        if (seam.count)
            std::printf("  next to the seam         %s (columns %d and %d, 5 each)\n", seam.text().c_str(), seamLeft,
                        seamRight);
    }
    return 0;
}
