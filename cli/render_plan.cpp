#include "cli/render_plan.h"

#include "rows/row_pool.h"
#include "view/single_quoted.h"

namespace moravel::cli {

RenderPlan planRender(const RenderOptions &options)
{
    RenderPlan plan;
    plan.description = {options.picture, options.paint, options.part};
    plan.rows = options.part ? partRows(*options.part, options.picture.height) : allRows(options.picture);
    PictureJob &job = plan.job;
    job.outputFile = options.outputFile;
    job.format = options.format;
    job.tiles = options.tileFormat;
    // The parameters travel with the picture, where the format has a place for them.
    job.info = {options.picture.width, plan.rows.last - plan.rows.first, layoutOf(plan.description),
                descriptionText(plan.description)};
    job.threads = options.threads.value_or(rowThreadsFromEnvironment());
    job.quiet = options.quiet;
    // Nobody sees an estimate of a quiet run.
    if (!options.quiet)
        plan.coarse = coarseGridFor(options.picture.width, plan.rows.last - plan.rows.first);
    return plan;
}

std::string planText(const RenderPlan &plan)
{
    const PictureJob &job = plan.job;
    std::string text = "output=" + shownName(job.outputFile) + "\n";
    text += "format=" + std::string(traitsOf(job.format).extensions.front()) + "\n";
    if (job.format == PictureFormat::DeepZoom)
        text += std::string("tiles=") + (job.tiles == TileFormat::Png ? "png" : "jpeg") + "\n";
    text += "rows=" + std::to_string(plan.rows.first) + " " + std::to_string(plan.rows.last) + "\n";
    text += "file=" + std::to_string(job.info.width) + "x" + std::to_string(job.info.height)
            + (job.info.layout == PixelLayout::Grey ? " grey" : " rgb") + "\n";
    text += "threads=" + std::to_string(job.threads) + "\n";
    text += std::string("quiet=") + (job.quiet ? "yes" : "no") + "\n";
    if (!plan.coarse.empty())
        text += "coarse=" + std::to_string(plan.coarse.width) + "x" + std::to_string(plan.coarse.height) + "\n";
    for (const TextEntry &entry : job.info.text)
        text += entry.key + "=" + entry.value + "\n";
    return text;
}

} // namespace moravel::cli
