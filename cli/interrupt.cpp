#include "cli/interrupt.h"

#include <csignal>

namespace moravel::cli {

namespace {

// Lock-free atomics are as safe to store from a signal handler as a volatile
// sig_atomic_t, and well defined for the worker threads that read them.
std::atomic<int> g_signal{0};
std::atomic<bool> g_stopRequest{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void defaultActionFor(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void noteSignal(int signal)
{
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, signal, std::memory_order_relaxed)) {
        // The second one: no more cleaning up.
        defaultActionFor(signal);
        raise(signal);
        return;
    }
    g_stopRequest.store(true, std::memory_order_relaxed);
}

} // namespace

void catchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: a write in progress goes on; the work stops at
    // its next look at the request.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal() { return g_signal.load(std::memory_order_relaxed); }

const std::atomic<bool> &stopRequest() { return g_stopRequest; }

void endBySignal()
{
    const int signal = interruptSignal();
    if (signal == 0)
        return;
    defaultActionFor(signal);
    // Delivered before raise returns: a signal from the thread itself, now unblocked and default.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

} // namespace moravel::cli
