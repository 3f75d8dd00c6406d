#include "formats/image_library.h"

#include "files/program_files.h"
#include "view/single_quoted.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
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

// The module loaded and asked for its library; never unloaded, as libvips
// cannot be.
ImageLibrary *loadModule(const std::string &path, std::string &problem)
{
    const std::string name = singleQuotedName(path);
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const std::string reason = loaderReason(path);
        // Out of address space for the libraries it brings: a lack of memory, not a broken module.
        if (reason.find("failed to map segment") != std::string::npos
            || reason.find("Cannot allocate memory") != std::string::npos)
            throw std::bad_alloc();
        problem = "cannot load the image library " + name + ": " + shownName(reason);
        return nullptr;
    }
    const auto entry = reinterpret_cast<ImageLibraryEntry>(dlsym(module, kImageLibraryEntry));
    if (!entry) {
        problem = "the image library " + name + " is not a Moravel module (it has no " + kImageLibraryEntry + ")";
        return nullptr;
    }
    ImageLibrary *library = entry(kImageLibraryVersion);
    if (!library)
        problem = "the image library " + name + " belongs to another version of Moravel";
    return library;
}

} // namespace

std::string imageModulePath(const char *variable, const std::string &program)
{
    if (variable && *variable)
        return variable;
    return besideProgramFolder(program, kImageModuleFile);
}

ImageLibrary &imageLibrary()
{
    static std::once_flag once;
    static ImageLibrary *library = nullptr;
    static std::string problem;
    std::call_once(once, [] {
        library = loadModule(imageModulePath(std::getenv(kImageModuleVariable), programPath()), problem);
    });
    if (!library)
        throw ImageLibraryError(problem);
    return *library;
}

} // namespace moravel
