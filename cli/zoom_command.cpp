/*
 * Makes a zoom video or, when a range of keyframes is chosen, only those source pictures. zoomRun
 * checks the memory, opens the video's output, finds which keyframes in the folder are missing or
 * damaged and draws those; writeVideo then has FrameMaker's workers resample the frames from them
 * and writes the frames in order. With exactFrames there are no keyframes and each frame is drawn
 * by itself. Finished keyframes stay on disk, so a later run can go on where one stopped. The
 * video is put in place before its manifest.
 */
#include "cli/zoom_command.h"

#include "cli/deep_run.h"
#include "cli/diagnostics.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/picture_run.h"
#include "cli/render_command.h"
#include "cli/render_plan.h"
#include "cli/usage.h"
#include "cli/zoom_progress.h"
#include "core/fp_fault.h"
#include "deep/deep_picture.h"
#include "files/descriptor_io.h"
#include "files/output_file.h"
#include "rows/row_pool.h"
#include "video/frame_manifest.h"
#include "video/frame_resampler.h"
#include "video/keyframe_folder.h"
#include "video/level_map.h"
#include "video/video_output.h"
#include "video/zoom_path.h"
#include "view/single_quoted.h"
#include "view/strict_number.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace moravel::cli {

namespace {

constexpr std::string_view kContext = "zoom: ";

// A failure that ends the run with its line already said.
struct RunFailed {
    int status;
};

ProgressStyle progressStyle(bool quiet)
{
    if (quiet)
        return ProgressStyle::Off;
    return standardErrorIsTerminal() ? ProgressStyle::Bar : ProgressStyle::Log;
}

// Once a signal has come the message is dropped and the run counts as interrupted; a read cut
// short by the stop would otherwise be told as a failure.
int failedOrInterrupted(const std::string &message)
{
    return interruptSignal() != 0 ? kInterrupted : reportFailure(kContext, message);
}

std::string keyframePath(const ZoomOptions &options, std::int64_t k)
{
    return options.folder + "/" + video::keyframeFileName(k);
}

std::int64_t framePixels(const ZoomOptions &options)
{
    return std::int64_t(options.description.width) * options.description.height;
}

PixelLayout frameLayout(const ZoomOptions &options)
{
    return options.description.paint ? PixelLayout::Rgb : PixelLayout::Grey;
}

// The frame's levels as the file takes them: as they are, or painted.
void paintFrame(const std::vector<std::uint8_t> &levels, const std::optional<LevelColours> &colours,
                std::vector<std::uint8_t> &pixels)
{
    if (!colours) {
        pixels = levels;
        return;
    }
    pixels.resize(3 * levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const auto &rgb = colours->colour(levels[i]);
        pixels[3 * i] = rgb[0];
        pixels[3 * i + 1] = rgb[1];
        pixels[3 * i + 2] = rgb[2];
    }
}

// The working folder, made when missing.
int makeFolder(const std::string &folder)
{
    // mkdir is tried before looking, so a folder made by another run in the meantime is no error.
    // Only the last part of the path is made: a missing parent fails here.
    if (::mkdir(folder.c_str(), 0777) == 0)
        return kExitSuccess;
    struct stat status {};
    if (errno == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return kExitSuccess;
    const int error = errno == EEXIST ? ENOTDIR : errno;
    return reportFailure(kContext, "Cannot create the keyframes' folder " + shownName(folder) + ": " + systemMessage(error));
}

// Keyframe k drawn into its file like a render's picture.
int drawKeyframe(const ZoomOptions &options, std::int64_t k, RowPool &pool, ZoomProgress &progress,
                 std::int64_t pixelsBefore)
{
    const PictureDescription description = keyframeDescription(options, k);
    RenderOptions render;
    render.picture = description.picture;
    render.deep = description.deep;
    render.outputFile = keyframePath(options, k);
    render.format = PictureFormat::Png;
    render.threads = options.threads;
    render.quiet = true;
    const RenderPlan plan = planRender(render);
    if (const auto problem = deepMemoryProblem(*plan.deep))
        return reportFailure(kContext, "keyframe " + std::to_string(k) + " cannot be drawn: " + *problem);
    const std::int64_t width = description.picture.width;
    const int status = writePicture(plan.job, kContext, [&](RowWriter &writer, const RowsDone &rowsDone) {
        // The rows are told twice: rowsDone is writePicture's, while progress counts the pixels of
        // the whole run, with pixelsBefore standing for the keyframes already drawn. width is 64
        // bits wide, so rows * width is taken in 64 bits too.
        return drawPlanRows(plan, pool, writer, [&](std::int32_t rows) {
            rowsDone(rows);
            progress.keyframePixels(pixelsBefore + rows * width);
        });
    });
    if (status == kExitSuccess) {
        resumeRunning();  // the keyframe stays; the run's own file is still to come
        progress.keyframeWritten();
    }
    return status;
}

// Which keyframes of the run's range are to be drawn: missing, of
// another picture, or damaged anywhere (those there are read whole, on
// every thread).
std::vector<std::int64_t> keyframesToDraw(const ZoomOptions &options, std::int64_t first, std::int64_t last,
                                          bool readWhole)
{
    std::vector<std::int64_t> written, toDraw;
    for (std::int64_t k = first; k <= last; ++k) {
        // A keyframe that is there but does not match is drawn over under the same name, so a
        // folder used again with other parameters loses its old pictures.
        const video::KeyframeCheck check = video::checkKeyframe(keyframePath(options, k), keyframeDescription(options, k));
        if (check.state == video::KeyframeCheck::State::Written) {
            written.push_back(k);
            continue;
        }
        if (check.state != video::KeyframeCheck::State::Missing && !options.quiet)
            reportFailure(kContext, shownName(keyframePath(options, k)) + " " + check.problem + ": drawing it again");
        toDraw.push_back(k);
    }
    if (!readWhole || written.empty())
        return toDraw;
    std::vector<std::string> problems(written.size());
    // Each index is handed out once by the shared counter, so a thread writes only to its own
    // elements of problems and no lock is needed.
    std::atomic<std::size_t> next{0};
    const auto readSome = [&] {
        for (std::size_t i = next++; i < written.size(); i = next++) {
            try {
                video::checkKeyframeWhole(keyframePath(options, written[i]), keyframeDescription(options, written[i]),
                                          &stopRequest());
            } catch (const PictureReadError &error) {
                problems[i] = error.what();
            }
        }
    };
    std::vector<std::jthread> readers;
    // The calling thread reads too, so one thread fewer is started, and there are never more
    // readers than keyframes: 8 threads and 3 keyframes start 2.
    for (int t = 1; t < std::min<int>(options.threads, int(written.size())); ++t)
        readers.emplace_back(readSome);
    readSome();
    // Destroying the jthreads joins them; problems may be read only after that.
    readers.clear();
    for (std::size_t i = 0; i < written.size(); ++i)
        if (!problems[i].empty()) {
            // A read cut short by a stop can end in the same error, so after a signal nothing is
            // said. The list may then hold undamaged keyframes, but zoomRun returns before it
            // draws from it.
            if (!options.quiet && interruptSignal() == 0)
                reportFailure(kContext, shownName(keyframePath(options, written[i])) + " is damaged (" + problems[i]
                                            + "): drawing it again");
            toDraw.push_back(written[i]);
        }
    std::sort(toDraw.begin(), toDraw.end());
    return toDraw;
}

// The keyframes the frames read, each read once and checked whole, kept
// while a frame in the making may need it.
class KeyframeCache {
public:
    explicit KeyframeCache(const ZoomOptions &options) : m_options(options) {}

    // Returns keyframe k, read by whichever thread asks first while others who want it wait on
    // m_changed. The lock is let go during the read so that other keyframes can be served
    // meanwhile. The shared_ptr keeps the picture alive for its user even after forgetBefore has
    // dropped the entry.
    std::shared_ptr<const video::GreyPicture> get(std::int64_t k)
    {
        std::unique_lock lock(m_mutex);
        Entry &entry = m_entries[k];
        // True only for an entry that m_entries[k] has just made. A failed read leaves its error
        // in the entry, so it is not tried again and later callers get the same error.
        if (!entry.loading && !entry.picture && entry.error.empty()) {
            entry.loading = true;
            lock.unlock();
            std::shared_ptr<const video::GreyPicture> picture;
            std::string error;
            try {
                picture = std::make_shared<const video::GreyPicture>(
                    video::readKeyframe(keyframePath(m_options, k), keyframeDescription(m_options, k), &stopRequest()));
            } catch (const PictureReadError &e) {
                error = shownName(keyframePath(m_options, k)) + " is damaged (" + e.what() + "): run again to draw it anew";
            }
            lock.lock();
            Entry &loaded = m_entries[k];
            loaded.loading = false;
            loaded.picture = picture;
            loaded.error = error;
            m_changed.notify_all();
        }
        // The entry is looked up anew after the wait, so k must not be forgotten while a caller
        // still waits for it: m_entries[k] would make an empty entry and a null picture would be
        // returned.
        m_changed.wait(lock, [&] { return !m_entries[k].loading; });
        if (!m_entries[k].error.empty())
            throw std::runtime_error(m_entries[k].error);
        return m_entries[k].picture;
    }

    // Keyframes before k are needed no more.
    void forgetBefore(std::int64_t k)
    {
        // The map is sorted by k, so the walk ends at the first one to keep. An entry that is
        // loading is passed over because its reader will come back to fill it in.
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end() && it->first < k;)
            it = it->second.loading ? std::next(it) : m_entries.erase(it);
    }

private:
    struct Entry {
        bool loading = false;
        std::shared_ptr<const video::GreyPicture> picture;
        std::string error;
    };
    const ZoomOptions &m_options;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::int64_t, Entry> m_entries;
};

// One slot of FrameMaker's ring. ready changes under FrameMaker's mutex; while it is true the
// pixels belong to the caller of wait() and no worker touches them.
struct MadeFrame {
    std::vector<std::uint8_t> pixels;
    video::Sha256 digest{};
    bool ready = false;
};

// The frames made by workers on every thread, handed over in order.
class FrameMaker {
public:
    // The ring has 2 * threads + 2 slots, 10 for 4 threads, which bounds the finished frames kept
    // in memory. The workers start last, in the body, because work() uses m_colours and the other
    // members at once.
    FrameMaker(const ZoomOptions &options, const video::ZoomPath &path)
        : m_options(options), m_path(path), m_cache(options), m_window(std::size_t(2 * options.threads + 2)),
          m_slots(m_window)
    {
        if (options.description.paint)
            m_colours.emplace(*options.description.paint);
        for (int t = 0; t < options.threads; ++t)
            m_workers.emplace_back([this] { work(); });
    }

    // Workers may be asleep waiting for a free slot; without m_ending and the wake-up, the join in
    // m_workers.clear() would not return. This also runs when writing a frame throws, so the
    // workers have ended before the error is told.
    ~FrameMaker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_changed.notify_all();
        m_workers.clear();
    }

    // Frame i once made; throws the first worker's failure.
    MadeFrame &wait(std::int32_t i)
    {
        // Frames must be asked for in order, 0, 1, 2 and so on, each followed by done(), because
        // frames i and i + m_window share a slot. The returned reference holds until done(i).
        std::unique_lock lock(m_mutex);
        MadeFrame &slot = m_slots[std::size_t(i) % m_window];
        // A signal raises the stop request without a word to the condition: look at it now and then.
        while (!m_changed.wait_for(lock, std::chrono::milliseconds(20),
                                   [&] { return slot.ready || m_failure || stopRequest().load(); })) {
        }
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (!slot.ready)
            throw Stopped{};
        return slot;
    }

    // Frame i written: its slot takes a later frame.
    void done(std::int32_t i)
    {
        {
            // Both change under one lock: raising m_written lets a worker begin frame i +
            // m_window, which will use this same slot. With 10 slots, done(3) opens frame 13.
            std::lock_guard lock(m_mutex);
            m_slots[std::size_t(i) % m_window].ready = false;
            m_written = i + 1;
        }
        m_changed.notify_all();
        // Relies on the path's keyframes not going back from one frame to the next.
        m_cache.forgetBefore(m_path.frame(i).keyframe);
    }

    // Thrown for an interrupt. It has no base class, so the handlers for std::runtime_error do not
    // catch it and it is not told as a failure.
    struct Stopped {};

private:
    void work()
    {
        std::vector<std::uint8_t> levels(std::size_t(framePixels(m_options)));
        for (;;) {
            std::int32_t i = 0;
            {
                std::unique_lock lock(m_mutex);
                // Wakes for an end or a failure, or when a frame may begin. The limit of m_window
                // past the frames written keeps a fast worker from filling a slot whose earlier
                // frame has not been written out.
                m_changed.wait(lock, [&] {
                    return m_ending || m_failure || m_next >= m_options.description.frames
                           || m_next < m_written + std::int32_t(m_window);
                });
                if (m_ending || m_failure || m_next >= m_options.description.frames)
                    return;
                i = m_next++;
            }
            try {
                // The frame just claimed is given up here without being marked ready; wait() sees
                // the stop request itself and throws Stopped.
                if (stopRequest().load()) {
                    m_changed.notify_all();
                    return;
                }
                MadeFrame made;
                // The work is done outside the lock, so the workers run side by side, and only the
                // finished pixels are swapped into the slot under it.
                makeFrame(i, levels);
                paintFrame(levels, m_colours, made.pixels);
                made.digest = video::sha256Of(made.pixels.data(), made.pixels.size());
                std::lock_guard lock(m_mutex);
                MadeFrame &slot = m_slots[std::size_t(i) % m_window];
                slot.pixels.swap(made.pixels);
                slot.digest = made.digest;
                slot.ready = true;
            } catch (...) {
                // Only the first failure is kept; wait() throws it again on the writing thread.
                // This worker goes round once more and leaves at the test of m_failure.
                std::lock_guard lock(m_mutex);
                if (!m_failure)
                    m_failure = std::current_exception();
            }
            m_changed.notify_all();
        }
    }

    void makeFrame(std::int32_t i, std::vector<std::uint8_t> &levels)
    {
        // The frame is resampled from its keyframe and, when its step is above 0, from the next
        // one as well. Each levelMap is made from the iterations that the keyframe was drawn with
        // and those of the frame, since the count can change along the path. outer and inner must
        // live until resampleFrame returns, because sources holds only plain pointers to their
        // pictures.
        const video::FramePlace place = m_path.frame(i);
        const auto outer = m_cache.get(place.keyframe);
        std::shared_ptr<const video::GreyPicture> inner;
        video::FrameSources sources;
        sources.outer = outer.get();
        sources.outerLevels = video::levelMap(m_path.keyframeIterations(place.keyframe), place.iterations);
        if (place.step > 0) {
            inner = m_cache.get(place.keyframe + 1);
            sources.inner = inner.get();
            sources.innerLevels = video::levelMap(m_path.keyframeIterations(place.keyframe + 1), place.iterations);
        }
        video::resampleFrame(sources, m_path.keyframeFactor(), place.scale, m_options.description.width,
                             m_options.description.height, levels);
    }

    const ZoomOptions &m_options;
    const video::ZoomPath &m_path;
    KeyframeCache m_cache;
    std::optional<LevelColours> m_colours;
    // Declared before m_slots, which is built from it: members are initialised in the order of
    // their declaration.
    std::size_t m_window;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<MadeFrame> m_slots;
    std::int32_t m_next = 0;
    std::int32_t m_written = 0;
    bool m_ending = false;
    std::exception_ptr m_failure;
    std::vector<std::jthread> m_workers;
};

// A frame drawn on its own, at S times its size, into memory.
class LevelsSink : public RowSink {
public:
    explicit LevelsSink(video::GreyPicture &picture) : m_picture(picture) {}
    void commitRow(std::int32_t row, const std::uint8_t *levels, std::int32_t written) override
    {
        // A row that came out short is left out, so its levels keep the zeros that resize gave
        // them; on a fault drawExactFrame returns its message and does not use the picture.
        if (written == m_picture.width)
            std::copy(levels, levels + written, m_picture.levels.begin() + std::ptrdiff_t(row) * m_picture.width);
    }
    bool rowFinished(std::int32_t, std::int32_t) override { return true; }

private:
    video::GreyPicture &m_picture;
};

PictureDescription exactFrameDescription(const ZoomOptions &options, const video::ZoomPath &path, std::int32_t i)
{
    const video::FramePlace place = path.frame(i);
    // keyframeDescription already gives the size, supersample times the video's when exactFrames
    // is set; only the zoom and the iterations are the frame's own.
    PictureDescription description = keyframeDescription(options, place.keyframe);
    description.deep->zoom = video::raisedByFraction(*path.keyframeZoom(place.keyframe), place.step,
                                                     options.description.frames - 1);
    description.picture.iterations = place.iterations;
    return description;
}

// The levels of frame i drawn on its own; the failure's line, or none.
std::optional<std::string> drawExactFrame(const ZoomOptions &options, const video::ZoomPath &path, std::int32_t i,
                                          RowPool &pool, std::vector<std::uint8_t> &levels)
{
    const PictureDescription description = exactFrameDescription(options, path, i);
    const auto setup = deep::setUpDeepView(deep::deepView(description.picture, *description.deep));
    if (const auto *problem = std::get_if<std::string>(&setup))
        return "frame " + std::to_string(i) + " cannot be drawn: " + *problem;
    if (const auto problem = deepMemoryProblem(std::get<deep::DeepSetup>(setup)))
        return "frame " + std::to_string(i) + " cannot be drawn: " + *problem;
    video::GreyPicture picture{description.picture.width, description.picture.height, {}};
    picture.levels.resize(std::size_t(picture.width) * std::size_t(picture.height));
    LevelsSink sink(picture);
    const DrawOutcome drawn = deep::drawDeepPicture(pool, std::get<deep::DeepSetup>(setup), allRows(description.picture),
                                                    sink, &stopRequest());
    // An interrupt leaves by Stopped, so that a returned text stands for a failure.
    if (drawn.end == DrawOutcome::End::Stopped)
        throw FrameMaker::Stopped{};
    if (drawn.end == DrawOutcome::End::Fault)
        return "frame " + std::to_string(i) + ": " + fpFaultMessage(drawn.fault);
    // The picture is the frame itself, only supersample times larger, so there is no inner source,
    // the scale is one and both counts given to levelMap are the same.
    video::FrameSources sources;
    sources.outer = &picture;
    sources.outerLevels = video::levelMap(description.picture.iterations, description.picture.iterations);
    video::resampleFrame(sources, options.description.supersample, video::kScaleOne, options.description.width,
                         options.description.height, levels);
    return std::nullopt;
}


// The manifest beside the video, replaced once complete.
void writeManifest(const ZoomOptions &options, const std::vector<video::Sha256> &digests)
{
    const std::string text = video::manifestText(video::zoomDescriptionText(options.description), digests);
    OutputFile file(options.manifest);
    file.open();
    writeAll(file.target().fd, text.data(), text.size());
    file.commit();
}

// The video's output, its temporary file made and its encoder loaded; the failure's status, or none.
std::optional<int> openOutput(const ZoomOptions &options, std::unique_ptr<video::VideoOutput> &output)
{
    const video::VideoInfo info{options.description.width, options.description.height, frameLayout(options),
                                options.description.fps};
    try {
        output = video::openVideoOutput(options.output, options.format, info);
    } catch (const PictureWriteError &error) {
        return failedOrInterrupted("Cannot create " + shownName(options.output) + ": " + error.what());
    }
    return std::nullopt;
}

// The frames into the video, in order, and the video and its manifest into place.
int writeVideo(const ZoomOptions &options, const video::ZoomPath &path, RowPool &pool, ZoomProgress &progress,
               std::unique_ptr<video::VideoOutput> output)
{
    std::vector<video::Sha256> digests;
    digests.reserve(std::size_t(options.description.frames));
    try {
        if (options.description.exactFrames) {
            std::optional<LevelColours> colours;
            if (options.description.paint)
                colours.emplace(*options.description.paint);
            std::vector<std::uint8_t> levels(std::size_t(framePixels(options))), pixels;
            for (std::int32_t i = 0; i < options.description.frames; ++i) {
                if (const auto problem = drawExactFrame(options, path, i, pool, levels))
                    return failedOrInterrupted(*problem);
                paintFrame(levels, colours, pixels);
                digests.push_back(video::sha256Of(pixels.data(), pixels.size()));
                output->writeFrame(pixels.data());
                progress.frameMade(i + 1);
            }
        } else {
            // The maker lives only in this block, so its workers are joined before
            // output->finish().
            FrameMaker maker(options, path);
            for (std::int32_t i = 0; i < options.description.frames; ++i) {
                MadeFrame &frame = maker.wait(i);
                digests.push_back(frame.digest);
                output->writeFrame(frame.pixels.data());
                maker.done(i);
                progress.frameMade(i + 1);
            }
        }
        output->finish();
    } catch (const FrameMaker::Stopped &) {
        return kInterrupted;
    } catch (const PictureWriteError &error) {
        return failedOrInterrupted("Cannot write " + shownName(options.output) + ": " + error.what());
    } catch (const std::runtime_error &error) {
        return failedOrInterrupted(error.what());
    }
    progress.finish();
    // A signal up to here leaves the video uncommitted. From enterCommit on, keepCommit is handed
    // to commit(), and a false from it means that the run counts as interrupted after all.
    if (interruptSignal() != 0)
        return kInterrupted;
    enterCommit(options.output);
    bool kept = false;
    try {
        kept = output->commit(keepCommit);
    } catch (const PictureWriteError &error) {
        leaveCommit();
        return failedOrInterrupted("Cannot write " + shownName(options.output) + ": " + error.what());
    }
    leaveCommit();
    if (!kept)
        return kInterrupted;
    try {
        writeManifest(options, digests);
    } catch (const PictureWriteError &error) {
        // The video is in place by now, so this failure is told even after a signal: the status
        // says failed although the video stays.
        return reportFailure(kContext, "Cannot write " + shownName(options.manifest) + ": " + error.what());
    }
    return kExitSuccess;
}

// The deep arithmetic's memory for one picture of the run, refused as a
// render's is when its reference orbits and bilinear steps do not fit.
std::optional<std::string> memoryProblem(const PictureDescription &description, const std::string &name)
{
    const auto setup = deep::setUpDeepView(deep::deepView(description.picture, *description.deep));
    const auto *ready = std::get_if<deep::DeepSetup>(&setup);
    if (!ready)
        return std::nullopt;  // told where it is drawn
    if (const auto problem = deepMemoryProblem(*ready))
        return name + " cannot be drawn: " + *problem;
    return std::nullopt;
}

// The pictures at both ends of the run, told before anything is drawn:
// the iterations change steadily along the path and the deltas only widen
// with depth, so one of them needs the most memory (each picture is still
// checked before it is drawn).
std::optional<std::string> endsMemoryProblem(const ZoomOptions &options, const video::ZoomPath &path)
{
    if (options.description.exactFrames) {
        const std::int32_t last = options.description.frames - 1;
        for (const std::int32_t i : {0, last})
            if (auto problem = memoryProblem(exactFrameDescription(options, path, i), "frame " + std::to_string(i)))
                return problem;
        return std::nullopt;
    }
    const std::int64_t first = options.keyframes ? options.keyframes->first : 0;
    const std::int64_t last = options.keyframes ? options.keyframes->last : path.doublings();
    for (const std::int64_t k : {first, last})
        if (auto problem = memoryProblem(keyframeDescription(options, k), "keyframe " + std::to_string(k)))
            return problem;
    return std::nullopt;
}

int zoomRun(const ZoomOptions &options)
{
    const video::ZoomPath path(options.description);
    if (const auto problem = endsMemoryProblem(options, path))
        return reportFailure(kContext, *problem);
    RowPool pool(options.threads);
    const bool exact = options.description.exactFrames;
    std::vector<std::int64_t> toDraw;
    std::int64_t keyframeCount = 0;
    // The video's file and encoder before anything is drawn: a wrong folder
    // or a missing encoder is told at once.
    std::unique_ptr<video::VideoOutput> output;
    // A run of chosen keyframes makes no video, so nothing is opened and output stays null; such a
    // run returns before writeVideo.
    if (!options.keyframes)
        if (const std::optional<int> failed = openOutput(options, output))
            return *failed;
    if (!exact) {
        if (const int status = makeFolder(options.folder); status != kExitSuccess)
            return status;
        const std::int64_t first = options.keyframes ? options.keyframes->first : 0;
        const std::int64_t last = options.keyframes ? options.keyframes->last : path.doublings();
        keyframeCount = last - first + 1;
        // A cluster's task takes the headers' word; the frames read every keyframe whole.
        toDraw = keyframesToDraw(options, first, last, !options.keyframes);
        if (interruptSignal() != 0)
            return kInterrupted;
    }
    // The drawing is counted in pixels. With a keyframe factor of 4 and frames of 1280x720, one
    // keyframe is 4 * 4 * 921600 = 14745600 pixels.
    const std::int64_t keyframePixels = std::int64_t(path.keyframeFactor()) * path.keyframeFactor() * framePixels(options);
    const std::int64_t frames = options.keyframes ? 0 : options.description.frames;
    // An exact frame is drawn at supersample times each side, so with 2 it costs 4 times its
    // pixels; a resampled one counts once.
    const std::int64_t exactCost = exact ? std::int64_t(options.description.supersample) * options.description.supersample : 1;
    ZoomProgress progress(std::int64_t(toDraw.size()) * keyframePixels, keyframeCount,
                          keyframeCount - std::int64_t(toDraw.size()), frames, framePixels(options) * exactCost,
                          progressStyle(options.quiet), toStandardError);
    std::int64_t drawn = 0;
    for (const std::int64_t k : toDraw) {
        const int status = drawKeyframe(options, k, pool, progress, drawn * keyframePixels);
        if (status != kExitSuccess) {
            progress.finish();
            if (status == kInterrupted && !options.quiet)
                toStandardError(std::string(kProgramName) + ": " + std::string(kContext) + std::to_string(drawn)
                                + " new keyframes kept in " + shownName(options.folder) + " for the next run\n");
            return status;
        }
        ++drawn;
    }
    if (options.keyframes) {
        progress.finish();
        return kExitSuccess;
    }
    const int status = writeVideo(options, path, pool, progress, std::move(output));
    // writeVideo has called this itself on success, but not where it returns early, so finish()
    // must bear a second call.
    progress.finish();
    return status;
}

} // namespace

// The keyframe's picture as both the drawing and the checks of the folder see it, so a change here
// can make keyframes already on disk count as another picture. The paint is not copied: it is
// applied later, by paintFrame, to the finished frames.
PictureDescription keyframeDescription(const ZoomOptions &options, std::int64_t k)
{
    const video::ZoomDescription &d = options.description;
    const video::ZoomPath path(d);
    const std::int32_t factor = d.exactFrames ? d.supersample : path.keyframeFactor();
    PictureDescription description;
    description.picture.kind = d.kind;
    description.picture.re_c = d.re_c;
    description.picture.im_c = d.im_c;
    description.picture.iterations = path.keyframeIterations(k);
    description.picture.width = d.width * factor;
    description.picture.height = d.height * factor;
    description.deep = d.target;
    // k must be from 0 to path.doublings(). The zoom is taken without a test, since
    // parseZoomArguments refuses a dive whose first keyframe's zoom would grow too long.
    description.deep->zoom = *path.keyframeZoom(k);
    return description;
}

int runZoom(const ZoomOptions &options)
{
    return runCommand(kContext, {options.output, PictureFormat::Png}, [&options] { return zoomRun(options); });
}

int checkZoom(const ZoomOptions &options)
{
    const video::ZoomPath path(options.description);
    const video::ZoomDescription &d = options.description;
    std::string text = "output=" + shownName(options.output) + "\n";
    text += std::string("format=")
            + (options.format == video::VideoFormat::H264 ? "mp4" : options.format == video::VideoFormat::Ffv1 ? "mkv" : "png frames")
            + "\n";
    text += "encoder=" + video::encoderSettingsText(options.format) + "\n";
    text += "manifest=" + shownName(options.manifest) + "\n";
    text += "frames=" + std::to_string(d.frames) + " of " + std::to_string(d.width) + "x" + std::to_string(d.height)
            + (d.paint ? " rgb" : " grey") + "\n";
    // The length that the whole number of frames gives, not the one asked for: 1.01 seconds at 30
    // fps make 30 frames, shown as 1 second.
    text += "seconds=" + exactRealText(double(d.frames) / d.fps) + "\n";
    text += "doublings=" + std::to_string(path.doublings()) + "\n";
    if (d.exactFrames) {
        text += "drawn=each frame on its own at " + std::to_string(d.width * d.supersample) + "x"
                + std::to_string(d.height * d.supersample) + "\n";
    } else {
        std::int64_t written = 0;
        // Counts over the whole dive even when a range is chosen, and by checkKeyframe alone, so
        // damage that only checkKeyframeWhole finds is not seen here.
        for (std::int64_t k = 0; k <= path.doublings(); ++k)
            written += video::checkKeyframe(keyframePath(options, k), keyframeDescription(options, k)).state
                       == video::KeyframeCheck::State::Written;
        text += "folder=" + shownName(options.folder) + "\n";
        text += "keyframes=" + std::to_string(path.keyframes()) + " of "
                + std::to_string(d.width * path.keyframeFactor()) + "x" + std::to_string(d.height * path.keyframeFactor())
                + ", " + std::to_string(written) + " written\n";
        if (options.keyframes)
            text += "draw=keyframes " + std::to_string(options.keyframes->first) + " to "
                    + std::to_string(options.keyframes->last) + "\n";
    }
    text += "threads=" + std::to_string(options.threads) + "\n";
    // The same entries that writeManifest puts into the manifest.
    for (const TextEntry &entry : video::zoomDescriptionText(d))
        text += entry.key + "=" + entry.value + "\n";
    // The text goes out in one piece, and fflush makes a failed write show now, while the status
    // can still tell it.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitSuccess : reportFailure(kContext, "Cannot write the plan to standard output");
}

} // namespace moravel::cli
