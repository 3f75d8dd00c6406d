/*
 * Reads the program's own path from /proc and joins relative names to the folder above its own.
 */
#include "files/program_files.h"

#include <filesystem>

namespace moravel {

namespace fs = std::filesystem;

std::string programPath()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

std::string besideProgramFolder(const std::string &program, const std::string &relative)
{
    // /p/bin/x with lib/y gives /p/lib/y.
    return (fs::path(program).parent_path().parent_path() / relative).string();
}

} // namespace moravel
