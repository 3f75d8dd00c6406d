// moravel-serve: exact tiles of Moravel's fractals over HTTP, and the page
// that explores them in a browser.

#include "serve/http_server.h"
#include "serve/page_files.h"
#include "serve/serve_options.h"
#include "serve/tile_service.h"
#include "system/processors.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace moravel::serve;

// Returns the exit code as well as printing, so a caller can write "return fail(...)" in one step.
// The name is printed by its length, so it need not end in a null.
int fail(const std::string &message)
{
    std::fprintf(stderr, "%.*s: %s\n", int(kProgramName.size()), kProgramName.data(), message.c_str());
    return kExitFailure;
}

// The cast cuts towards zero, so the half added first rounds to the nearest millisecond: 0.0004 s
// becomes 0 and 0.0006 s becomes 1.
std::chrono::milliseconds milliseconds(double seconds)
{
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
}

int serve(const ServeOptions &options)
{
    // A client that goes mid-answer must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // The server is given a reference to what pages.files points to, so pages has to stay in this
    // scope until the server's block has ended.
    PageFilesLoad pages = loadPageFiles();
    if (!pages.files)
        return fail(pages.error + " (the explorer page's files; see --help)");

    const int threads = options.threads.value_or(moravel::rowThreadsFromEnvironment());
    ServerSettings settings;
    settings.host = options.host;
    settings.port = options.port;
    // Connections on every processor the process may use, whatever the
    // render threads: answers from the cache need the processors, not the
    // tiles' threads.
    settings.ioThreads = moravel::processors::available();
    settings.maxConnections = options.maxConnections;
    settings.readTimeout = milliseconds(options.readTimeout);
    settings.idleTimeout = milliseconds(options.idleTimeout);
    settings.queueWait = milliseconds(options.queueWait);
    settings.quiet = options.quiet;
    settings.limits.maxIterations = options.maxIterations;
    settings.version = MORAVEL_VERSION;

    Metrics metrics;
    TileServiceOptions tileOptions;
    tileOptions.threads = threads;
    // The shift turns megabytes into bytes, 256 into 268435456; the cast comes first so that the
    // shift is done in size_t.
    tileOptions.cacheBytes = static_cast<std::size_t>(options.cacheMegabytes) << 20;
    tileOptions.orbitCacheBytes = static_cast<std::size_t>(options.orbitCacheMegabytes) << 20;
    // Without a limit of its own the queue grows with the threads: 8 threads give 64 * 8 = 512
    // tiles.
    tileOptions.queueLimit = options.maxQueue ? std::size_t(*options.maxQueue) : std::size_t(64) * std::size_t(threads);
    tileOptions.waitLimit = settings.queueWait;
    tileOptions.oldestFirstAfter = milliseconds(options.oldestFirstAfter);
    // Declared after metrics and before the server's block, so the server is destroyed first, then
    // the tile service, then the metrics.
    TileService tiles(tileOptions, metrics);
    {
        HttpServer server(settings, tiles, metrics, *pages.files);
        try {
            // The port has to be bound before the line below is printed: with port 0 the system
            // picks one, and server.port() reports it.
            server.listen();
        } catch (const std::exception &error) {
            return fail(error.what());
        }
        // Said even with --quiet: scripts started with port 0 read the port here.
        std::fprintf(stderr, "%.*s: serving http://%s%s%s:%u/ with %d threads\n", int(kProgramName.size()),
                         kProgramName.data(), options.host.find(':') != std::string::npos ? "[" : "",
                         options.host.c_str(), options.host.find(':') != std::string::npos ? "]" : "",
                         unsigned(server.port()), threads);
        std::fflush(stderr);
        server.run();
        // No answer may reach the server's connections once they are gone.
        tiles.stop();
        // Still inside the block, so the server is destroyed only after join() has returned.
        tiles.join();
    }
    return kExitSuccess;
}

} // namespace

int main(int argc, char **argv)
{
    // The views point into argv, which lasts as long as the program, so no argument is copied.
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const ParsedServeCommandLine command = parseServeArguments(arguments);
    switch (command.action) {
    case ParsedServeCommandLine::Action::ShowHelp:
        std::fwrite(serveUsageText().data(), 1, serveUsageText().size(), stdout);
        return kExitSuccess;
    case ParsedServeCommandLine::Action::ShowVersion:
        std::printf("moravel-serve %s\n", MORAVEL_VERSION);
        return kExitSuccess;
    // A rejected command line ends with kExitUsage, while a run that fails ends with kExitFailure
    // through fail().
    case ParsedServeCommandLine::Action::Reject:
        std::fprintf(stderr, "%.*s: %s\n%.*s\n", int(kProgramName.size()), kProgramName.data(), command.error.c_str(),
                     int(kHelpHint.size()), kHelpHint.data());
        return kExitUsage;
    case ParsedServeCommandLine::Action::Serve:
        break;
    }
    try {
        // std::bad_alloc derives from std::exception, so its handler has to stand first; the other
        // way round it would never be reached.
        return serve(command.options);
    } catch (const std::bad_alloc &) {
        return fail("Out of system resources");
    } catch (const std::exception &error) {
        return fail(error.what());
    }
}
