/*
 * Looks for the folder with the viewer's script and button images, first where the environment
 * variable points, then beside the program. The answer is either a folder or a message to show,
 * and the filesystem is only queried.
 */
#include "formats/viewer_assets.h"

#include "files/program_files.h"
#include "view/single_quoted.h"

#include <cstdlib>
#include <filesystem>

namespace moravel {

namespace {

namespace fs = std::filesystem;

bool holdsViewer(const fs::path &folder)
{
    // With an error code passed in, a missing or unreadable path gives false instead of an
    // exception.
    std::error_code error;
    return fs::is_regular_file(folder / "openseadragon.min.js", error) && fs::is_directory(folder / "images", error);
}

} // namespace

ViewerAssets findViewerAssets(const char *variable, const std::string &program)
{
    if (variable && *variable) {
        // A set variable is final: a wrong folder is reported, with no fallback to the installed
        // one.
        if (holdsViewer(variable))
            return {std::string(variable), {}};
        return {std::nullopt, std::string(kViewerFolderVariable) + " is " + singleQuotedName(variable)
                                  + ", which does not hold openseadragon.min.js and images/"};
    }
    const fs::path installed = besideProgramFolder(program, "share/moravel/openseadragon");
    if (!program.empty() && holdsViewer(installed))
        return {installed.string(), {}};
    return {std::nullopt, "cannot find the viewer (openseadragon.min.js) in " + singleQuotedName(installed.string())
                              + "; set " + kViewerFolderVariable + " to the folder that holds it"};
}

ViewerAssets findViewerAssets() { return findViewerAssets(std::getenv(kViewerFolderVariable), programPath()); }

} // namespace moravel
