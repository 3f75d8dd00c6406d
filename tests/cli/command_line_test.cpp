// The real binary: what a bad command line, an arithmetic error or an
// unwritable file do to the exit status, standard error and the file system.

#include "tests/cli/render_process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <utility>

#include <gtest/gtest.h>

namespace moravel::test {
namespace {

class CommandLine : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

    QTemporaryDir dir;
};

TEST_F(CommandLine, BadArgumentsExitTwoWithOneLineAndAHintAndWriteNothing)
{
    const struct {
        QStringList arguments;
        const char *message;
    } cases[] = {
        {{"--frobnicate", "-o", "@.bmp"}, "unknown option '--frobnicate'"},
        {{"stray", "-o", "@.bmp"}, "unexpected argument 'stray'"},
        {{"--kind", "mandelbrot4", "-o", "@.bmp"}, "unknown kind 'mandelbrot4'"},
        {{"-o", "@.bmp", "--view", "-1", "1"}, "option '--view' needs 4 arguments"},
        {{"--c", "0.1", "0,2", "-o", "@.bmp"}, "invalid number '0,2' for --c"},
        {{"--iterations", "1e3", "-o", "@.bmp"}, "invalid iteration count '1e3'"},
        {{"--size", "1000001x1", "-o", "@.png"}, "invalid size '1000001x1'"},
        {{"--size", "37838x37838", "-o", "@.bmp"}, "size 37838x37838 too large for '@.bmp'"},
        {{"--format", "gif", "-o", "@.bmp"}, "unknown picture format 'gif' for --format"},
        {{"--threads", "0", "-o", "@.bmp"}, "invalid thread count '0'"},
        {{"--paint", "1", "1", "-o", "@.bmp"}, "invalid number '-o' for --paint"},
        {{"-o", "@.jpg"}, "unknown picture format for '@.jpg'"},
        {{"--quiet"}, "no output file given (-o FILE)"},
        {{}, "no output file given (-o FILE)"},
    };
    for (const auto &c : cases) {
        QStringList arguments = c.arguments;
        arguments.replaceInStrings(QStringLiteral("@"), dir.filePath(QStringLiteral("out")));
        const RenderRun run = runRender(arguments);
        const QString message = QString::fromLatin1(c.message).replace('@', dir.filePath(QStringLiteral("out")));
        SCOPED_TRACE(message.toStdString());
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, 2);
        const QList<QByteArray> lines = run.standardError.split('\n');
        ASSERT_EQ(lines.size(), 3) << run.standardError.toStdString(); // two lines, each ending in "\n"
        EXPECT_TRUE(lines[0].startsWith("moravel-render: " + message.toUtf8())) << lines[0].toStdString();
        EXPECT_EQ(lines[1], "Try 'moravel-render --help'.");
        EXPECT_TRUE(run.standardOutput.isEmpty());
        EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
    }
}

TEST_F(CommandLine, HelpAndVersionGoToStandardOutput)
{
    const RenderRun help = runRender({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.standardOutput.startsWith("Usage: moravel-render [OPTION]... -o FILE\n"));
    for (const char *option : {"--kind", "--view", "--c", "--iterations", "--size", "--paint", "--threads", "--quiet",
                               "-o FILE", "--version", "--from FILE", "--part K/N", "moravel-render join"})
        EXPECT_TRUE(help.standardOutput.contains(option)) << option;
    EXPECT_TRUE(help.standardError.isEmpty());

    const RenderRun version = runRender({"--version", "-o", path("x.bmp")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.standardOutput, "moravel-render 2.0\n");
    EXPECT_TRUE(version.standardError.isEmpty());
    EXPECT_TRUE(entries().isEmpty());
}

// Each of the three arithmetic errors that a command line can reach; none
// leaves a file, and a file already there keeps its contents.
TEST_F(CommandLine, AnArithmeticErrorExitsOneAndLeavesTheFileAlone)
{
    const struct {
        QStringList arguments;
        const char *message;
    } cases[] = {
        {{"--iterations", "0"}, "Invalid floating point operation"},
        // -inf + inf after the first pixel of the row.
        {{"--view", "-inf", "inf", "-1", "1", "--size", "4x4"}, "Invalid floating point operation"},
        // The step of a one-pixel row does not fit a 64-bit real.
        {{"--view", "-1.7e308", "1.7e308", "0", "0", "--size", "1x1"}, "Floating point overflow"},
        // 1e17 times a grey level of 93 or more leaves the 64-bit range.
        {{"--paint", "1", "1e17", "1", "--size", "20x20"}, "Invalid floating point operation"},
        {{"--paint", "nan", "1", "1", "--size", "2x2"}, "Invalid floating point operation"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        for (const char *name : {"fresh.bmp", "kept.png"}) {
            const QString target = path(name);
            const bool existing = QByteArray(name) == "kept.png";
            if (existing) {
                QFile file(target);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("earlier picture");
            }
            const RenderRun run = runRender(QStringList(c.arguments) << "-o" << target);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.standardError, "moravel-render: " + QByteArray(c.message) + "\n");
            EXPECT_EQ(existing ? QStringList{"kept.png"} : QStringList{}, entries());
            if (existing) {
                EXPECT_EQ(fileBytes(target), "earlier picture");
            }
            QFile::remove(target);
        }
    }
}

TEST_F(CommandLine, AFileThatCannotBeCreatedExitsOne)
{
    QFile plain(path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The message names the system's reason.
    for (const auto &[target, reason] : {std::pair{path("missing/out.bmp"), "No such file or directory"},
                                         {path("plain/out.png"), "Not a directory"}}) {
        const RenderRun run = runRender({"--size", "8x8", "-o", target});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.standardError, "moravel-render: Cannot create " + target.toUtf8() + ": " + reason + "\n");
        EXPECT_EQ(entries(), QStringList{"plain"});
    }
}

// Not in the sanitizer builds: their shadow memory needs more address space
// than the cap leaves. (A skipped test would fail the CI run.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(CommandLine, APictureTooLargeForTheMemoryExitsOne)
{
    // Rows of a million pixels, compressed on four threads with two strips
    // of rows each in flight, do not fit into 200 MB of address space beside
    // the program's libraries (the rows stream, so only the width counts).
    const RenderRun run = runRenderWithMemoryLimit(
        {"--size", "1000000x64", "--paint", "1", "2", "3", "--threads", "4", "-o", path("huge.png")}, 200u << 20);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError, "moravel-render: Out of system resources\n");
    EXPECT_TRUE(entries().isEmpty());
}
#endif

TEST_F(CommandLine, NeedsNeitherADisplayNorQtWidgets)
{
    // runRender starts it without DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM.
    const RenderRun run = runRender({"--size", "16x16", "--paint", "1", "1", "10", "-o", path("p.png")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.standardError.isEmpty()) << run.standardError.toStdString();
    EXPECT_FALSE(fileBytes(QStringLiteral(MORAVEL_RENDER_BINARY)).contains("libQt6Widgets"));
}

TEST_F(CommandLine, ProgressBarOnlyOnATerminalAndNotWhenQuiet)
{
    // Long enough for a few redraws, a fraction of a second.
    const QStringList arguments{"--kind", "mandelbrot2", "--view", "-2", "1", "-1.5", "1.5", "--iterations", "400",
                                "--size", "200x400", "-o", path("t.bmp")};
    const RenderRun shown = runRenderOnTerminal(arguments);
    ASSERT_TRUE(shown.finished);
    EXPECT_EQ(shown.exitCode, 0);
    const QByteArray &text = shown.standardError;
    EXPECT_TRUE(text.startsWith("\r[....................]  0/400 rows  0%  -- px/s  0:00 elapsed  -:-- left"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\r[####################]  400/400 rows  100%  ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(" left\r\n")) << text.toStdString(); // the terminal turns "\n" into "\r\n"
    EXPECT_FALSE(text.contains("moravel-render:"));

    const RenderRun quiet = runRenderOnTerminal(QStringList(arguments) << "--quiet");
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_TRUE(quiet.standardError.isEmpty()) << quiet.standardError.toStdString();

    const RenderRun piped = runRender(arguments);
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_TRUE(piped.standardError.isEmpty()) << piped.standardError.toStdString();
}

} // namespace
} // namespace moravel::test
