#pragma once

// The one way a command of moravel-render writes a picture, whatever gives
// its rows (a render, the parts of a join):
//
//   runCommand(context, [&] {                 // interrupts caught, every error one line
//       return writePicture(job, context, feed);
//   });
//
// writePicture makes the output (formats/picture_output.h) and its writer,
// lets the feed put the rows in under the progress bar, finishes the
// writer and commits, the stop request deciding until the commit's last
// step whether the new picture stays (cli/interrupt.h). It says the one
// set of write messages: "Cannot create FILE: reason" when the file or
// folder cannot be made, "Cannot write FILE: reason" for a failure on the
// way, and where a poster's viewer was looked for; anything else the feed
// reports itself.

#include "formats/deep_zoom_descriptor.h"
#include "formats/picture_formats.h"
#include "formats/picture_writer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace moravel::cli {

// What a command writes, and how.
struct PictureJob {
    std::string outputFile;
    PictureFormat format = PictureFormat::Bmp;
    TileFormat tiles = TileFormat::Png;  // for a Deep Zoom poster
    PictureInfo info;                    // the file's rows: their width, count, layout and text
    int threads = 1;                     // for the rows and the encoder
    bool quiet = false;                  // no progress at all
    // The estimated steps of the first i rows, for i = 0 .. info.height, so
    // that the time left follows the work (cli/work_estimate.h); empty when
    // every row costs the same.
    std::vector<double> rowSteps;
};

// Called after each row with the number of rows done.
using RowsDone = std::function<void(std::int32_t rowsDone)>;

// How a feed ended.
struct FeedOutcome {
    enum class End { Completed, Stopped, Failed };
    End end = End::Completed;
    std::string message;  // for Failed: the line to report, "moravel-render: " and the context before it
};

// Puts the rows into the writer from the top, all job.info.height of them
// unless it stops or fails, calling rowsDone after each. A write that fails
// throws PictureWriteError out of it.
using RowFeed = std::function<FeedOutcome(RowWriter &writer, const RowsDone &rowsDone)>;

// What writePicture returns when a signal stopped it: runCommand then ends
// the program by that signal, once the unfinished file is gone.
inline constexpr int kInterrupted = -1;

// The picture of the job, fed by feed, into its file: the exit status, or
// kInterrupted. context starts every message after the program's name
// ("" for a render, "join: ").
int writePicture(const PictureJob &job, std::string_view context, const RowFeed &feed);

// What a command writes, as runCommand needs to know it before anything runs.
struct CommandOutput {
    std::string file;
    PictureFormat format = PictureFormat::Bmp;
};

// A whole command: catches the signals of cli/interrupt.h first, and for a
// writer that keeps temporary files (needsTemporaryFolder) gives it a
// folder of the run's own for them (files/scratch_folder.h), removed at
// the end whatever happens. An exception that leaves the command is
// reported as its message (a lack of memory as "Out of system resources")
// with status 1; kInterrupted, or any signal that came, ends the program by
// the signal.
int runCommand(std::string_view context, const CommandOutput &output, const std::function<int()> &command);

} // namespace moravel::cli
