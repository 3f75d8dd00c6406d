#pragma once

// The signals that end a run, as careful tools (GNU sort) take them: SIGHUP
// (a closed terminal or ssh session), SIGINT (Ctrl-C), SIGPIPE (a reader
// that went away), SIGQUIT, SIGTERM, SIGALRM, SIGXCPU (ulimit -t), SIGXFSZ,
// SIGVTALRM, SIGPROF, SIGPOLL, and SIGUSR1 and SIGUSR2 stop it; one that
// was ignored when the program started (nohup, trap '', a script's
// background job) stays ignored. The handler raises the stop request that
// the rows in progress read every few thousand steps, so the workers stop
// within milliseconds; system calls are not restarted, and the waits on a
// FIFO without a reader or a reader that stopped reading are short polls
// that look at the stop request (files/descriptor_io.h), so they end too,
// even when the signal came just before they began. The run then cleans up
// (no file left) and ends by the signal itself, so that the shell, or a
// loop of renders, sees it.
//
// A second signal ends the program at once, but not before it has removed
// what the run has made (files/temporary_names.h): the other threads are
// held still first, so that none makes a file meanwhile. A crash (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) cleans up the same way
// before the program ends by it. The SIGXFSZ that a write beyond the file
// size limit sends the program itself is no request to stop: the write
// fails with "File too large" and is reported as a failed write.
//
// The commit is the one moment where the answer changes: a signal before
// its last step (keepCommit) means no file and the old one as it was; one
// after it means the new picture is in place, which the program says as it
// ends by the signal.

#include <atomic>
#include <string>

namespace moravel::cli {

// Catches the signals above from now on, those not ignored at start (and
// restores what the program had when it ends: see stopCatching).
void catchInterrupts();

// The actions of before again: a signal after the run is over ends the
// program by itself (or stays ignored).
void stopCatching();

// The number of the signal that asked to stop, or 0 while none has.
int interruptSignal();

// Raised by the first signal; for the render driver's stopRequest.
const std::atomic<bool> &stopRequest();

// Around a commit of the picture file: from enterCommit a second signal
// waits for the commit (it takes moments) instead of ending the program
// in the middle of a swap; file names the picture in what is said after it
// (escaped as every name in a message).
void enterCommit(const std::string &file);
void leaveCommit();

// The commit's last step (files/replacing.h's KeepDecision): true, once,
// when no signal has come; from then on the picture counts as written.
bool keepCommit();

// Whether keepCommit said yes.
bool committed();

// What to say when a signal ends the run: no file written, or the picture
// written when the signal came after the commit's last step.
const char *interruptionMessage();

// Ends the program by the signal that asked to stop: its default action
// restored and the signal raised again. Returns only when none has arrived.
// What was left for the end (a scratch folder that a save the library could
// not finish still writes into) goes first, the other threads held still.
void endBySignal();

// What was left for the end removed now, with the other threads held
// still: then only the end of the program may follow (no thread goes on).
void removeWhatIsLeftForTheEnd();

// The last step of main: status, once what was left for the end has gone
// as above (then the program ends here, with status).
int finishProgram(int status);

} // namespace moravel::cli
