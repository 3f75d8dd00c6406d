#include "vips_bridge/libvips.h"

#include "files/descriptor_io.h"
#include "files/system_room.h"
#include "view/single_quoted.h"

#include <vips/vips.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace moravel {

namespace {

constexpr std::uint64_t kLibvipsStartRoom = std::uint64_t(64) << 20;

void ignoreLibraryMessage(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

} // namespace

bool startLibvips()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        // Starting registers its types and loads its plugins: an
        // allocation that fails on the way ends the program (GLib's
        // rule), so it starts only with room to spare (measured: some
        // 42 MiB with every plugin of Debian's).
        ensureMemoryRoom(kLibvipsStartRoom, 0);
        // Our messages say what went wrong; the library's own lines would
        // only repeat it. Silenced before it starts: starting loads its
        // plugins, which speak up when one cannot be loaded (short of memory).
        for (const char *domain : {"VIPS", "GLib-GObject", "GLib", "GModule"})
            g_log_set_handler(domain,
                              GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE
                                             | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                              ignoreLibraryMessage, nullptr);
        started = VIPS_INIT("moravel") == 0;
        // The operation cache only helps programs that repeat operations on
        // the same images; ours read and write every picture once.
        vips_cache_set_max(0);
    });
    return started;
}

std::string causeOfLibvipsError(const std::string &text)
{
    for (const int error : {ENOSPC, EDQUOT, EFBIG, EIO, EROFS, EACCES, EPERM, ENOENT, ENOMEM})
        if (text.find(std::strerror(error)) != std::string::npos)
            return systemMessage(error);
    std::string first = text.substr(0, text.find('\n'));
    if (const std::size_t colon = first.find(": "); colon != std::string::npos)
        first.erase(0, colon + 2);
    // It may repeat a file's name.
    return first.empty() ? "the image library failed" : shownName(first);
}

std::string takeLibvipsError()
{
    // The copy empties the buffer in the same step, under libvips's own lock.
    char *buffer = vips_error_buffer_copy();
    std::string cause = causeOfLibvipsError(buffer ? buffer : "");
    g_free(buffer);
    return cause;
}

} // namespace moravel
