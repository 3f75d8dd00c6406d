#pragma once

// Runs the real moravel-render binary the way a script would: no display,
// no Qt platform, standard error a pipe unless a terminal is asked for.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <chrono>

namespace moravel::test {

struct RenderRun {
    bool finished = false;   // false: killed after the time limit
    bool crashed = false;    // ended by a signal instead of exiting
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Starts the binary with arguments and waits for it to end.
RenderRun runRender(const QStringList &arguments, std::chrono::milliseconds limit = std::chrono::minutes(5));

// The same with the child's address space capped, so that large pictures cannot be allocated.
RenderRun runRenderWithMemoryLimit(const QStringList &arguments, std::size_t addressSpaceBytes);

// The same with standard error on a pseudo-terminal (standard output stays a pipe).
RenderRun runRenderOnTerminal(const QStringList &arguments,
                              std::chrono::milliseconds limit = std::chrono::minutes(5));

// The picture in a file, read back by Qt, as Format_RGB32; a null image if unreadable.
QImage readPicture(const QString &fileName);

QByteArray fileBytes(const QString &fileName);

} // namespace moravel::test
