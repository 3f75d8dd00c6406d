#include "video/encoder_library.h"

#include "formats/picture_writer.h"
#include "formats/program_files.h"
#include "view/single_quoted.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <new>

namespace moravel::video {

namespace {

EncoderLibrary *loadModule(const std::string &path, std::string &problem)
{
    const std::string name = singleQuotedName(path);
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *error = dlerror();
        std::string reason = error ? error : "unknown reason";
        if (reason.starts_with(path + ": "))
            reason.erase(0, path.size() + 2);
        // Out of address space for the libraries it brings: a lack of memory, not a broken module.
        if (reason.find("failed to map segment") != std::string::npos
            || reason.find("Cannot allocate memory") != std::string::npos)
            throw std::bad_alloc();
        problem = "cannot load the video encoders " + name + ": " + reason;
        return nullptr;
    }
    const auto entry = reinterpret_cast<EncoderLibraryEntry>(dlsym(module, kEncoderLibraryEntry));
    if (!entry) {
        problem = "the video encoders " + name + " are not a Moravel module (no " + kEncoderLibraryEntry + ")";
        return nullptr;
    }
    EncoderLibrary *library = entry(kEncoderLibraryVersion);
    if (!library)
        problem = "the video encoders " + name + " belong to another version of Moravel";
    return library;
}

} // namespace

EncoderLibrary &encoderLibrary()
{
    static std::once_flag once;
    static EncoderLibrary *library = nullptr;
    static std::string problem;
    std::call_once(once, [] {
        const char *variable = std::getenv(kEncoderModuleVariable);
        const std::string path =
            variable && *variable ? std::string(variable) : besideProgramFolder(programPath(), kEncoderModuleFile);
        library = loadModule(path, problem);
    });
    if (!library)
        throw PictureWriteError(problem);
    return *library;
}

} // namespace moravel::video
