// moravel-serve's routing of a request target, the tile path reader under
// it: any bytes give a route, never a crash, and what it says holds: a
// refusal is one line with a status of the table, a tile lies in its level.
#include "serve/request_route.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Random bytes seldom look like a tile: half the inputs are spliced into one.
std::string targetFrom(const std::uint8_t *data, std::size_t size)
{
    const std::string raw(reinterpret_cast<const char *>(data), size);
    if (size == 0 || data[0] % 2 == 0)
        return raw;
    static const char *const shapes[] = {
        "/v1/%/100/0,0/grey/3/1/2.png", "/v1/julia/%/0.1,0.2/grey/0/0/0.png", "/v1/mandelbrot2/50/%/grey/1/1/1.png",
        "/v1/mandelbrot3/50/0,0/%/2/3/1.png", "/v1/julia/10/0,0/1,2,3/%/0/0.png", "/v1/julia/10/0,0/grey/46/%.png",
        "/explore/%", "/%",
    };
    std::string shape = shapes[data[0] / 2 % (sizeof shapes / sizeof *shapes)];
    return shape.replace(shape.find('%'), 1, raw.substr(1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace moravel::serve;
    static const PageFiles pages = [] {
        PageFiles files;
        files.add("/", pageFile("text/html", "page"));
        files.add("/explore/explore.js", pageFile("text/javascript", "js"));
        return files;
    }();
    const TileLimits limits{100000};
    const std::string target = targetFrom(data, size);
    const Route route = routeRequest(size > 1 && data[1] == 'P' ? "POST" : "GET", target, pages, limits);
    switch (route.kind) {
    case Route::Kind::Refused:
        if (route.message.empty() || route.message.find('\n') != std::string::npos
            || (route.status != 400 && route.status != 404 && route.status != 405 && route.status != 414))
            std::abort();
        break;
    case Route::Kind::Tile:
        if (route.tile.deep) {
            // A deep tile's X and Y are its long texts; its level goes deeper.
            // A Tile is its one path: any other spelling is Moved.
            const std::string path = target.substr(0, target.find('?'));
            if (route.tile.level < 0 || route.tile.level > kDeepestDeepLevel
                || route.tile.iterations > limits.maxIterations || "/v1/" + route.tileKey + ".png" != path)
                std::abort();
            break;
        }
        if (route.tile.level < 0 || route.tile.level > deepestTileLevel() || route.tile.x < 0 || route.tile.y < 0
            || route.tile.x >= (std::int64_t(1) << route.tile.level) || route.tile.y >= (std::int64_t(1) << route.tile.level)
            || route.tile.iterations > limits.maxIterations || route.tileKey.empty())
            std::abort();
        break;
    case Route::Kind::Moved: {
        // The one path is the tile's, and no further redirect.
        const Route again = routeRequest("GET", route.location, pages, limits);
        if (again.kind != Route::Kind::Tile || "/v1/" + again.tileKey + ".png" != route.location)
            std::abort();
        break;
    }
    case Route::Kind::Page:
        if (!route.page)
            std::abort();
        break;
    default:
        break;
    }
    return 0;
}
