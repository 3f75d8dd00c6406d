// Every way a run can be told to stop, at random moments of a render or a
// join into each kind of output: afterwards neither the output's folder
// nor TMPDIR holds anything new, an existing output is as it was (or, for
// a signal after the commit's last step, the new picture whole), and the
// program has ended by the signal. A signal ignored when the run started
// stays ignored. The moments are random but seeded, so
// a failing run can be repeated.

#include "tests/cli/child_process.h"
#include "tests/cli/child_signs.h"
#include "tests/cli/folder_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace moravel::test {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kView = {"--kind", "mandelbrot2", "--view", "-0.8", "-0.7", "0.05", "0.15",
                                        "--paint", "1", "2", "3", "--threads", "2", "--quiet"};

std::vector<std::string> renderTo(const std::string &target)
{
    std::vector<std::string> arguments = kView;
    arguments.insert(arguments.end(), {"--size", "800x600", "--iterations", "500", "-o", target});
    return arguments;
}

// Four parts of a picture, made once for every join into each kind of
// file: .png parts, or .exr parts for a file of counts.
class Parts {
public:
    explicit Parts(const std::string &extension)
    {
        for (int k = 0; k < 4; ++k) {
            std::vector<std::string> arguments = kView;
            m_files.push_back(m_folder.file("part-" + std::to_string(k) + "." + extension));
            arguments.insert(arguments.end(), {"--size", "1600x1200", "--iterations", "100", "--part",
                                               std::to_string(k) + "/4", "-o", m_files.back()});
            const ChildEnd end = runRenderChild(arguments);
            EXPECT_EQ(end.exitStatus, 0) << end.standardError;
        }
    }
    std::vector<std::string> joinTo(const std::string &target) const
    {
        std::vector<std::string> arguments = {"join", "--quiet", "-o", target};
        arguments.insert(arguments.end(), m_files.begin(), m_files.end());
        return arguments;
    }

private:
    TemporaryFolder m_folder;
    std::vector<std::string> m_files;
};

const Parts &parts(const std::string &output)
{
    if (output.ends_with(".exr")) {
        static const Parts counts("exr");
        return counts;
    }
    static const Parts colours("png");
    return colours;
}

struct Job {
    const char *name;
    std::string output;  // the file name in the output's folder
    bool join;
    std::vector<std::string> arguments(const std::string &target) const
    {
        return join ? parts(output).joinTo(target) : renderTo(target);
    }
};

// The output's folder before a run: an old picture of that name, ours.
void makeOldOutput(const TemporaryFolder &folder, const Job &job)
{
    if (job.output.ends_with(".dzi")) {
        const ChildEnd end = runRenderChild({"--size", "20x10", "--quiet", "-o", folder.file(job.output)});
        ASSERT_EQ(end.exitStatus, 0) << end.standardError;
    } else {
        writeFile(folder.file(job.output), "old picture");
    }
}

// The child's TMPDIR: a folder of the test's own, to see what is left in it.
ChildSetup inScratch(const TemporaryFolder &scratch)
{
    ChildSetup setup;
    setup.environment = {{"TMPDIR", scratch.path()}};
    return setup;
}

struct Reference {
    FolderTree complete;  // the folder after a run that was left alone
    std::chrono::milliseconds duration;
};

Reference referenceRun(const Job &job)
{
    TemporaryFolder folder;
    TemporaryFolder scratch;
    const auto started = std::chrono::steady_clock::now();
    const ChildEnd end = runRenderChild(job.arguments(folder.file(job.output)), inScratch(scratch));
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ(end.exitStatus, 0) << end.standardError;
    return {folderTree(folder.path()), duration};
}

std::string lines(const std::string &line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

// One run stopped by signals (one, or two in quick succession) after a
// random moment of the reference run's duration.
void stopAtRandom(const Job &job, const Reference &reference, const std::vector<int> &signals, std::mt19937 &random)
{
    TemporaryFolder folder;
    TemporaryFolder scratch;
    makeOldOutput(folder, job);
    const FolderTree before = folderTree(folder.path());
    const auto moment = std::uniform_int_distribution<long>(0, long(reference.duration.count() * 11 / 10))(random);
    SCOPED_TRACE("after " + std::to_string(moment) + " ms");

    RenderChild child(job.arguments(folder.file(job.output)), inScratch(scratch));
    std::this_thread::sleep_for(std::chrono::milliseconds(moment));
    // Held still, the run takes the first signal wherever it stands once
    // it goes on; one that has already ended takes none.
    const bool running = holdStill(child.pid());
    for (std::size_t k = 0; k < signals.size(); ++k) {
        if (k > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 10000)(random)));
        kill(child.pid(), signals[k]);
        if (k == 0 && running)
            letGo(child.pid());
    }
    const ChildEnd end = child.wait(60s);
    const FolderTree after = folderTree(folder.path());
    EXPECT_EQ(folderEntries(scratch.path()), std::vector<std::string>{}) << "left in TMPDIR";

    const std::string noFile = "moravel-render: interrupted, no file written\n";
    const std::string written = "moravel-render: interrupted after " + folder.file(job.output) + " was written\n";
    if (!running) {
        // Too late: the run had ended by itself.
        EXPECT_EQ(end.exitStatus, 0) << end.standardError;
        EXPECT_EQ(treeChanges(reference.complete, after), "");
        return;
    }
    // By the first signal; or by the second, when that one came while the
    // first was still being dealt with and ended the program at once.
    EXPECT_TRUE(end.signal == signals.front() || end.signal == signals.back())
        << "signal " << end.signal << ", exit status " << end.exitStatus << ": " << end.standardError;
    if (end.standardError.starts_with(written)) {
        EXPECT_EQ(treeChanges(reference.complete, after), "");
        return;
    }
    // Once the run is over, with nothing left to clean, a signal ends the program by itself.
    if (end.standardError.empty() && treeChanges(reference.complete, after).empty())
        return;
    // Before the handlers were in place nothing is said; a second signal may say it once more.
    const bool said = end.standardError.empty() || end.standardError == noFile
                      || (signals.size() > 1 && end.standardError == lines(noFile, 2));
    EXPECT_TRUE(said) << end.standardError;
    EXPECT_EQ(treeChanges(before, after), "");
}

// Every signal that stops a run.
const std::vector<std::pair<const char *, int>> kStopSignals = {
    {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},   {"SIGPIPE", SIGPIPE},     {"SIGQUIT", SIGQUIT}, {"SIGTERM", SIGTERM},
    {"SIGALRM", SIGALRM}, {"SIGXCPU", SIGXCPU}, {"SIGXFSZ", SIGXFSZ},     {"SIGVTALRM", SIGVTALRM},
    {"SIGPROF", SIGPROF}, {"SIGPOLL", SIGPOLL}, {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},
};

// A run whose signal was ignored when it started (nohup, trap '', a
// script's background job), sent the signal at a random moment: it stays
// ignored, and the run goes on to its end as if nothing had come.
void ignoredAtRandom(const Job &job, const Reference &reference, int signal, std::mt19937 &random)
{
    TemporaryFolder folder;
    TemporaryFolder scratch;
    makeOldOutput(folder, job);
    const auto moment = std::uniform_int_distribution<long>(0, long(reference.duration.count() * 11 / 10))(random);
    SCOPED_TRACE("ignored at start, sent after " + std::to_string(moment) + " ms");
    ChildSetup setup = inScratch(scratch);
    setup.ignored = {signal};
    RenderChild child(job.arguments(folder.file(job.output)), setup);
    std::this_thread::sleep_for(std::chrono::milliseconds(moment));
    if (holdStill(child.pid())) {
        EXPECT_TRUE(ignoresSignal(child.pid(), signal)) << "the program took the signal back";
        kill(child.pid(), signal);
        letGo(child.pid());
    }
    const ChildEnd end = child.wait(60s);
    EXPECT_EQ(end.exitStatus, 0) << "signal " << end.signal << ": " << end.standardError;
    EXPECT_EQ(end.standardError, "");
    EXPECT_EQ(treeChanges(reference.complete, folderTree(folder.path())), "");
    EXPECT_EQ(folderEntries(scratch.path()), std::vector<std::string>{}) << "left in TMPDIR";
}

// A few runs a signal: enough moments over a run for every kind of output
// without making the table long; one more with each signal ignored.
constexpr int kRunsPerSignal = 2;

void signalTable(const Job &job)
{
    const Reference reference = referenceRun(job);
    std::vector<std::pair<std::string, std::vector<int>>> signalSets;
    for (const auto &[name, signal] : kStopSignals)
        signalSets.push_back({name, {signal}});
    signalSets.push_back({"SIGINT twice", {SIGINT, SIGINT}});
    signalSets.push_back({"SIGTERM, then SIGQUIT", {SIGTERM, SIGQUIT}});
    std::mt19937 random(20240622u + unsigned(job.output.size()) * 7919u + (job.join ? 1u : 0u));
    for (const auto &[name, signals] : signalSets) {
        SCOPED_TRACE(name);
        for (int run = 0; run < kRunsPerSignal; ++run)
            stopAtRandom(job, reference, signals, random);
    }
    for (const auto &[name, signal] : kStopSignals) {
        SCOPED_TRACE(name);
        ignoredAtRandom(job, reference, signal, random);
    }
}

TEST(SignalTable, ARenderToPng) { signalTable({"render", "out.png", false}); }
TEST(SignalTable, ARenderToTiff) { signalTable({"render", "out.tif", false}); }
TEST(SignalTable, ARenderToDeepZoom) { signalTable({"render", "out.dzi", false}); }
TEST(SignalTable, AJoinToTiff) { signalTable({"join", "out.tif", true}); }
TEST(SignalTable, AJoinToPng) { signalTable({"join", "out.png", true}); }
TEST(SignalTable, ARenderToExr) { signalTable({"render", "out.exr", false}); }
TEST(SignalTable, AJoinToExr) { signalTable({"join", "out.exr", true}); }

// The signals as the system sends them: a file size limit (the SIGXFSZ a
// write beyond it sends the writer, which lets the write fail) and a
// reader that went away (SIGPIPE). A TIFF's
// reduced levels would pass the limit in their temporary files first,
// inside libvips: that is refused before the save starts.
TEST(SignalTable, AFileSizeLimitFailsTheWriteAndLeavesNothing)
{
    for (const Job &job : {Job{"render", "out.png", false}, Job{"render", "out.tif", false},
                           Job{"render", "out.bmp", false}, Job{"render", "out.dzi", false},
                           Job{"join", "out.tif", true}, Job{"render", "out.exr", false},
                           Job{"join", "out.exr", true}}) {
        SCOPED_TRACE(std::string(job.name) + " to " + job.output);
        TemporaryFolder folder;
        TemporaryFolder scratch;
        makeOldOutput(folder, job);
        const FolderTree before = folderTree(folder.path());
        ChildSetup setup = inScratch(scratch);
        setup.limits = {{RLIMIT_FSIZE, 20000}};
        const ChildEnd end = runRenderChild(job.arguments(folder.file(job.output)), setup);
        EXPECT_EQ(end.exitStatus, 1) << "signal " << end.signal;
        const std::string cannotWrite =
            "moravel-render: " + std::string(job.join ? "join: " : "") + "Cannot write " + folder.file(job.output) + ": ";
        if (job.output.ends_with(".tif")) {
            EXPECT_TRUE(end.standardError.starts_with(cannotWrite + "a temporary file of the picture in the temporary folder '"
                                                      + scratch.path() + "' (TMPDIR) would hold up to "))
                << end.standardError;
            EXPECT_TRUE(end.standardError.ends_with(" bytes, more than the file size limit (ulimit -f) of 20000 bytes: File too large\n"))
                << end.standardError;
        } else {
            EXPECT_EQ(end.standardError, cannotWrite + "File too large\n");
        }
        EXPECT_EQ(treeChanges(before, folderTree(folder.path())), "");
        EXPECT_EQ(folderEntries(scratch.path()), std::vector<std::string>{}) << "left in TMPDIR";
    }
}

TEST(SignalTable, AReaderThatGoesAwayEndsTheRunByTheBrokenPipe)
{
    for (const std::string format : {"png", "tif", "bmp", "exr"}) {
        SCOPED_TRACE(format);
        TemporaryFolder scratch;
        std::vector<std::string> arguments = renderTo("/dev/stdout");
        arguments.insert(arguments.end(), {"--format", format});
        ChildSetup setup = inScratch(scratch);
        setup.closeOutputEarly = true;
        const ChildEnd end = runRenderChild(arguments, setup);
        EXPECT_EQ(end.signal, SIGPIPE) << "exit status " << end.exitStatus << ": " << end.standardError;
        EXPECT_EQ(end.standardError, "moravel-render: interrupted, no file written\n");
        EXPECT_EQ(folderEntries(scratch.path()), std::vector<std::string>{}) << "left in TMPDIR";
    }
}

// A FIFO that nobody opens, or whose reader stopped reading, leaves the
// program waiting in a system call: the first signal ends the wait, and
// the run, at once.
TEST(SignalTable, ASignalEndsAWaitOnAFifo)
{
    for (const bool readerStops : {false, true}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(readerStops ? "a reader that stopped reading" : "no reader") + ", signal "
                         + std::to_string(signal));
            TemporaryFolder folder;
            const std::string fifo = folder.file("pipe.png");
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            // Opened, never read: the pipe's buffer fills and the writer waits.
            const int reader = readerStops ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
            RenderChild child(renderTo(fifo));
            // Waiting on the FIFO, its handlers in place.
            ASSERT_TRUE(waitFor([&] { return catchesSignal(child.pid(), signal) && waitsInPoll(child.pid()); }));
            const auto sent = std::chrono::steady_clock::now();
            kill(child.pid(), signal);
            const ChildEnd end = child.wait(20s);
            EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s);
            EXPECT_EQ(end.signal, signal) << end.standardError;
            EXPECT_EQ(end.standardError, "moravel-render: interrupted, no file written\n");
            EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"pipe.png"});
            if (reader >= 0)
                close(reader);
        }
    }
}

} // namespace
} // namespace moravel::test
