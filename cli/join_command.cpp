#include "cli/join_command.h"

#include "cli/diagnostics.h"
#include "cli/interrupt.h"
#include "cli/join_plan.h"
#include "cli/picture_destination.h"
#include "cli/progress_bar.h"
#include "cli/render_command.h"
#include "cli/usage.h"
#include "rows/row_pool.h"
#include "formats/picture_reader.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace moravel::cli {

namespace {

int fail(const std::string &message) { return reportFailure("join: ", message); }

constexpr int kInterrupted = -1;

PartHeader readHeader(const std::string &fileName)
{
    PartHeader header;
    header.fileName = fileName;
    try {
        const PictureReader reader(fileName);
        header.reading = readDescription(reader.text());
        header.width = reader.width();
        header.height = reader.height();
        header.layout = reader.layout();
    } catch (const PictureReadError &error) {
        header.readError = error.what();
    }
    return header;
}

// The rows of the parts, top part first, into the writer.
int streamParts(const JoinOptions &options, const JoinPlan &plan, const std::vector<PartHeader> &parts,
                RowWriter &writer)
{
    const PictureParams &whole = plan.whole.picture;
    const PixelLayout layout = layoutOf(plan.whole);
    std::vector<std::uint8_t> row(std::size_t(whole.width) * std::size_t(bytesPerPixel(layout)));
    const ProgressStyle style = options.quiet             ? ProgressStyle::Off
                                : standardErrorIsTerminal() ? ProgressStyle::Bar
                                                            : ProgressStyle::Log;
    ProgressBar bar(whole.height, whole.width, style, toStandardError);
    std::int32_t rowsDone = 0;
    for (const std::size_t index : plan.order) {
        const PartHeader &part = parts[index];
        try {
            PictureReader reader(part.fileName);
            // The file may have changed since its header was read.
            if (reader.width() != part.width || reader.height() != part.height || reader.layout() != part.layout)
                throw PictureReadError("changed while the join read it");
            for (std::int64_t y = 0; y < part.height; ++y) {
                if (stopRequest().load())
                    return kInterrupted;
                reader.readRow(row.data());
                writer.writeRow(row.data());
                bar.update(++rowsDone);
            }
        } catch (const PictureReadError &error) {
            bar.finish();
            return fail(quoted(part.fileName) + ": " + error.what() + "; nothing written");
        } catch (const PictureWriteError &error) {
            bar.finish();
            return fail("Cannot write " + options.outputFile + ": " + error.what());
        }
    }
    bar.finish();
    return kExitSuccess;
}

int joinInto(const JoinOptions &options, const JoinPlan &plan, const std::vector<PartHeader> &parts,
             PictureDestination &destination)
{
    const PictureParams &whole = plan.whole.picture;
    std::unique_ptr<RowWriter> writer;
    try {
        // The whole picture's own parameters: the joined file is the single run's file.
        const PictureInfo info{whole.width, whole.height, layoutOf(plan.whole), descriptionText(plan.whole)};
        writer = destination.makeWriter(info, rowThreadsFromEnvironment());
    } catch (const PictureWriteError &error) {
        return fail("Cannot write " + options.outputFile + ": " + error.what());
    }
    if (const int status = streamParts(options, plan, parts, *writer); status != kExitSuccess)
        return status;
    try {
        writer->finish();
        writer.reset();
        if (interruptSignal() != 0)
            return kInterrupted;
        destination.commit();
    } catch (const PictureWriteError &error) {
        return fail("Cannot write " + options.outputFile + ": " + error.what());
    }
    return kExitSuccess;
}

} // namespace

int runJoin(const JoinOptions &options)
{
    catchInterrupts();
    int status = kExitFailure;
    try {
        std::vector<PartHeader> parts;
        for (const std::string &name : options.partFiles)
            parts.push_back(readHeader(name));
        const JoinPlan plan = planJoin(parts);
        if (!plan.problems.empty()) {
            for (const std::string &problem : plan.problems)
                fail(problem);
            return fail("the parts do not make one picture; nothing written");
        }
        const PictureParams &whole = plan.whole.picture;
        if (auto problem = pictureSizeProblem(options.format, whole.width, whole.height)) {
            fail("the picture of " + std::to_string(whole.width) + "x" + std::to_string(whole.height)
                 + " pixels is too large for " + quoted(options.outputFile) + ": " + *problem);
            return kExitUsage;
        }
        PictureDestination destination(options.outputFile, options.format, options.tileFormat, plan.whole);
        if (const auto problem = destination.open())
            return fail(*problem);
        status = joinInto(options, plan, parts, destination);
    } catch (const std::exception &error) {
        status = fail(messageOf(error));
    }
    return status == kInterrupted ? endInterrupted() : status;
}

} // namespace moravel::cli
