// moravel-render zoom as a user runs it: the video's length, rate, size and
// codec as ffprobe sees them; a lossless encode decoded by ffmpeg equals the
// manifest; one thread and many give one manifest; a run stopped half-way
// and started again keeps the keyframes it had and gives the same manifest;
// a frame on a keyframe is that keyframe's mean of blocks; bad input and a
// full disk are one line each, with nothing half-written left.

#include "tests/cli/child_process.h"

#include "formats/picture_formats.h"
#include "video/yuv_conversion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace moravel::test {
namespace {

using namespace std::chrono_literals;

// Six doublings into the seahorse valley, 31 frames: 6 i / 30 is whole for
// every fifth frame, which lies on a keyframe.
std::vector<std::string> smallVideo(const std::string &output, const std::string &folder)
{
    return {"zoom", "--center", "-0.743643887037151", "0.13182590420533", "--zoom", "64", "--iterations", "50", "300",
            "--size", "160x90", "--fps", "10", "--seconds", "3.1", "--quiet", "--folder", folder, "-o", output};
}

std::vector<std::string> with(std::vector<std::string> arguments, std::initializer_list<std::string> more)
{
    arguments.insert(arguments.end(), more);
    return arguments;
}

// The output of a shell command line.
std::string commandOutput(const std::string &command)
{
    std::string text;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

// The hashes of the manifest's frame lines, in order.
std::vector<std::string> manifestHashes(const std::string &manifest)
{
    std::vector<std::string> hashes;
    const std::string text = fileContent(manifest);
    for (std::size_t at = 0; (at = text.find("\nframe ", at)) != std::string::npos; ++at) {
        const std::size_t space = text.find(' ', at + 7);
        hashes.push_back(text.substr(space + 1, 64));
    }
    return hashes;
}

// What ffmpeg's own decoder makes of every frame, as SHA-256 of its pixels.
std::vector<std::string> decodedHashes(const std::string &video, const char *pixelFormat)
{
    const std::string text = commandOutput("ffmpeg -v error -i '" + video + "' -pix_fmt " + pixelFormat
                                           + " -f framehash -hash sha256 - 2>&1");
    // Lines "stream, dts, pts, duration, size, hash" after the comments.
    std::vector<std::string> hashes;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line[0] != '#')
            hashes.push_back(line.substr(line.rfind(' ') + 1));
    }
    return hashes;
}

TEST(ZoomVideo, FfprobeSeesTheLengthRateSizeAndCodec)
{
    TemporaryFolder folder;
    const std::string video = folder.file("zoom.mp4");
    const ChildEnd end = runRenderChild(smallVideo(video, folder.file("keys")));
    ASSERT_EQ(end.exitStatus, 0) << end.standardError;
    EXPECT_EQ(commandOutput("ffprobe -v error -select_streams v -count_frames -show_entries "
                            "stream=codec_name,profile,pix_fmt,width,height,r_frame_rate,nb_read_frames "
                            "-show_entries format=duration -of default=noprint_wrappers=1 '" + video + "'"),
              "codec_name=h264\nprofile=High\nwidth=160\nheight=90\npix_fmt=yuv420p\nr_frame_rate=10/1\n"
              "nb_read_frames=31\nduration=3.100000\n");
    // faststart: the index before the frames.
    const std::string bytes = fileContent(video);
    ASSERT_NE(bytes.find("moov"), std::string::npos);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
    EXPECT_EQ(manifestHashes(video + ".sha256").size(), 31u);
}

TEST(ZoomVideo, ALosslessEncodeDecodedEqualsTheManifest)
{
    TemporaryFolder folder;
    for (const bool painted : {false, true}) {
        SCOPED_TRACE(painted);
        const std::string video = folder.file(painted ? "painted.mkv" : "grey.mkv");
        std::vector<std::string> arguments = smallVideo(video, folder.file("keys"));
        if (painted)
            arguments = with(arguments, {"--paint", "1", "1", "10"});
        const ChildEnd end = runRenderChild(arguments);
        ASSERT_EQ(end.exitStatus, 0) << end.standardError;
        const std::vector<std::string> manifest = manifestHashes(video + ".sha256");
        ASSERT_EQ(manifest.size(), 31u);
        EXPECT_EQ(decodedHashes(video, painted ? "rgb24" : "gray"), manifest);
    }
}

// The H.264 stream is the one any processor gives: the frames (from a
// folder of PNG frames of the same description), in Y'CbCr by the written
// rule, through the ffmpeg program's libx264 with the pinned set-up and no
// assembly at all, as a processor without any of the vector instructions
// that x264 uses would encode them. Without cpu-independent the stream of
// this processor's instructions differs.
TEST(ZoomVideo, TheH264StreamIsTheOneAProcessorWithoutVectorInstructionsGives)
{
    TemporaryFolder folder;
    const auto painted = [&](const std::string &output) {
        return with(smallVideo(output, folder.file("keys")), {"--paint", "1", "1", "10"});
    };
    for (const std::string output : {"zoom.mp4", "frames/"}) {
        const ChildEnd end = runRenderChild(painted(folder.file(output)));
        ASSERT_EQ(end.exitStatus, 0) << end.standardError;
    }
    {
        std::ofstream yuv(folder.file("frames.yuv"), std::ios::binary);
        for (int i = 0; i < 31; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "frames/frame-%06d.png", i);
            const auto reader = openPictureReader(folder.file(name));
            ASSERT_EQ(reader->layout(), PixelLayout::Rgb);
            const int width = int(reader->width()), height = int(reader->height());
            std::vector<std::uint8_t> pixels(std::size_t(3 * width * height));
            for (int y = 0; y < height; ++y)
                reader->readRow(pixels.data() + std::size_t(3 * width * y));
            std::string planes(std::size_t(width * height * 3 / 2), '\0');
            auto *y = reinterpret_cast<std::uint8_t *>(planes.data());
            video::toYuv420(pixels.data(), PixelLayout::Rgb, width, height,
                            {y, width, y + width * height, width / 2, y + width * height * 5 / 4, width / 2});
            yuv << planes;
        }
    }
    const std::string ffmpeg = "ffmpeg -v error -y ";
    const std::string stream = " -c copy -bsf:v h264_mp4toannexb -f h264 '";
    commandOutput(ffmpeg + "-f rawvideo -pix_fmt yuv420p -s 160x90 -framerate 10 -i '" + folder.file("frames.yuv")
                  + "' -c:v libx264 -preset medium -crf 18 -threads 8 -x264-params cpu-independent=1:asm=0"
                    " -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv"
                    " -flags +bitexact+global_header -fflags +bitexact -f mp4 '" + folder.file("plain.mp4") + "'");
    commandOutput(ffmpeg + "-i '" + folder.file("plain.mp4") + "'" + stream + folder.file("plain.h264") + "'");
    commandOutput(ffmpeg + "-i '" + folder.file("zoom.mp4") + "'" + stream + folder.file("zoom.h264") + "'");
    const std::string plain = fileContent(folder.file("plain.h264"));
    ASSERT_GT(plain.size(), 1000u);
    EXPECT_TRUE(fileContent(folder.file("zoom.h264")) == plain) << "the H.264 streams differ";
}

TEST(ZoomVideo, OneThreadAndFifteenGiveOneManifest)
{
    TemporaryFolder folder;
    std::vector<std::vector<std::string>> manifests;
    for (const char *threads : {"1", "15"}) {
        const std::string video = folder.file(std::string("t") + threads + ".mkv");
        // Each run draws its own keyframes.
        std::vector<std::string> arguments = smallVideo(video, folder.file(std::string("keys-") + threads));
        arguments[10] = "96x54";
        const ChildEnd end = runRenderChild(with(arguments, {"--threads", threads, "--paint", "3", "2", "1"}));
        ASSERT_EQ(end.exitStatus, 0) << end.standardError;
        manifests.push_back(manifestHashes(video + ".sha256"));
    }
    EXPECT_EQ(manifests[0].size(), 31u);
    EXPECT_EQ(manifests[0], manifests[1]);
}

struct FileStamp {
    ino_t inode = 0;
    std::int64_t modified = 0;
    bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const std::string &path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return {};
    return {status.st_ino, std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

TEST(ZoomVideo, AStoppedRunStartedAgainKeepsItsKeyframesAndGivesTheSameManifest)
{
    TemporaryFolder folder;
    // On two threads, so that the signal finds it drawing keyframes on most machines.
    const auto video = [&](const std::string &output, const std::string &keys) {
        std::vector<std::string> arguments = smallVideo(output, keys);
        arguments[10] = "96x54";
        return with(arguments, {"--threads", "2"});
    };
    const ChildEnd whole = runRenderChild(video(folder.file("whole.mkv"), folder.file("whole-keys")));
    ASSERT_EQ(whole.exitStatus, 0) << whole.standardError;

    const std::string keys = folder.file("keys");
    RenderChild child(video(folder.file("zoom.mkv"), keys));
    // The sign: the first keyframe in place.
    const std::string first = keys + "/keyframe-0000.png";
    while (stampOf(first).inode == 0)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
    const ChildEnd stopped = child.wait(60s);
    std::vector<std::string> kept;
    std::vector<FileStamp> stamps;
    for (const std::string &name : folderEntries(keys)) {
        kept.push_back(name);
        stamps.push_back(stampOf(keys + "/" + name));
    }
    if (stopped.exited) {
        // It was done before the signal came: nothing to resume.
        EXPECT_EQ(stopped.exitStatus, 0);
    } else {
        EXPECT_EQ(stopped.signal, SIGTERM);
        EXPECT_EQ(stampOf(folder.file("zoom.mkv")).inode, 0u);
        for (const std::string &name : kept)
            EXPECT_EQ(name.rfind("keyframe-", 0), 0u) << name;  // no temporary file left
    }
    const ChildEnd resumed = runRenderChild(video(folder.file("zoom.mkv"), keys));
    ASSERT_EQ(resumed.exitStatus, 0) << resumed.standardError;
    EXPECT_EQ(manifestHashes(folder.file("zoom.mkv.sha256")), manifestHashes(folder.file("whole.mkv.sha256")));
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(stampOf(keys + "/" + kept[i]), stamps[i]) << kept[i] << " was drawn again";
    EXPECT_EQ(folderEntries(keys).size(), 7u);
}

std::vector<std::uint8_t> greyLevels(const std::string &path, std::int64_t &width, std::int64_t &height)
{
    const auto reader = openPictureReader(path);
    width = reader->width();
    height = reader->height();
    std::vector<std::uint8_t> levels(std::size_t(width * height));
    for (std::int64_t y = 0; y < height; ++y)
        reader->readRow(levels.data() + std::size_t(y * width));
    return levels;
}

TEST(ZoomVideo, AFrameOnAKeyframeIsThatKeyframesMeanOfBlocks)
{
    TemporaryFolder folder;
    const std::string keys = folder.file("keys");
    // The same iterations all the way, so that a keyframe's levels are the frames' own.
    std::vector<std::string> arguments = smallVideo(folder.file("frames/"), keys);
    arguments[7] = "300";
    const ChildEnd end = runRenderChild(arguments);
    ASSERT_EQ(end.exitStatus, 0) << end.standardError;
    // Frame 5 k lies on keyframe k.
    for (int keyframe = 0; keyframe <= 6; ++keyframe) {
        std::int64_t fw = 0, fh = 0, kw = 0, kh = 0;
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", 5 * keyframe);
        const std::vector<std::uint8_t> levels = greyLevels(folder.file("frames/") + name, fw, fh);
        std::snprintf(name, sizeof name, "/keyframe-%04d.png", keyframe);
        const std::vector<std::uint8_t> key = greyLevels(keys + name, kw, kh);
        ASSERT_EQ(kw, 4 * fw);
        ASSERT_EQ(kh, 4 * fh);
        for (std::int64_t j = 0; j < fh; ++j)
            for (std::int64_t i = 0; i < fw; ++i) {
                int sum = 0;
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        sum += key[std::size_t((4 * j + y) * kw + 4 * i + x)];
                ASSERT_EQ(levels[std::size_t(j * fw + i)], (sum + 8) / 16) << keyframe << ": " << i << " " << j;
            }
    }
}

TEST(ZoomVideo, BadInputIsOneLineAndNothingWritten)
{
    TemporaryFolder folder;
    const std::string video = folder.file("zoom.mp4");
    const std::vector<std::string> target = {"zoom", "--center", "0", "0", "--zoom", "64", "--quiet", "-o", video};
    const struct {
        std::vector<std::string> more;
        std::string message;
    } cases[] = {
        {{"--zoom", "1e100001"}, "the deep view cannot be drawn: the zoom is beyond the deepest the arithmetic draws"},
        {{"--zoom", "1"}, "the zoom must be above 1"},
        {{"--zoom", "-4"}, "the zoom must be above 1"},
        {{"--seconds", "0"}, "invalid value '0' for --seconds"},
        {{"--seconds", "-3"}, "invalid value '-3' for --seconds"},
        {{"--doublings-per-second", "0"}, "invalid value '0' for --doublings-per-second"},
        {{"--seconds", "0.01"}, "too short a video"},
        {{"--fps", "0"}, "invalid value '0' for --fps"},
        {{"--size", "161x90"}, "size 161x90 cannot be encoded in"},
        {{"--size", "160x91"}, "H.264 in 4:2:0 needs an even width and height"},
        {{"--iterations", "0", "100"}, "invalid value '0' for --iterations"},
        {{"--view", "-2", "1", "-1", "1"}, "unknown option '--view'"},
        {{"--keyframes", "3-9"}, "invalid keyframes '3-9' for --keyframes"},
        {{"--paint", "1e300", "1", "1"}, "cannot colour every grey level"},
        {{"-o", folder.file("zoom.avi")}, "unknown video format"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> arguments = target;
        arguments.insert(arguments.end(), c.more.begin(), c.more.end());
        const ChildEnd end = runRenderChild(arguments);
        EXPECT_EQ(end.exitStatus, 2) << c.message;
        EXPECT_EQ(end.standardError.rfind("moravel-render: zoom: ", 0), 0u) << end.standardError;
        EXPECT_NE(end.standardError.find(c.message), std::string::npos) << end.standardError;
        EXPECT_TRUE(folderEntries(folder.path()).empty()) << c.message;
    }
    // A FIFO is not a file to put a video in.
    TemporaryFolder fifos;
    const std::string fifo = fifos.file("fifo.mp4");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::vector<std::string> arguments = target;
    arguments.back() = fifo;
    const ChildEnd end = runRenderChild(arguments);
    EXPECT_EQ(end.exitStatus, 2);
    EXPECT_NE(end.standardError.find("a video is written into a file or a folder, not a device or a FIFO"),
              std::string::npos) << end.standardError;
    EXPECT_EQ(folderEntries(fifos.path()), std::vector<std::string>{"fifo.mp4"});
}

// Reference orbits of about 2^31 iterations take far more memory than any
// machine here has: refused before the folder, the video or any keyframe is
// made, at either end of the path (the iterations may grow or shrink with
// depth). 1e400 is 1329 doublings down (400 log2 10 = 1328.8).
TEST(ZoomVideo, OrbitsBeyondTheMemoryAreRefusedBeforeAnythingIsMade)
{
    TemporaryFolder folder;
    const std::vector<std::string> target = {"zoom", "--center", "0", "0", "--zoom", "1e400", "--size", "160x90",
                                             "--quiet", "-o", folder.file("zoom.mp4")};
    const struct {
        std::vector<std::string> more;
        std::string picture;
        std::string iterations;
    } cases[] = {
        {{"--iterations", "50", "2147483647"}, "keyframe 1329", "2147483647"},
        {{"--iterations", "2147483647", "50"}, "keyframe 0", "2147483647"},
        // Keyframe 1320 takes those of 1321 doublings: 50 + round((2^31 - 51) 1321 / 1329).
        {{"--iterations", "50", "2147483647", "--keyframes", "1320-1329"}, "keyframe 1320", "2134556733"},
        {{"--iterations", "2147483647", "50", "--exact-frames"}, "frame 0", "2147483647"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> arguments = target;
        arguments.insert(arguments.end(), c.more.begin(), c.more.end());
        const ChildEnd end = runRenderChild(arguments);
        EXPECT_EQ(end.exitStatus, 1) << end.standardError;
        EXPECT_EQ(end.standardError.rfind("moravel-render: zoom: " + c.picture + " cannot be drawn: the reference "
                                          "orbits and bilinear steps of " + c.iterations + " iterations need ", 0),
                  0u)
            << end.standardError;
        EXPECT_NE(end.standardError.find(" of memory this process may use\n"), std::string::npos) << end.standardError;
        EXPECT_TRUE(folderEntries(folder.path()).empty()) << c.picture;
    }
}

TEST(ZoomVideo, AFullDiskWhileEncodingLeavesNoVideoButKeepsTheKeyframes)
{
    TemporaryFolder folder;
    const std::string small = folder.file("small");
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    ChildSetup setup;
    const std::string left = folder.file("left");
    // The video on a tmpfs of 64 KiB; the keyframes beside it on the usual disc.
    const std::string script = "mount -t tmpfs -o size=64k tmpfs '" + small + "' || exit 125\n"
                               "\"$@\"; status=$?\nls -A '" + small + "' > '" + left + "'\nexit $status\n";
    setup.through = {"/usr/bin/unshare", "--mount"};
    if (geteuid() != 0)
        setup.through.push_back("--map-root-user");
    setup.through.insert(setup.through.end(), {"/bin/sh", "-c", script, "sh"});
    const ChildEnd end =
        runRenderChild(with(smallVideo(small + "/zoom.mkv", folder.file("keys")), {"--paint", "1", "1", "10"}), setup);
    ASSERT_NE(end.exitStatus, 125) << "no tmpfs could be mounted";
    EXPECT_EQ(end.exitStatus, 1);
    EXPECT_EQ(end.standardError, "moravel-render: zoom: Cannot write " + small + "/zoom.mkv: No space left on device\n");
    EXPECT_EQ(fileContent(left), "");
    EXPECT_EQ(folderEntries(folder.file("keys")).size(), 7u);
}

} // namespace
} // namespace moravel::test

namespace moravel::test {
namespace {

TEST(ZoomVideo, AMissingEncoderModuleIsOneLineAndLeavesNoVideo)
{
    TemporaryFolder folder;
    ChildSetup setup;
    setup.environment = {{"MORAVEL_ENCODER_MODULE", folder.file("no-such-module.so")}};
    const ChildEnd end = runRenderChild(smallVideo(folder.file("zoom.mp4"), folder.file("keys")), setup);
    EXPECT_EQ(end.exitStatus, 1);
    EXPECT_EQ(end.standardError.rfind("moravel-render: zoom: Cannot create " + folder.file("zoom.mp4")
                                          + ": cannot load the video encoder library '" + folder.file("no-such-module.so") + "': ",
                                      0),
              0u)
        << end.standardError;
    // Told before any keyframe is drawn; no video, no manifest.
    EXPECT_TRUE(folderEntries(folder.path()).empty());
    // A folder of PNG frames needs no encoder.
    const ChildEnd frames = runRenderChild(smallVideo(folder.file("frames/"), folder.file("keys")), setup);
    EXPECT_EQ(frames.exitStatus, 0) << frames.standardError;
}

} // namespace
} // namespace moravel::test
