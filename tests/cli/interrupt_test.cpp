// Ctrl-C or SIGTERM in the middle of a long render: a prompt exit with
// 128 plus the signal, and no file, not even a temporary one.

#include "tests/cli/render_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace moravel::test {
namespace {

TEST(Interrupt, ASignalDuringALargeRenderStopsItPromptlyAndLeavesNoFile)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("poster.png"));
        QProcess process;
        process.start(QStringLiteral(MORAVEL_RENDER_BINARY),
                      {"--kind", "mandelbrot2", "--view", "-2", "1", "-1.5", "1.5", "--size", "8000x8000",
                       "--iterations", "5000", "--paint", "1", "1", "10", "-o", target});
        ASSERT_TRUE(process.waitForStarted());

        // Well into the render, whose handlers are in place within milliseconds.
        QThread::msleep(500);
        ASSERT_EQ(process.state(), QProcess::Running);

        QElapsedTimer stopping;
        stopping.start();
        ASSERT_EQ(::kill(pid_t(process.processId()), signal), 0);
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_LT(stopping.elapsed(), 5000);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 128 + signal);
        EXPECT_EQ(process.readAllStandardError(), "moravel-render: interrupted, no file written\n");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
    }
}

} // namespace
} // namespace moravel::test
