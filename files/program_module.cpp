#include "files/program_module.h"

#include "files/program_files.h"
#include "view/single_quoted.h"

#include <dlfcn.h>

#include <cstdlib>
#include <new>

namespace moravel {

namespace {

// What dlopen's failure says, without the file's name it starts with (the
// message names the file once). The name of another file stays: a library
// the module needs that is missing.
std::string loaderReason(const std::string &path)
{
    const char *error = dlerror();
    std::string reason = error ? error : "unknown reason";
    if (reason.starts_with(path + ": "))
        reason.erase(0, path.size() + 2);
    return reason;
}

} // namespace

std::string programModulePath(const ProgramModule &module, const char *variable, const std::string &program)
{
    if (variable && *variable)
        return variable;
    return besideProgramFolder(program, module.file);
}

LoadedModule loadProgramModule(const ProgramModule &module, const std::function<void *(void *entry)> &ask)
{
    const std::string path = programModulePath(module, std::getenv(module.variable), programPath());
    const std::string name = std::string(module.name) + " " + singleQuotedName(path);
    LoadedModule loaded;
    // Never unloaded: libvips, for one, cannot be.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const std::string reason = loaderReason(path);
        // Out of address space for the libraries it brings: a lack of memory, not a broken module.
        if (reason.find("failed to map segment") != std::string::npos
            || reason.find("Cannot allocate memory") != std::string::npos)
            throw std::bad_alloc();
        loaded.problem = "cannot load " + name + ": " + shownName(reason);
        return loaded;
    }
    void *entry = dlsym(handle, module.entry);
    if (!entry) {
        loaded.problem = name + " is not a Moravel module (it has no " + module.entry + ")";
        return loaded;
    }
    loaded.library = ask(entry);
    if (!loaded.library)
        loaded.problem = name + " belongs to another version of Moravel";
    return loaded;
}

} // namespace moravel
