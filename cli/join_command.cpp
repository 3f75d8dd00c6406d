#include "cli/join_command.h"

#include "cli/diagnostics.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/join_plan.h"
#include "cli/picture_run.h"
#include "formats/picture_formats.h"
#include "rows/row_pool.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace moravel::cli {

namespace {

constexpr std::string_view kContext = "join: ";

int fail(const std::string &message) { return reportFailure(kContext, message); }

PartHeader readHeader(const std::string &fileName)
{
    PartHeader header;
    header.fileName = fileName;
    try {
        const auto reader = openPictureReader(fileName, &stopRequest());
        header.reading = readDescription(reader->text());
        header.width = reader->width();
        header.height = reader->height();
        header.layout = reader->layout();
        header.placement = reader->placement();
        header.identity = reader->identity();
    } catch (const PictureReadError &error) {
        header.readError = error.what();
    }
    return header;
}

// The rows of the parts, top part first, as a feed of the run.
FeedOutcome rowsOfTheParts(const JoinPlan &plan, const std::vector<PartHeader> &parts, RowWriter &writer,
                     const RowsDone &rowsDone)
{
    const PictureParams &whole = plan.whole.picture;
    std::vector<std::uint8_t> row(std::size_t(whole.width) * std::size_t(bytesPerPixel(plan.layout)));
    std::int32_t done = 0;
    for (const std::size_t index : plan.order) {
        const PartHeader &part = parts[index];
        try {
            const auto reader = openPictureReader(part.fileName, &stopRequest());
            // The name may be another file's now, or the file changed since its header was read.
            if (reader->identity() != part.identity || reader->width() != part.width || reader->height() != part.height
                || reader->layout() != part.layout)
                throw PictureReadError("changed while the join read it");
            for (std::int64_t y = 0; y < part.height; ++y) {
                if (stopRequest().load())
                    return {FeedOutcome::End::Stopped, {}};
                reader->readRow(row.data());
                writer.writeRow(row.data());
                rowsDone(++done);
            }
        } catch (const PictureReadError &error) {
            // A read that a signal interrupted.
            if (stopRequest().load())
                return {FeedOutcome::End::Stopped, {}};
            return {FeedOutcome::End::Failed, singleQuotedName(part.fileName) + ": " + error.what() + "; nothing written"};
        }
    }
    return {};
}

// Why the output cannot hold the parts' rows: escape counts go into a file
// of counts alone, and grey levels or colours never make one.
std::optional<std::string> layoutProblem(PixelLayout parts, const JoinOptions &options)
{
    const bool counts = parts == PixelLayout::Counts;
    if (counts == traitsOf(options.format).holdsCounts)
        return std::nullopt;
    const std::string output = singleQuotedName(options.outputFile);
    if (counts)
        return "the parts hold escape counts, which join into a .exr, not into " + output
               + " (render the picture as that format with --from a part); nothing written";
    return "the parts hold " + std::string(parts == PixelLayout::Grey ? "grey levels" : "colours")
           + ", not the escape counts that " + output
           + " holds (render the parts as .exr to join them into one); nothing written";
}

// The part that the output would replace, by another name or through links
// too: the joined picture in its place would destroy what it was made from.
std::optional<std::string> partThatIsTheOutput(const JoinOptions &options)
{
    struct stat output {};
    if (::stat(options.outputFile.c_str(), &output) != 0)
        return std::nullopt;
    for (const std::string &name : options.partFiles) {
        struct stat part {};
        if (::stat(name.c_str(), &part) == 0 && part.st_dev == output.st_dev && part.st_ino == output.st_ino)
            return name;
    }
    return std::nullopt;
}

int join(const JoinOptions &options)
{
    if (const auto part = partThatIsTheOutput(options))
        return fail("the output " + singleQuotedName(options.outputFile) + " is the part " + singleQuotedName(*part)
                    + "; nothing written");
    std::vector<PartHeader> parts;
    for (const std::string &name : options.partFiles) {
        // Thousands of headers take a while: a signal ends the reading of them.
        if (stopRequest().load())
            return kInterrupted;
        parts.push_back(readHeader(name));
    }
    if (stopRequest().load())
        return kInterrupted;
    const JoinPlan plan = planJoin(parts);
    if (!plan.problems.empty()) {
        for (const std::string &problem : plan.problems)
            fail(problem);
        return fail("the parts do not make one picture; nothing written");
    }
    const PictureParams &whole = plan.whole.picture;
    if (const auto problem = layoutProblem(plan.layout, options)) {
        fail(*problem);
        return kExitUsage;
    }
    if (auto problem = pictureSizeProblem(options.format, whole.width, whole.height)) {
        fail("the picture of " + std::to_string(whole.width) + "x" + std::to_string(whole.height)
             + " pixels is too large for " + singleQuotedName(options.outputFile) + ": " + *problem);
        return kExitUsage;
    }
    // The whole picture's own parameters: the joined file is the single run's file.
    PictureJob job;
    job.outputFile = options.outputFile;
    job.format = options.format;
    job.tiles = options.tileFormat;
    job.info = {whole.width, whole.height, plan.layout, descriptionText(plan.whole)};
    job.threads = rowThreadsFromEnvironment();
    job.quiet = options.quiet;
    return writePicture(job, kContext, [&plan, &parts](RowWriter &writer, const RowsDone &rowsDone) {
        return rowsOfTheParts(plan, parts, writer, rowsDone);
    });
}

} // namespace

int runJoin(const JoinOptions &options)
{
    return runCommand(kContext, {options.outputFile, options.format}, [&options] { return join(options); });
}

} // namespace moravel::cli
