/*
 * Draws an oracle view through the deep arithmetic and collects its escape counts, so that both
 * can be compared pixel by pixel, and reads location files into a map. The view's texts become
 * decimals, the set-up is made from them, and the drawing hands its rows to a sink that keeps only
 * counts.
 */
#include "tests/support/deep_pictures.h"

#include "deep/deep_picture.h"

#include <fstream>
#include <thread>

namespace moravel::test {

namespace {

// Appends each row's counts without looking at its row number and without a lock, so the counts
// are in picture order only when rows are committed one at a time from the top.
class CountSink : public RowSink {
public:
    bool keepsCounts() const override { return true; }
    void commitCounts(std::int32_t, const std::int32_t *c, const float *, std::int32_t written) override
    {
        counts.insert(counts.end(), c, c + written);
    }
    void commitRow(std::int32_t, const std::uint8_t *, std::int32_t) override {}
    bool rowFinished(std::int32_t, std::int32_t) override { return true; }
    std::vector<std::int32_t> counts;
};

} // namespace

std::vector<std::int32_t> deepCounts(const DeepOracleView &o, bool bilinear, deep::DeepSetup &setup)
{
    deep::DeepView view;
    view.kind = o.kind;
    view.location.centre = {*deep::readDecimal(o.centreRe).number, *deep::readDecimal(o.centreIm).number};
    view.location.zoom = *deep::readDecimal(o.zoom).number;
    view.location.escape = o.escape;
    view.location.bilinear = bilinear;
    view.re_c = o.re_c;
    view.im_c = o.im_c;
    view.iterations = o.iterations;
    view.width = o.width;
    view.height = o.height;
    setup = std::get<deep::DeepSetup>(deep::setUpDeepView(view));
    // hardware_concurrency may return 0 when the number is unknown; the pool still gets two.
    RowPool pool(static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
    CountSink sink;
    deep::drawDeepPicture(pool, setup, {0, view.height}, sink);
    return sink.counts;
}

std::map<std::string, std::string> readLocationFile(const std::string &path)
{
    std::ifstream file(path);
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(file, line)) {
        const auto equals = line.find(" = ");
        // The first " = " splits the line, so "zoom = 1e30" is cut at 4 and its value starts at 7.
        // A repeated key keeps its last value, and '#' marks a comment only in the first column.
        if (!line.empty() && line[0] != '#' && equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 3);
    }
    return values;
}

} // namespace moravel::test
