// moravel-render: the window's pictures from the command line.

#include "cli/argument_parser.h"
#include "cli/exit_status.h"
#include "cli/join_command.h"
#include "cli/render_command.h"
#include "cli/usage.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    using namespace moravel::cli;
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const ParsedCommandLine command = parseArguments(arguments);
    switch (command.action) {
    case ParsedCommandLine::Action::ShowHelp:
        std::fwrite(usageText().data(), 1, usageText().size(), stdout);
        return kExitSuccess;
    case ParsedCommandLine::Action::ShowVersion:
        std::printf("%.*s\n", int(kVersionLine.size()), kVersionLine.data());
        return kExitSuccess;
    case ParsedCommandLine::Action::Reject:
        std::fprintf(stderr, "%.*s: %s\n%.*s\n", int(kProgramName.size()), kProgramName.data(),
                     command.error.c_str(), int(kHelpHint.size()), kHelpHint.data());
        return kExitUsage;
    case ParsedCommandLine::Action::Join:
        return runJoin(command.join);
    case ParsedCommandLine::Action::Render:
        break;
    }
    const RenderPlan plan = planRender(command.options);
    return command.options.checkOnly ? checkRender(plan) : runRender(plan);
}
