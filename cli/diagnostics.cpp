/*
 * Puts the program's messages on standard error and its text on standard output, and turns the
 * result into an exit status. Failures and leftovers are built as one string and passed to
 * toStandardError, which flushes at once. Standard output is written through its descriptor
 * instead of stdio, so that a failed write is caught and reported with its reason.
 */
#include "cli/diagnostics.h"

#include "cli/interrupt.h"
#include "cli/exit_status.h"
#include "cli/usage.h"
#include "files/descriptor_io.h"
#include "files/file_errors.h"
#include "files/standard_descriptors.h"

#include <cstdio>
#include <new>
#include <system_error>
#include <unistd.h>

namespace moravel::cli {

void toStandardError(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

int reportFailure(std::string_view context, const std::string &message)
{
    toStandardError(std::string(kProgramName) + ": " + std::string(context) + message + "\n");
    return kExitFailure;
}

void reportLeftovers(std::string_view context, const std::vector<std::string> &paths)
{
    if (paths.empty())
        return;
    // A few names; a pile of them is counted, so that it stays one line.
    constexpr std::size_t kNamed = 3;
    std::string line = "removed what runs that did not end left: ";
    for (std::size_t i = 0; i < paths.size() && i < kNamed; ++i)
        line += (i == 0 ? "" : ", ") + shownName(paths[i]);
    // Five paths give three names and "and 2 more".
    if (paths.size() > kNamed)
        line += " and " + std::to_string(paths.size() - kNamed) + " more";
    toStandardError(std::string(kProgramName) + ": " + std::string(context) + line + "\n");
}

int writeToStandardOutput(std::string_view text, std::string_view what)
{
    // Whatever stdio holds for it goes first, so that the text follows it.
    std::fflush(stdout);
    try {
        writeAll(STDOUT_FILENO, text.data(), text.size());
        return kExitSuccess;
    } catch (const FileWriteError &error) {
        // A descriptor closed at the start gets its own wording in place of the failed write's
        // error text.
        const std::string reason = closedAtStart(STDOUT_FILENO) ? closedStandardMessage(STDOUT_FILENO) : error.what();
        return reportFailure("", "Cannot write " + std::string(what) + " to standard output: " + reason);
    }
}

std::string messageOf(const std::exception &error)
{
    if (dynamic_cast<const std::bad_alloc *>(&error))
        return "Out of system resources";
    // std::thread reports a thread it could not start as resource_unavailable_try_again.
    if (const auto *system = dynamic_cast<const std::system_error *>(&error)) {
        if (system->code() == std::errc::resource_unavailable_try_again
            || system->code() == std::errc::not_enough_memory)
            return "Out of system resources";
    }
    return error.what();
}

int endInterrupted()
{
    // Said first, because endBySignal does not return when the signal ends the process.
    toStandardError(interruptionMessage());
    endBySignal();
    // Reached only if the process outlives the signal: SIGINT, number 2, gives 130.
    return kExitSignalBase + interruptSignal();
}

} // namespace moravel::cli
