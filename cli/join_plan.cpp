#include "cli/join_plan.h"

#include "cli/diagnostics.h"

#include <algorithm>

namespace moravel::cli {

namespace {

std::string rowsText(std::int32_t first, std::int32_t last)
{
    return first == last ? "row " + std::to_string(first)
                         : "rows " + std::to_string(first) + " to " + std::to_string(last);
}

std::string pixelsText(std::int64_t width, std::int64_t height, std::optional<PixelLayout> layout)
{
    const char *kind = !layout ? "of another pixel format" : *layout == PixelLayout::Grey ? "grey" : "colour";
    return std::to_string(width) + "x" + std::to_string(height) + " " + kind;
}

// What is wrong with one part on its own, if anything.
std::optional<std::string> problemOf(const PartHeader &part)
{
    const std::string name = singleQuotedName(part.fileName);
    if (part.readError)
        return name + ": cannot be read: " + *part.readError;
    switch (part.reading.result) {
    case DescriptionReading::Result::Missing: return name + ": holds no moravel-render parameters";
    case DescriptionReading::Result::Damaged:
        return name + ": damaged moravel-render parameters: " + part.reading.problem;
    case DescriptionReading::Result::Read: break;
    }
    const PictureDescription &d = part.reading.description;
    if (!d.part)
        return name + ": a whole picture, not a part (--part K/N)";
    const RowRange rows = partRows(*d.part, d.picture.height);
    if (part.width != d.picture.width || part.height != rows.last - rows.first || part.layout != layoutOf(d))
        return name + ": damaged: its pixels are " + pixelsText(part.width, part.height, part.layout) + ", part "
               + partText(*d.part) + " has " + pixelsText(d.picture.width, rows.last - rows.first, layoutOf(d));
    return std::nullopt;
}

struct PlacedPart {
    std::size_t index;
    RowRange rows;
};

} // namespace

JoinPlan planJoin(const std::vector<PartHeader> &parts)
{
    JoinPlan plan;
    std::optional<std::size_t> first;  // the part whose picture the others must be
    std::vector<PlacedPart> placed;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (auto problem = problemOf(parts[i])) {
            plan.problems.push_back(std::move(*problem));
            continue;
        }
        const PictureDescription &d = parts[i].reading.description;
        if (!first) {
            first = i;
        } else if (!samePicture(d, parts[*first].reading.description)) {
            plan.problems.push_back(singleQuotedName(parts[i].fileName) + ": part " + partText(*d.part)
                                    + " of another picture than " + singleQuotedName(parts[*first].fileName));
            continue;
        }
        placed.push_back({i, partRows(*d.part, d.picture.height)});
    }
    if (!first) {
        if (plan.problems.empty())
            plan.problems.push_back("no parts given");
        return plan;
    }

    plan.whole = parts[*first].reading.description;
    plan.whole.part.reset();
    const std::int32_t height = plan.whole.picture.height;
    // When every part counts the same N, a gap can be told as the parts that would fill it.
    std::optional<std::int32_t> count = parts[*first].reading.description.part->count;
    for (const PlacedPart &p : placed)
        if (parts[p.index].reading.description.part->count != *count)
            count.reset();
    const auto missing = [&](std::int32_t from, std::int32_t to) {
        std::string line = rowsText(from, to - 1) + (to - from == 1 ? " is" : " are") + " in none of the parts";
        if (count) {
            std::string names;
            for (std::int32_t k = 0; k < *count; ++k) {
                const RowRange rows = partRows({k, *count}, height);
                if (rows.first >= from && rows.last <= to)
                    names += (names.empty() ? "" : ", ") + partText({k, *count});
            }
            line += " (missing: part" + std::string(names.find(',') == std::string::npos ? " " : "s ") + names + ")";
        }
        plan.problems.push_back(line);
    };

    std::stable_sort(placed.begin(), placed.end(), [](const PlacedPart &a, const PlacedPart &b) {
        return a.rows.first != b.rows.first ? a.rows.first < b.rows.first : a.rows.last < b.rows.last;
    });
    std::int32_t covered = 0;            // rows [0, covered) are in a part already
    std::optional<std::size_t> reaching; // the part that reaches down to `covered`
    for (const PlacedPart &p : placed) {
        if (p.rows.first > covered)
            missing(covered, p.rows.first);
        else if (p.rows.first < covered)
            plan.problems.push_back(singleQuotedName(parts[*reaching].fileName) + " and " + singleQuotedName(parts[p.index].fileName)
                                    + " overlap in " + rowsText(p.rows.first, std::min(covered, p.rows.last) - 1));
        if (p.rows.last > covered) {
            covered = p.rows.last;
            reaching = p.index;
        }
        plan.order.push_back(p.index);
    }
    if (covered < height)
        missing(covered, height);
    if (!plan.problems.empty())
        plan.order.clear();
    return plan;
}

} // namespace moravel::cli
