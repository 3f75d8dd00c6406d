#include "formats/vips_startup.h"

#include "formats/picture_writer.h"

#include <vips/vips.h>

#include <mutex>

namespace moravel {

void startVips()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = VIPS_INIT("moravel") == 0;
        g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
                          [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
        // The operation cache only helps programs that repeat operations on the same images.
        vips_cache_set_max(0);
    });
    if (!started)
        throw PictureWriteError("Cannot start the image library");
}

} // namespace moravel
