/*
 * Turns a list of part headers into either a top-to-bottom order for joining or a list of problem
 * lines. Each header first passes problemOf on its own, then is compared with the first header
 * that passed. The survivors become row ranges, which are sorted by starting row and swept
 * downwards once, so that gaps and overlaps show up against the rows covered so far. Messages go
 * through one ProblemLines object that writes into the plan's own list, and its finish() must come
 * after the last add().
 */
#include "cli/join_plan.h"

#include "cli/diagnostics.h"

#include <algorithm>

namespace moravel::cli {

namespace {

std::string rowsText(std::int32_t first, std::int32_t last)
{
    // Both ends are inclusive, while RowRange and the sweep use a last that is one past the end,
    // so callers subtract 1.
    return first == last ? "row " + std::to_string(first)
                         : "rows " + std::to_string(first) + " to " + std::to_string(last);
}

std::string pixelsText(std::int64_t width, std::int64_t height, std::optional<PixelLayout> layout)
{
    // The empty layout has to be tested first, since the later branches dereference it.
    const char *kind = !layout                          ? "of another pixel format"
                       : *layout == PixelLayout::Grey   ? "grey"
                       : *layout == PixelLayout::Counts ? "escape counts"
                                                        : "colour";
    return std::to_string(width) + "x" + std::to_string(height) + " " + kind;
}

// A part's rows are the description's colours, or the escape counts of any picture.
PixelLayout layoutFor(const PartHeader &part, const PictureDescription &d)
{
    // With no layout at all the comparison is false and the description's layout comes back, so
    // problemOf then sees a mismatch and reports the part as damaged.
    return part.layout == PixelLayout::Counts ? PixelLayout::Counts : layoutOf(d);
}

// What is wrong with one part on its own, if anything.
std::optional<std::string> problemOf(const PartHeader &part)
{
    const std::string name = singleQuotedName(part.fileName);
    if (part.readError)
        return name + ": cannot be read: " + *part.readError;
    // Only the Read case goes on; the other results return here, before the description is looked
    // at.
    switch (part.reading.result) {
    case DescriptionReading::Result::Missing: return name + ": holds no moravel-render parameters";
    case DescriptionReading::Result::Damaged:
        return name + ": damaged moravel-render parameters: " + part.reading.problem;
    case DescriptionReading::Result::Read: break;
    }
    const PictureDescription &d = part.reading.description;
    // Must stay ahead of partRows, which needs the part. It also lets planJoin dereference the
    // part of every header that passed.
    if (!d.part)
        return name + ": a whole picture, not a part (--part K/N)";
    const RowRange rows = partRows(*d.part, d.picture.height);
    const PixelLayout layout = layoutFor(part, d);
    if (part.width != d.picture.width || part.height != rows.last - rows.first || part.layout != layout)
        return name + ": damaged: its pixels are " + pixelsText(part.width, part.height, part.layout) + ", part "
               + partText(*d.part) + " has " + pixelsText(d.picture.width, rows.last - rows.first, layout);
    // Placement is optional: a file that says nothing about it passes, but one that does must
    // agree on both the starting row and the whole height.
    if (part.placement && *part.placement != PictureReader::Placement{rows.first, d.picture.height})
        return name + ": damaged: its rows are placed at row " + std::to_string(part.placement->firstRow) + " of "
               + std::to_string(part.placement->wholeHeight) + ", part " + partText(*d.part) + " starts at row "
               + std::to_string(rows.first) + " of " + std::to_string(d.picture.height);
    return std::nullopt;
}

struct PlacedPart {
    std::size_t index;
    RowRange rows;
};

// At most this many lines of each kind of problem; the rest are counted in
// one line, so that a join of thousands of parts says what is wrong in a
// few lines.
constexpr std::size_t kLinesOfAKind = 8;

class ProblemLines {
public:
    // Kinds is not a problem but the size of m_counts, so a new kind goes before it.
    enum Kind { Part, Overlap, Gap, Kinds };

    explicit ProblemLines(std::vector<std::string> &lines) : m_lines(lines) {}

    void add(Kind kind, std::string line, std::int64_t rows = 0)
    {
        // The count goes up even for a line that is not listed, because finish() works out the
        // remainder from it.
        if (m_counts[kind]++ < kLinesOfAKind)
            m_lines.push_back(std::move(line));
        else
            m_unlistedRows += kind == Gap ? rows : 0;
    }

    // The lines that count what was not listed.
    void finish()
    {
        // Taking the smaller value first keeps the unsigned subtraction from wrapping: 11 overlaps
        // give 11 - 8 = 3 more, 5 give 5 - 5 = 0.
        const auto more = [this](Kind kind) { return m_counts[kind] - std::min(m_counts[kind], kLinesOfAKind); };
        if (more(Part) > 0)
            m_lines.push_back("... and " + std::to_string(more(Part)) + " more parts that cannot be joined");
        if (more(Overlap) > 0)
            m_lines.push_back("... and " + std::to_string(more(Overlap)) + " more overlaps");
        if (more(Gap) > 0)
            m_lines.push_back("... and " + std::to_string(more(Gap)) + " more gaps of " + std::to_string(m_unlistedRows)
                              + " rows in all");
    }

private:
    std::vector<std::string> &m_lines;
    std::size_t m_counts[Kinds] = {};
    std::int64_t m_unlistedRows = 0;
};

// The parts K/N that lie wholly within rows [from, to) of a picture of
// `height` rows: part K holds rows floor(K * H / N) to floor((K + 1) * H / N) - 1.
std::optional<std::pair<std::int32_t, std::int32_t>> partsWithin(std::int32_t from, std::int32_t to, std::int32_t count,
                                                                 std::int32_t height)
{
    // 64 bits, because a row number times a part count can pass the 32-bit range. The height is a
    // divisor below and must not be zero.
    const std::int64_t n = count, h = height;
    // The first K with K * H / N >= from, and the last with (K + 1) * H / N < to + 1.
    const std::int64_t first = (std::int64_t(from) * n + h - 1) / h;
    // For 100 rows in 8 parts and a gap [37, 62), first is (296 + 99) / 100 = 3 and last is (504 -
    // 1) / 100 - 1 = 4: part 3 holds rows 37 to 49 and part 4 rows 50 to 61.
    const std::int64_t last = ((std::int64_t(to) + 1) * n - 1) / h - 1;
    // The range is too narrow for a whole part: [40, 50) in the same picture gives first 4 and
    // last 3.
    if (first > last)
        return std::nullopt;
    return std::pair{std::int32_t(first), std::int32_t(last)};
}

} // namespace

JoinPlan planJoin(const std::vector<PartHeader> &parts)
{
    JoinPlan plan;
    ProblemLines lines(plan.problems);
    std::optional<std::size_t> first;  // the part whose picture the others must be
    std::vector<PlacedPart> placed;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // A rejected part is never placed, so its rows can be reported again below as a gap.
        if (auto problem = problemOf(parts[i])) {
            lines.add(ProblemLines::Part, std::move(*problem));
            continue;
        }
        const PictureDescription &d = parts[i].reading.description;
        if (!first) {
            // The reference is the first sound part in the order given, so if that one is the
            // stray, the others are the ones named.
            first = i;
        } else if (!samePicture(d, parts[*first].reading.description)) {
            lines.add(ProblemLines::Part, singleQuotedName(parts[i].fileName) + ": part " + partText(*d.part)
                                              + " of another picture than " + singleQuotedName(parts[*first].fileName));
            continue;
        } else if ((parts[i].layout == PixelLayout::Counts) != (parts[*first].layout == PixelLayout::Counts)) {
            const auto holds = [](const PartHeader &part) {
                return part.layout == PixelLayout::Counts ? "escape counts"
                       : part.layout == PixelLayout::Grey ? "grey levels"
                                                          : "colours";
            };
            lines.add(ProblemLines::Part, singleQuotedName(parts[i].fileName) + ": holds " + holds(parts[i])
                                              + ", " + singleQuotedName(parts[*first].fileName) + " "
                                              + holds(parts[*first]) + " (the parts of a join are all .exr or none)");
            continue;
        }
        placed.push_back({i, partRows(*d.part, d.picture.height)});
    }
    if (!first) {
        lines.finish();
        // Still empty only when the list of parts was empty, since otherwise each part has left a
        // line.
        if (plan.problems.empty())
            plan.problems.push_back("no parts given");
        return plan;
    }

    plan.whole = parts[*first].reading.description;
    plan.whole.part.reset();
    plan.layout = layoutFor(parts[*first], plan.whole);
    const std::int32_t height = plan.whole.picture.height;
    // When every part counts the same N, a gap can be told as the parts that would fill it.
    std::optional<std::int32_t> count = parts[*first].reading.description.part->count;
    for (const PlacedPart &p : placed)
        if (parts[p.index].reading.description.part->count != *count)
            count.reset();
    const auto missing = [&](std::int32_t from, std::int32_t to) {
        std::string line = rowsText(from, to - 1) + (to - from == 1 ? " is" : " are") + " in none of the parts";
        if (count)
            if (const auto parts = partsWithin(from, to, *count, height))
                line += parts->first == parts->second
                            ? " (missing: part " + partText({parts->first, *count}) + ")"
                            : " (missing: parts " + partText({parts->first, *count}) + " to "
                                  + partText({parts->second, *count}) + ")";
        lines.add(ProblemLines::Gap, std::move(line), to - from);
    };

    // Equal starts are ordered by end, so a part without rows comes before one that starts at the
    // same row and is not taken for an overlap. Parts with identical rows keep the order given.
    std::stable_sort(placed.begin(), placed.end(), [](const PlacedPart &a, const PlacedPart &b) {
        return a.rows.first != b.rows.first ? a.rows.first < b.rows.first : a.rows.last < b.rows.last;
    });
    std::int32_t covered = 0;            // rows [0, covered) are in a part already
    std::optional<std::size_t> reaching; // the part that reaches down to `covered`
    // Each part is compared only with the one reaching furthest down, not with every earlier part.
    // After [0, 50), a part [40, 60) overlaps in rows 40 to 49 and moves covered to 60. An overlap
    // needs covered above 0, and by then reaching is set.
    for (const PlacedPart &p : placed) {
        if (p.rows.first > covered)
            missing(covered, p.rows.first);
        else if (p.rows.first < covered)
            lines.add(ProblemLines::Overlap, singleQuotedName(parts[*reaching].fileName) + " and "
                                                 + singleQuotedName(parts[p.index].fileName) + " overlap in "
                                                 + rowsText(p.rows.first, std::min(covered, p.rows.last) - 1));
        // A part lying wholly inside the covered rows changes nothing here, so the longer one
        // stays the partner named in later overlaps.
        if (p.rows.last > covered) {
            covered = p.rows.last;
            reaching = p.index;
        }
        plan.order.push_back(p.index);
    }
    // The sweep sees only gaps above a part; this catches the one at the bottom, such as rows 87
    // to 99 when covered ends at 87 of 100.
    if (covered < height)
        missing(covered, height);
    lines.finish();
    // The order was filled even while problems were found, so it is dropped here: a plan never
    // carries both.
    if (!plan.problems.empty())
        plan.order.clear();
    return plan;
}

} // namespace moravel::cli
