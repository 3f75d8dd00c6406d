// Where an inner keyframe meets an outer one in a frame: the mean
// difference between neighbouring pixels across that seam, against the
// same between neighbours beside it that do not cross it, in a frame made
// from the keyframes of a real video (bench/zoom.sh's, or any other).
//
//   moravel_zoom_seam FOLDER DOUBLINGS FRAMES N0 N1 WIDTH HEIGHT SUPERSAMPLE FRAME
//
// FOLDER holds the video's keyframes; the other numbers are the video's
// (moravel-render zoom --check prints them). Not a test: it measures.

#include "formats/picture_formats.h"
#include "video/frame_resampler.h"
#include "video/keyframe_folder.h"
#include "video/level_map.h"
#include "video/zoom_path.h"

#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <string>

using namespace moravel;
using namespace moravel::video;

namespace {

GreyPicture read(const std::string &path)
{
    const auto reader = openPictureReader(path);
    GreyPicture picture{std::int32_t(reader->width()), std::int32_t(reader->height()), {}};
    picture.levels.resize(std::size_t(picture.width) * std::size_t(picture.height));
    for (std::int32_t y = 0; y < picture.height; ++y)
        reader->readRow(picture.levels.data() + std::size_t(y) * std::size_t(picture.width));
    return picture;
}

// The frame pixels whose spans fit in the source: [first, end).
std::pair<int, int> inside(const std::vector<AxisSpan> &spans, std::int32_t sourceCount)
{
    int first = -1, end = -1;
    for (std::size_t i = 0; i < spans.size(); ++i)
        if (spans[i].first >= 0 && spans[i].first + std::int32_t(spans[i].weights.size()) <= sourceCount) {
            if (first < 0)
                first = int(i);
            end = int(i) + 1;
        }
    return {first, end};
}

struct Mean {
    double sum = 0;
    long count = 0;
    void add(int a, int b) { sum += std::abs(a - b), ++count; }
    double value() const { return count ? sum / double(count) : 0; }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 10) {
        std::fprintf(stderr, "usage: %s FOLDER DOUBLINGS FRAMES N0 N1 WIDTH HEIGHT SUPERSAMPLE FRAME\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    ZoomDescription d;
    const std::int64_t m = std::atoll(argv[2]);
    d.target.zoom = {false, "1", 1};
    for (std::int64_t k = 0; k < m; ++k) {
        // 2^m as digits: doubling a decimal text.
        std::string digits = d.target.zoom.digits;
        d.target.zoom.digits.clear();
        int carry = 0;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            const int v = (*it - '0') * 2 + carry;
            d.target.zoom.digits.insert(d.target.zoom.digits.begin(), char('0' + v % 10));
            carry = v / 10;
        }
        if (carry)
            d.target.zoom.digits.insert(d.target.zoom.digits.begin(), char('0' + carry)), ++d.target.zoom.exponent;
    }
    d.frames = std::atoi(argv[3]);
    d.startIterations = std::atoi(argv[4]);
    d.endIterations = std::atoi(argv[5]);
    d.width = std::atoi(argv[6]);
    d.height = std::atoi(argv[7]);
    d.supersample = std::atoi(argv[8]);
    const std::int32_t frame = std::atoi(argv[9]);
    const ZoomPath path(d);
    const FramePlace place = path.frame(frame);
    if (place.step == 0) {
        std::fprintf(stderr, "frame %d lies on keyframe %lld: no seam\n", frame, static_cast<long long>(place.keyframe));
        return 2;
    }
    const GreyPicture outer = read(folder + "/" + keyframeFileName(place.keyframe));
    const GreyPicture inner = read(folder + "/" + keyframeFileName(place.keyframe + 1));
    const std::int32_t factor = path.keyframeFactor();
    FrameSources sources{&outer, levelMap(path.keyframeIterations(place.keyframe), place.iterations), &inner,
                         levelMap(path.keyframeIterations(place.keyframe + 1), place.iterations)};
    std::vector<std::uint8_t> both(std::size_t(d.width) * std::size_t(d.height)), alone(both.size());
    resampleFrame(sources, factor, place.scale, d.width, d.height, both);
    FrameSources outerOnly = sources;
    outerOnly.inner = nullptr;
    resampleFrame(outerOnly, factor, place.scale, d.width, d.height, alone);

    const auto [x0, x1] = inside(axisSpans(d.width, factor, std::uint64_t(factor) * place.scale), outer.width);
    const auto [y0, y1] = inside(axisSpans(d.height, factor, std::uint64_t(factor) * place.scale), outer.height);
    const auto at = [&](const std::vector<std::uint8_t> &f, int x, int y) { return int(f[std::size_t(y) * d.width + x]); };
    // Across the seam: the pairs of neighbours on either side of each of its four edges.
    // Beside it: the pairs two pixels further in and two further out.
    Mean across, besideIn, besideOut, acrossAlone;
    for (int y = y0; y < y1; ++y)
        for (const auto &[a, b, in, out] : {std::tuple{x0 - 1, x0, x0 + 2, x0 - 3}, std::tuple{x1 - 1, x1, x1 - 3, x1 + 2}}) {
            across.add(at(both, a, y), at(both, b, y));
            acrossAlone.add(at(alone, a, y), at(alone, b, y));
            besideIn.add(at(both, in, y), at(both, in + 1, y));
            besideOut.add(at(both, out, y), at(both, out + 1, y));
        }
    for (int x = x0; x < x1; ++x)
        for (const auto &[a, b, in, out] : {std::tuple{y0 - 1, y0, y0 + 2, y0 - 3}, std::tuple{y1 - 1, y1, y1 - 3, y1 + 2}}) {
            across.add(at(both, x, a), at(both, x, b));
            acrossAlone.add(at(alone, x, a), at(alone, x, b));
            besideIn.add(at(both, x, in), at(both, x, in + 1));
            besideOut.add(at(both, x, out), at(both, x, out + 1));
        }
    Mean everywhere;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x + 1 < d.width; ++x)
            everywhere.add(at(both, x, y), at(both, x + 1, y));
    std::printf("frame %d: keyframes %lld and %lld, t = %lld/%d, the inner one over columns %d-%d and rows %d-%d\n", frame,
                static_cast<long long>(place.keyframe), static_cast<long long>(place.keyframe + 1),
                static_cast<long long>(place.step), d.frames - 1, x0, x1 - 1, y0, y1 - 1);
    std::printf("  mean |difference| of neighbours across the seam      %6.2f levels (%ld pairs)\n", across.value(), across.count);
    std::printf("  the same pairs in the frame from the outer one alone  %6.2f levels\n", acrossAlone.value());
    std::printf("  beside the seam, inside                             %6.2f levels\n", besideIn.value());
    std::printf("  beside the seam, outside                            %6.2f levels\n", besideOut.value());
    std::printf("  all horizontal neighbours of the frame              %6.2f levels\n", everywhere.value());
    return 0;
}
