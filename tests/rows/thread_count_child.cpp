// A program for the thread count's test: it starts a row pool with the
// default count, as moravel-render and the window do, and prints that count
// and how many threads the pool added to the process (/proc/self/task).

#include "rows/row_pool.h"

#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

int tasks()
{
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

} // namespace

int main()
{
    // A sanitizer's runtime starts a thread of its own with the first one
    // the program starts: that happens here, before the count.
    std::thread([] {}).join();
    const int before = tasks();
    const int threads = moravel::rowThreadsFromEnvironment();
    moravel::RowPool pool(threads);
    std::printf("%d %d\n", threads, tasks() - before);
    return 0;
}
