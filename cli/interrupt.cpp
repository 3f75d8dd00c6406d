#include "cli/interrupt.h"

#include "cli/usage.h"
#include "files/descriptor_io.h"
#include "files/folder_entries.h"
#include "files/temporary_names.h"
#include "view/single_quoted.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace moravel::cli {

namespace {

// The run's state in one word, so that a signal and the commit's last step
// cannot both win: the signal's number in the low byte, the phase above it.
enum Phase : unsigned { Running = 0, Committing = 1, Committed = 2 };
constexpr unsigned kSignalBits = 0xFF;
std::atomic<unsigned> g_state{0};
std::atomic<bool> g_stopRequest{false};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

unsigned phaseOf(unsigned state) { return state >> 8; }
unsigned withPhase(unsigned state, unsigned phase) { return (state & kSignalBits) | (phase << 8); }

// Those that careful tools clean up for (GNU sort's), and the two that are
// the user's own: each ends the program by default.
constexpr int kStopSignals[] = {SIGHUP,  SIGINT,    SIGPIPE, SIGQUIT, SIGTERM, SIGALRM, SIGXCPU,
                                SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGUSR1, SIGUSR2};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers report crashes themselves.
constexpr int kCrashSignals[] = {0};
#else
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
#endif

// What each stop signal did before catchInterrupts, and whether it is ours
// now: one ignored at start (nohup, trap '', a script's background job)
// stays ignored.
struct sigaction g_before[NSIG];
bool g_caught[NSIG];

// What the program says when a signal ends it at once; made before any signal can come.
char g_noFileMessage[128];
char g_writtenMessage[4096];

// Threads held still while the program cleans up at once: each takes the
// freeze signal and waits in its handler until the end.
int g_freezeSignal = 0;
std::atomic<int> g_frozen{0};

void holdStill(int)
{
    g_frozen.fetch_add(1);
    sigset_t all;
    sigfillset(&all);
    for (;;)
        sigsuspend(&all);
}

void sleepMilliseconds(long milliseconds)
{
    timespec pause{0, milliseconds * 1000000L};
    nanosleep(&pause, nullptr);
}

// Sends every other thread of the process the freeze signal and waits a
// moment for them to take it; system calls only.
void holdOtherThreadsStill()
{
    if (g_freezeSignal == 0)
        return;
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    const pid_t process = getpid();
    const int tasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0)
        return;
    int sent = 0;
    FolderEntries threads(tasks);
    while (const char *name = threads.next()) {
        pid_t thread = 0;
        for (const char *c = name; *c >= '0' && *c <= '9'; ++c)
            thread = thread * 10 + (*c - '0');
        if (thread > 0 && thread != self && syscall(SYS_tgkill, process, thread, g_freezeSignal) == 0)
            ++sent;
    }
    close(tasks);
    // A thread inside a long system call takes it when the call returns; a
    // thread that blocks the signal never does, and is not waited for long.
    for (int waited = 0; waited < 200 && g_frozen.load() < sent; ++waited)
        sleepMilliseconds(1);
}

void writeMessage(const char *text)
{
    const std::size_t length = std::strlen(text);
    if (length > 0 && write(STDERR_FILENO, text, length) < 0) {
        // Nothing more to do about it at the end.
    }
}

// Restores the default action and delivers the signal to this thread, now
// unblocked: the program ends by it.
void endNowBy(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

// Cleans up what the run made, says how it ended and ends by the signal.
void endAtOnce(int signal, const char *message)
{
    holdOtherThreadsStill();
    removeTemporaryNames();
    writeMessage(message);
    endNowBy(signal);
}

// A write beyond the file size limit sends SIGXFSZ to the writer itself:
// then the write fails ("File too large") and the run reports it as one.
bool isOwnFileSizeLimit(int signal, const siginfo_t *info)
{
    return signal == SIGXFSZ && info && info->si_code == SI_USER && info->si_pid == getpid();
}

void noteSignal(int signal, siginfo_t *info, void *)
{
    if (isOwnFileSizeLimit(signal, info))
        return;
    unsigned state = g_state.load();
    while ((state & kSignalBits) == 0) {
        if (g_state.compare_exchange_weak(state, state | unsigned(signal))) {
            g_stopRequest.store(true, std::memory_order_relaxed);
            return;
        }
    }
    // A second one. A swap in progress ends within moments, and the run right after it.
    if (phaseOf(state) == Committing)
        return;
    endAtOnce(signal, phaseOf(state) == Committed ? g_writtenMessage : g_noFileMessage);
}

void noteCrash(int signal) { endAtOnce(signal, ""); }

void install(int signal, void (*handler)(int), bool holdAll)
{
    struct sigaction action {};
    action.sa_handler = handler;
    if (holdAll)
        sigfillset(&action.sa_mask);
    else
        sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call that waits returns, and its caller looks at the stop request.
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
}

void installStop(int signal)
{
    struct sigaction action {};
    action.sa_sigaction = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;  // no SA_RESTART, as above
    sigaction(signal, &action, nullptr);
}

void writeInto(char *buffer, std::size_t size, const std::string &text)
{
    buffer[text.copy(buffer, size - 1)] = 0;
}

} // namespace

void catchInterrupts()
{
    writeInto(g_noFileMessage, sizeof g_noFileMessage,
              std::string(kProgramName) + ": interrupted, no file written\n");
    g_freezeSignal = SIGRTMIN + 4;
    install(g_freezeSignal, holdStill, true);
    for (const int signal : kStopSignals) {
        if (g_caught[signal])
            continue;  // caught already: what it had before is kept
        sigaction(signal, nullptr, &g_before[signal]);
        g_caught[signal] = g_before[signal].sa_handler != SIG_IGN;
        if (g_caught[signal])
            installStop(signal);
    }
    for (const int signal : kCrashSignals)
        if (signal != 0)
            install(signal, noteCrash, true);
    // Waits on FIFOs and devices look at the request between short polls.
    watchStopRequest(&g_stopRequest);
}

void stopCatching()
{
    for (const int signal : kStopSignals)
        if (g_caught[signal]) {
            g_caught[signal] = false;
            sigaction(signal, &g_before[signal], nullptr);
        }
}

int interruptSignal() { return int(g_state.load() & kSignalBits); }

const std::atomic<bool> &stopRequest() { return g_stopRequest; }

void enterCommit(const std::string &file)
{
    writeInto(g_writtenMessage, sizeof g_writtenMessage,
              std::string(kProgramName) + ": interrupted after " + shownName(file) + " was written\n");
    unsigned state = g_state.load();
    while (!g_state.compare_exchange_weak(state, withPhase(state, Committing))) {
    }
}

void leaveCommit()
{
    unsigned state = g_state.load();
    while (phaseOf(state) == Committing && !g_state.compare_exchange_weak(state, withPhase(state, Running))) {
    }
}

bool keepCommit()
{
    unsigned expected = withPhase(0, Committing);
    return g_state.compare_exchange_strong(expected, withPhase(0, Committed));
}

bool committed() { return phaseOf(g_state.load()) == Committed; }

const char *interruptionMessage() { return committed() ? g_writtenMessage : g_noFileMessage; }

void removeWhatIsLeftForTheEnd()
{
    if (!temporaryNamesLeft())
        return;
    holdOtherThreadsStill();
    removeTemporaryNames();
}

void endBySignal()
{
    const int signal = interruptSignal();
    if (signal == 0)
        return;
    removeWhatIsLeftForTheEnd();
    endNowBy(signal);
}

int finishProgram(int status)
{
    if (!temporaryNamesLeft())
        return status;
    std::fflush(stdout);
    std::fflush(stderr);
    removeWhatIsLeftForTheEnd();
    // The held threads never go on, and nothing that could wait for them may run.
    _exit(status);
}

} // namespace moravel::cli
