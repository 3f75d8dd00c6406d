// The join's plan from the parts' headers alone: any order, and every way a
// set of parts can fail to make one whole picture, each named.

#include "cli/join_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace moravel::cli {
namespace {

// Feeds planJoin with headers built in memory and compares the plan it returns with literal rows,
// names and messages. A description goes into a header, headers go into a full set, and the tests
// then shuffle, remove, repeat or alter members of that set before planning. A plan that succeeds
// has no problems and an order of positions in the given vector; a plan that fails has its problem
// lines, compared word for word in most tests.
PictureDescription picture(std::int32_t height)
{
    PictureDescription d;
    d.picture.width = 40;
    d.picture.height = height;
    d.paint = PaintFactors{1, 1, 10};
    return d;
}

// A sound part K/N of `height` rows; its pixels as the parameters say.
PartHeader part(std::int32_t k, std::int32_t n, std::int32_t height = 1000)
{
    // The header has to be sound in every respect that the plan checks: read without error, 40
    // wide like the description, and in colour because the description has a paint. A case can
    // then spoil one field and get the complaint for that field alone.
    PartHeader header;
    header.fileName = "part-" + std::to_string(k) + "-of-" + std::to_string(n) + ".png";
    header.reading.result = DescriptionReading::Result::Read;
    header.reading.description = picture(height);
    header.reading.description.part = PicturePart{k, n};
    // The rows by hand: floor(K * H / N) to floor((K + 1) * H / N).
    header.width = 40;
    // Subtracting the two floors spreads the remainder without a gap: 1000 rows in 3 parts start
    // at 0, 333 and 666, so the heights are 333, 333 and 334. The products need 64 bits, since
    // 8000 parts of 1000000 rows reach 8000000000.
    header.height = (std::int64_t(k) + 1) * height / n - std::int64_t(k) * height / n;
    header.layout = PixelLayout::Rgb;
    return header;
}

std::vector<PartHeader> allParts(std::int32_t n, std::int32_t height)
{
    std::vector<PartHeader> parts;
    for (std::int32_t k = 0; k < n; ++k)
        parts.push_back(part(k, n, height));
    return parts;
}

TEST(JoinPlan, TakesEveryCompleteSetInAnyOrder)
{
    // The seed is fixed, so a failing order comes back on the next run with the same library.
    std::mt19937 shuffle(13);
    for (const std::int32_t height : {1, 5, 1000})
        for (const std::int32_t n : {1, 2, 3, 7}) {
            if (n > height)
                continue; // more parts than rows is refused before any is drawn
            SCOPED_TRACE(std::to_string(n) + " parts of " + std::to_string(height) + " rows");
            std::vector<PartHeader> parts = allParts(n, height);
            std::shuffle(parts.begin(), parts.end(), shuffle);
            const JoinPlan plan = planJoin(parts);
            // The streamed text is evaluated only when the assertion fails, so front() is not
            // called on the empty list of a good plan.
            ASSERT_TRUE(plan.problems.empty()) << plan.problems.front();
            ASSERT_EQ(plan.order.size(), std::size_t(n));
            // Each entry of the order is a position in the shuffled vector, not a part number, so
            // the part number has to be looked up through it.
            for (std::int32_t k = 0; k < n; ++k)
                EXPECT_EQ(parts[plan.order[std::size_t(k)]].reading.description.part->index, k);
            // The whole must describe the complete picture, so the K/N that every input carries
            // has to be gone from it.
            EXPECT_FALSE(plan.whole.part.has_value());
            EXPECT_TRUE(samePicture(plan.whole, picture(height)));
        }
}

TEST(JoinPlan, PartsOfDifferentCountsJoinWhenTheyCoverEveryRowOnce)
{
    // 0/2 holds rows 0-499; 2/4 and 3/4 hold 500-749 and 750-999.
    const JoinPlan plan = planJoin({part(3, 4), part(0, 2), part(2, 4)});
    EXPECT_TRUE(plan.problems.empty()) << plan.problems.front();
    // The positions follow the rows: 0/2 was given second, 2/4 third and 3/4 first.
    EXPECT_EQ(plan.order, (std::vector<std::size_t>{1, 2, 0}));
}

TEST(JoinPlan, NamesWhatIsWrong)
{
    // Sorting through reverse iterators puts the positions in descending order, so {2, 3, 7} is
    // erased as 7, 3, 2 and no erase shifts a position still to come. Positions equal part numbers
    // here because allParts returns the parts in order.
    const auto withOut = [](std::vector<PartHeader> parts, std::vector<std::size_t> gone) {
        std::sort(gone.rbegin(), gone.rend());
        for (const std::size_t k : gone)
            parts.erase(parts.begin() + std::ptrdiff_t(k));
        return parts;
    };
    // The set is taken by value and one member is changed, so no case can affect another.
    const auto with = [](std::vector<PartHeader> parts, std::size_t k, auto change) {
        change(parts[k]);
        return parts;
    };
    // The expected lines fix an order as well as the wording: refused parts come first, then the
    // rows they leave uncovered. A gap names the parts that would fill it when the others share
    // one count, but not between 0/4 and 1/2. When no part is usable, only the refusal is told,
    // with no line about rows.
    const struct {
        const char *what;
        std::vector<PartHeader> parts;
        std::vector<std::string> problems;
    } cases[] = {
        {"a missing part", withOut(allParts(8, 1000), {3}),
         {"rows 375 to 499 are in none of the parts (missing: part 3/8)"}},
        {"two missing parts together and the last", withOut(allParts(8, 1000), {2, 3, 7}),
         {"rows 250 to 499 are in none of the parts (missing: parts 2/8 to 3/8)",
          "rows 875 to 999 are in none of the parts (missing: part 7/8)"}},
        {"a missing row", withOut(allParts(5, 5), {4}), {"row 4 is in none of the parts (missing: part 4/5)"}},
        {"a part given twice", [] { auto p = allParts(3, 1000); p.push_back(part(1, 3)); return p; }(),
         {"'part-1-of-3.png' and 'part-1-of-3.png' overlap in rows 333 to 665"}},
        {"parts of different counts that overlap", {part(0, 2), part(1, 4), part(1, 2)},
         {"'part-0-of-2.png' and 'part-1-of-4.png' overlap in rows 250 to 499"}},
        {"parts of different counts with a gap", {part(0, 4), part(1, 2)},
         {"rows 250 to 499 are in none of the parts"}},
        {"another picture", with(allParts(3, 1000), 2, [](PartHeader &p) { p.reading.description.picture.iterations = 99; }),
         {"'part-2-of-3.png': part 2/3 of another picture than 'part-0-of-3.png'",
          "rows 666 to 999 are in none of the parts (missing: part 2/3)"}},
        {"another paint", with(allParts(2, 1000), 1, [](PartHeader &p) { p.reading.description.paint->red = 2; }),
         {"'part-1-of-2.png': part 1/2 of another picture than 'part-0-of-2.png'",
          "rows 500 to 999 are in none of the parts (missing: part 1/2)"}},
        {"an unreadable part", with(allParts(2, 1000), 0, [](PartHeader &p) { p.readError = "No such file or directory"; }),
         {"'part-0-of-2.png': cannot be read: No such file or directory",
          "rows 0 to 499 are in none of the parts (missing: part 0/2)"}},
        {"no parameters", with(allParts(2, 1000), 1, [](PartHeader &p) { p.reading = {}; }),
         {"'part-1-of-2.png': holds no moravel-render parameters",
          "rows 500 to 999 are in none of the parts (missing: part 1/2)"}},
        {"damaged parameters",
         with(allParts(2, 1000), 1, [](PartHeader &p) {
             p.reading.result = DescriptionReading::Result::Damaged;
             p.reading.problem = "moravel.size is 'x'";
         }),
         {"'part-1-of-2.png': damaged moravel-render parameters: moravel.size is 'x'",
          "rows 500 to 999 are in none of the parts (missing: part 1/2)"}},
        {"a whole picture", with(allParts(2, 1000), 1, [](PartHeader &p) { p.reading.description.part.reset(); }),
         {"'part-1-of-2.png': a whole picture, not a part (--part K/N)",
          "rows 500 to 999 are in none of the parts (missing: part 1/2)"}},
        {"pixels cut short", with(allParts(2, 1000), 0, [](PartHeader &p) { p.height = 499; }),
         {"'part-0-of-2.png': damaged: its pixels are 40x499 colour, part 0/2 has 40x500 colour",
          "rows 0 to 499 are in none of the parts (missing: part 0/2)"}},
        {"grey pixels for a painted picture", with(allParts(2, 1000), 1, [](PartHeader &p) { p.layout = PixelLayout::Grey; }),
         {"'part-1-of-2.png': damaged: its pixels are 40x500 grey, part 1/2 has 40x500 colour",
          "rows 500 to 999 are in none of the parts (missing: part 1/2)"}},
        {"nothing usable", {with(allParts(1, 5), 0, [](PartHeader &p) { p.readError = "Is a directory"; })},
         {"'part-0-of-1.png': cannot be read: Is a directory"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const JoinPlan plan = planJoin(c.parts);
        EXPECT_EQ(plan.problems, c.problems);
        // A plan with any problem gives no order at all, not the order of the parts that were
        // sound.
        EXPECT_TRUE(plan.order.empty());
    }
}

TEST(JoinPlan, AGapIsToldAsTheRangeOfPartsThatWouldFillIt)
{
    // Every run of missing parts K1..K2 of every count N of pictures up to
    // 24 rows high: the line names exactly the parts taken away.
    for (std::int32_t height = 1; height <= 24; ++height)
        for (std::int32_t n = 1; n <= height; ++n)
            for (std::int32_t k1 = 0; k1 < n; ++k1)
                for (std::int32_t k2 = k1; k2 < n; ++k2) {
                    // The removed run may touch either end of the picture but not both. Since N is
                    // at most the height, each part has at least one row, so each run taken away
                    // leaves a real gap.
                    if (k1 == 0 && k2 == n - 1)
                        continue;  // nothing left to join
                    std::vector<PartHeader> parts;
                    for (std::int32_t k = 0; k < n; ++k)
                        if (k < k1 || k > k2)
                            parts.push_back(part(k, n, height));
                    const JoinPlan plan = planJoin(parts);
                    ASSERT_EQ(plan.problems.size(), 1u);
                    const std::string range = k1 == k2 ? "part " + std::to_string(k1) + "/" + std::to_string(n)
                                                       : "parts " + std::to_string(k1) + "/" + std::to_string(n)
                                                             + " to " + std::to_string(k2) + "/" + std::to_string(n);
                    // Only the end of the line is compared, so the row numbers are left to the
                    // cases above. A run of one part reads "part 3/8", a longer one "parts 2/8 to
                    // 3/8".
                    ASSERT_TRUE(plan.problems[0].ends_with("(missing: " + range + ")"))
                        << height << " rows: " << plan.problems[0];
                }
}

TEST(JoinPlan, ThousandsOfPartsAreToldInAFewLines)
{
    constexpr std::int32_t n = 8000, height = 1'000'000;
    // Every other part missing: 4000 gaps.
    std::vector<PartHeader> odd;
    std::int64_t unlisted = 0;  // the rows of the gaps after the first eight
    // Each part has 1000000 / 8000 = 125 rows. The even parts are the gaps, and k / 2 numbers
    // them: k = 0 to 14 are the eight that get a line, and from k = 16 on their rows are summed,
    // 3992 * 125 = 499000.
    for (std::int32_t k = 0; k < n; ++k) {
        if (k % 2 == 1)
            odd.push_back(part(k, n, height));
        else if (k / 2 >= 8)
            unlisted += part(k, n, height).height;
    }
    const JoinPlan gaps = planJoin(odd);
    // Eight gaps are written out and a ninth line counts the rest, 4000 - 8 = 3992.
    ASSERT_EQ(gaps.problems.size(), 9u);
    EXPECT_EQ(gaps.problems[0], "rows 0 to 124 are in none of the parts (missing: part 0/8000)");
    EXPECT_EQ(gaps.problems[7], "rows 1750 to 1874 are in none of the parts (missing: part 14/8000)");
    EXPECT_EQ(gaps.problems[8], "... and 3992 more gaps of " + std::to_string(unlisted) + " rows in all");

    // Every part twice.
    std::vector<PartHeader> twice = allParts(n, height);
    const std::vector<PartHeader> again = allParts(n, height);
    // The second set comes after the whole first one, so the two copies of a part lie 8000
    // positions apart and the plan has to bring them together by their rows.
    twice.insert(twice.end(), again.begin(), again.end());
    const JoinPlan overlaps = planJoin(twice);
    ASSERT_EQ(overlaps.problems.size(), 9u);
    EXPECT_EQ(overlaps.problems[0], "'part-0-of-8000.png' and 'part-0-of-8000.png' overlap in rows 0 to 124");
    EXPECT_EQ(overlaps.problems[8], "... and 7992 more overlaps");

    // A thousand parts that cannot be read, and the rows they leave out.
    std::vector<PartHeader> unreadable = allParts(n, height);
    for (std::int32_t k = 0; k < 1000; ++k)
        unreadable[std::size_t(k)].readError = "Permission denied";
    const JoinPlan refused = planJoin(unreadable);
    // The limit of eight applies to each kind of problem by itself: eight refused parts, one gap
    // and one closing line for the other 992. The 1000 refused parts are neighbours, so their
    // 125000 rows make a single gap.
    ASSERT_EQ(refused.problems.size(), 10u);
    EXPECT_EQ(refused.problems[7], "'part-7-of-8000.png': cannot be read: Permission denied");
    EXPECT_EQ(refused.problems[8], "rows 0 to 124999 are in none of the parts (missing: parts 0/8000 to 999/8000)");
    EXPECT_EQ(refused.problems[9], "... and 992 more parts that cannot be joined");
}

} // namespace
} // namespace moravel::cli
