#include "resources/resources.h"

#include <QtGlobal>

#include <mutex>

// The resources live in a static library, so nothing would pull their
// registration into the program unless it is called by name.
static void registerMoravelResources() { Q_INIT_RESOURCE(moravel); }

namespace moravel {

void initResources()
{
    static std::once_flag once;
    std::call_once(once, registerMoravelResources);
}

} // namespace moravel
