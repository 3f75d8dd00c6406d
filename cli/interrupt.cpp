#include "cli/interrupt.h"

#include <atomic>
#include <csignal>

namespace moravel::cli {

namespace {

// A lock-free atomic is as safe to store from a signal handler as a volatile
// sig_atomic_t, and stays well defined should another thread ever read it.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void noteSignal(int signal) { g_signal.store(signal, std::memory_order_relaxed); }

} // namespace

void catchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: the request is noticed between rows, not by a failing write.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal() { return g_signal.load(std::memory_order_relaxed); }

} // namespace moravel::cli
