/*
 * Builds lists of rows, each a parameter set with its y, and turns a row into text for messages.
 * The random list draws ordinary values from a seeded generator. The edge list is fixed: it
 * crosses kinds and iteration counts with a table of special doubles.
 */
#include "tests/support/row_cases.h"

#include <cfloat>
#include <limits>
#include <random>
#include <sstream>

namespace moravel::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 4.9e-324 is the smallest subnormal double; the two zeros differ only in sign.
const double kSpecial[] = {0.0, -0.0, 1.0, -1.0, 2.0, 0.5, 1e-300, 4.9e-324, 1e308, -1e308,
                           DBL_MAX, -DBL_MAX, kInf, -kInf, kNaN};

} // namespace

std::vector<RowCase> randomRows(int count, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> coord(-2.2, 2.2);
    std::uniform_real_distribution<double> span(1e-6, 4.5);
    std::uniform_int_distribution<int> width(1, 160);
    const std::int32_t iterationChoices[] = {1, 2, 3, 10, 37, 100, 255, 1000};
    // The bounds are the first and last index of iterationChoices, so they change with its length.
    std::uniform_int_distribution<int> pick(0, 7);
    std::vector<RowCase> rows;
    for (int k = 0; k < count; ++k) {
        RowCase c;
        c.params.kind = static_cast<std::int32_t>(k % 3);
        c.params.iterations = iterationChoices[pick(rng)];
        c.params.re_c = coord(rng) * 0.6;
        c.params.im_c = coord(rng) * 0.6;
        c.params.width = width(rng);
        const double lo = coord(rng);
        const double s = span(rng) * (rng() % 4 == 0 ? -1 : 1);  // some views mirrored
        c.params.re_min = lo;
        // The width is at least 1, so this never divides by zero. A span of -2 over 8 pixels gives
        // -0.25, and x falls from re_min.
        c.params.dx = s / c.params.width;
        c.y = coord(rng);
        rows.push_back(c);
    }
    return rows;
}

// Each pairing of kind and iteration count gives 15 * 6 + 4 = 94 rows, and the 3 * 4 pairings
// 1128.
std::vector<RowCase> edgeRows()
{
    std::vector<RowCase> rows;
    const std::int32_t iterationChoices[] = {0, -1, 1, 7};
    for (std::int32_t kind = 0; kind < 3; ++kind) {
        for (const std::int32_t n : iterationChoices) {
            // One edge value in each place in turn; the others ordinary.
            for (const double v : kSpecial) {
                const RowParams base{kind, n, 0.3, -0.4, -1.5, 0.25, 13};
                RowParams s = base;
                s.re_min = v;
                rows.push_back({s, 0.2});
                s = base;
                s.dx = v;
                rows.push_back({s, 0.2});
                s = base;
                s.re_c = v;
                rows.push_back({s, 0.2});
                s = base;
                s.im_c = v;
                rows.push_back({s, 0.2});
                rows.push_back({base, v});
                // x runs into an edge value halfway along the row.
                s = base;
                s.re_min = v;
                // With v = 1, x starts at 1, is near 0 at pixel 6 and near -1 at pixel 12, the
                // last of 13. With v infinite, the first advance is already inf - inf.
                s.dx = -v / 6;
                rows.push_back({s, 0.1});
            }
            rows.push_back({{kind, n, 0, 0, 0, 0, 0}, 0});            // empty row
            rows.push_back({{kind, n, 0.1, 0.7, 0, 0, 9}, 0});        // equal bounds
            rows.push_back({{kind, n, 0.1, 0.7, DBL_MAX, DBL_MAX, 3}, 0});  // x overflows
            // The first advance rounds to DBL_MAX, still finite; x overflows only on the second,
            // one step later than in the row above.
            rows.push_back({{kind, n, 0.1, 0.7, -1, DBL_MAX, 3}, 0});
        }
    }
    return rows;
}

std::string describe(const RowCase &c)
{
    std::ostringstream text;
    // 17 significant digits identify a finite double exactly, so a reported row can be rebuilt
    // from its text.
    text.precision(17);
    text << "kind " << c.params.kind << " N " << c.params.iterations << " c (" << c.params.re_c << ", "
         << c.params.im_c << ") x0 " << c.params.re_min << " dx " << c.params.dx << " width " << c.params.width
         << " y " << c.y;
    return text.str();
}

} // namespace moravel::test
