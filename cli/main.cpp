// moravel-render: the window's pictures from the command line.

#include "cli/argument_parser.h"
#include "cli/diagnostics.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/join_command.h"
#include "cli/render_command.h"
#include "cli/usage.h"
#include "files/standard_descriptors.h"
#include "files/system_room.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    using namespace moravel::cli;
    // Before anything is opened: a closed standard descriptor gets a stand-in.
    moravel::guardStandardDescriptors();
    // Before any thread: under an address-space limit, threads take little of it.
    moravel::fitToAddressSpaceLimit();
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    ParsedCommandLine command;
    try {
        command = parseArguments(arguments);  // reads --from's file
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%.*s: Out of system resources\n", int(kProgramName.size()), kProgramName.data());
        return kExitFailure;
    }
    switch (command.action) {
    case ParsedCommandLine::Action::ShowHelp:
        return writeToStandardOutput(usageText(), "the help");
    case ParsedCommandLine::Action::ShowVersion:
        return writeToStandardOutput(std::string(kVersionLine) + "\n", "the version");
    case ParsedCommandLine::Action::Reject:
        std::fprintf(stderr, "%.*s: %s\n%.*s\n", int(kProgramName.size()), kProgramName.data(),
                     command.error.c_str(), int(kHelpHint.size()), kHelpHint.data());
        return kExitUsage;
    case ParsedCommandLine::Action::Join:
        return finishProgram(runJoin(command.join));
    case ParsedCommandLine::Action::Render:
        break;
    }
    const RenderPlan plan = planRender(command.options);
    return command.options.checkOnly ? checkRender(plan) : finishProgram(runRender(plan));
}
