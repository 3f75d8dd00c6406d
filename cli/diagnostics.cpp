#include "cli/diagnostics.h"

#include "cli/render_command.h"
#include "cli/usage.h"

#include <cstdio>

namespace moravel::cli {

void toStandardError(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

int reportFailure(std::string_view context, const std::string &message)
{
    toStandardError(std::string(kProgramName) + ": " + std::string(context) + message + "\n");
    return kExitFailure;
}

} // namespace moravel::cli
