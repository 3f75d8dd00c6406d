/*
 * Starts the program at MORAVEL_RENDER_BINARY as a child process and gathers its output and the
 * way it ended into a RenderRun. The two pipe variants share runProcess and differ only in how the
 * QProcess is prepared. The terminal variant forks by itself, reads the pseudo-terminal until it
 * closes or the time is up, then reaps the child. Two small readers load the files a run leaves.
 */
#include "tests/cli/render_process.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace moravel::test {

namespace {

// The environment without any way to reach a display.
QProcessEnvironment headlessEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, so a platform chosen for the tests themselves does not reach the
    // child.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

RenderRun runProcess(QProcess &process, const QStringList &arguments, std::chrono::milliseconds limit)
{
    process.setProcessEnvironment(headlessEnvironment());
    process.start(QStringLiteral(MORAVEL_RENDER_BINARY), arguments);
    RenderRun run;
    // A binary that cannot start gives the defaults: finished false, exitCode -1.
    if (!process.waitForStarted())
        return run;
    run.finished = process.waitForFinished(int(limit.count()));
    // The second wait reaps the killed child before its status is read. Such a run also counts as
    // crashed, so finished is what tells a timeout from a crash.
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    return run;
}

} // namespace

RenderRun runRender(const QStringList &arguments, std::chrono::milliseconds limit)
{
    QProcess process;
    return runProcess(process, arguments, limit);
}

RenderRun runRenderWithMemoryLimit(const QStringList &arguments, std::size_t addressSpaceBytes)
{
    QProcess process;
    // Runs in the child between fork and exec, so the cap never touches the test's own process.
    process.setChildProcessModifier([addressSpaceBytes] {
        const rlimit cap{addressSpaceBytes, addressSpaceBytes};
        setrlimit(RLIMIT_AS, &cap);
    });
    return runProcess(process, arguments, std::chrono::minutes(1));
}

RenderRun runRenderOnTerminal(const QStringList &arguments, std::chrono::milliseconds limit)
{
    RenderRun run;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return run;

    // Everything the child needs is made before the fork.
    std::vector<std::string> argumentTexts{MORAVEL_RENDER_BINARY};
    for (const QString &argument : arguments)
        argumentTexts.push_back(argument.toStdString());
    // The pointers are taken only once argumentTexts is complete: a later push_back could move the
    // strings.
    std::vector<char *> argv;
    for (std::string &text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts;
    for (const QString &entry : headlessEnvironment().toStringList())
        environmentTexts.push_back(entry.toStdString());
    std::vector<char *> envp;
    for (std::string &text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        // Standard output is discarded, so standardOutput stays empty for these runs.
        dup2(devNull, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(master);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held this end open, read would not report the child's end and the loop
    // would last until the deadline.
    close(slave);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready{master, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check.
        if (poll(&ready, 1, int(left.count())) <= 0)
            continue;
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0)
            break; // EIO: the child has closed the terminal's last end
        run.standardError.append(buffer, got);
    }
    close(master);

    int status = 0;
    run.finished = std::chrono::steady_clock::now() < deadline;
    if (!run.finished)
        kill(child, SIGKILL);
    waitpid(child, &status, 0);
    run.crashed = WIFSIGNALED(status);
    // 127 means that execve failed, -1 that a signal ended the child.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

QImage readPicture(const QString &fileName)
{
    const QImage image(fileName);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

QByteArray fileBytes(const QString &fileName)
{
    QFile file(fileName);
    // An unreadable file and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace moravel::test
