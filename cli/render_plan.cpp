/*
 * Turns the parsed options into one plan and prints such a plan as key=value lines. The plan is
 * filled in order, because later fields are derived from earlier ones: the description gives the
 * layout and the recorded text, and the row range gives the file's height. The printed form reads
 * only the plan, never the options, so it shows what a run would use.
 */
#include "cli/render_plan.h"

#include "deep/deep_picture.h"
#include "rows/row_pool.h"
#include "view/single_quoted.h"

#include <variant>

namespace moravel::cli {

namespace {

// Each name starts with a space because it is appended straight to the size, as in "380x380 grey".
const char *layoutName(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Grey: return " grey";
    case PixelLayout::Rgb: return " rgb";
    case PixelLayout::Counts: return " counts";
    }
    return "";
}

} // namespace

RenderPlan planRender(const RenderOptions &options)
{
    RenderPlan plan;
    plan.description = {options.picture, options.paint, options.part, options.deep};
    if (options.deep) {
        // The parser has seen that the view can be set up.
        auto setup = deep::setUpDeepView(deep::deepView(options.picture, *options.deep));
        // std::get throws std::bad_variant_access when the set-up holds its other alternative, so
        // options must have passed the parser before they come here. The set-up is shared as
        // const, so copies of the plan refer to the same one.
        plan.deep = std::make_shared<const deep::DeepSetup>(std::move(std::get<deep::DeepSetup>(setup)));
    }
    // The range is half open, with last one past the final row. Rows 126 to 253 of a picture 380
    // high make a file of 127 rows, while job.info also keeps 126 and 380 to place the part in the
    // whole.
    plan.rows = options.part ? partRows(*options.part, options.picture.height) : allRows(options.picture);
    PictureJob &job = plan.job;
    job.outputFile = options.outputFile;
    job.format = options.format;
    job.tiles = options.tileFormat;
    // The parameters travel with the picture, where the format has a place for them.
    job.info = {options.picture.width, plan.rows.last - plan.rows.first,
                fileLayout(options.format, layoutOf(plan.description)), descriptionText(plan.description),
                plan.rows.first, options.picture.height};
    job.threads = options.threads.value_or(rowThreadsFromEnvironment());
    job.quiet = options.quiet;
    // Nobody sees an estimate of a quiet run. A deep picture's rows are
    // estimated by their count alone: a coarse pass would need the
    // reference orbit first.
    if (!options.quiet && !options.deep)
        plan.coarse = coarseGridFor(options.picture.width, plan.rows.last - plan.rows.first);
    return plan;
}

std::string planText(const RenderPlan &plan)
{
    const PictureJob &job = plan.job;
    std::string text = "output=" + shownName(job.outputFile) + "\n";
    // The format is named by its first extension, whatever the output file is called.
    text += "format=" + std::string(traitsOf(job.format).extensions.front()) + "\n";
    if (job.format == PictureFormat::DeepZoom)
        text += std::string("tiles=") + (job.tiles == TileFormat::Png ? "png" : "jpeg") + "\n";
    text += "rows=" + std::to_string(plan.rows.first) + " " + std::to_string(plan.rows.last) + "\n";
    text += "file=" + std::to_string(job.info.width) + "x" + std::to_string(job.info.height)
            + layoutName(job.info.layout) + "\n";
    text += "threads=" + std::to_string(job.threads) + "\n";
    text += std::string("quiet=") + (job.quiet ? "yes" : "no") + "\n";
    // An empty grid, as in a quiet or deep plan, prints no line at all.
    if (!plan.coarse.empty())
        text += "coarse=" + std::to_string(plan.coarse.width) + "x" + std::to_string(plan.coarse.height) + "\n";
    if (plan.deep) {
        const deep::DeepArithmeticPlan arithmetic = deep::arithmeticPlan(*plan.deep);
        text += "arithmetic=deep\n";
        text += "precision=" + std::to_string(arithmetic.precision) + "\n";
        text += std::string("deltas=") + deep::formName(arithmetic.form) + "\n";
        text += "reference=" + std::to_string(arithmetic.orbits) + "x" + std::to_string(arithmetic.orbitValues)
                + " values\n";
        text += "table=" + std::to_string(arithmetic.tableSteps) + " steps\n";
        text += "memory=" + std::to_string(arithmetic.bytes) + " bytes\n";
    }
    for (const TextEntry &entry : job.info.text)
        text += entry.key + "=" + entry.value + "\n";
    return text;
}

} // namespace moravel::cli
