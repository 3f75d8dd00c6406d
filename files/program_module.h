#pragma once

// A module of the program's own: a shared object installed beside the
// programs that brings a heavy library (libvips, FFmpeg's), loaded by name
// the first time it is needed, so that a program which never needs it
// never loads those libraries and still starts in a few milliseconds.
//
// A module is looked for
//   1. at the file its variable names, when set ($MORAVEL_IMAGE_MODULE);
//   2. at its file beside the program's own folder (files/program_files.h):
//      PREFIX/bin/moravel-render finds PREFIX/lib/moravel/modules/NAME.so,
//      and the build tree mirrors that layout.
// It has one entry point, a C function that takes the interface version
// the program was built with and returns its library, or nothing for
// another version. A module that is missing, no module of ours, or of
// another version is an error with the file's name and the reason, never a
// crash; one the address space has no room for is std::bad_alloc, a lack of
// memory rather than a broken module.

#include <functional>
#include <stdexcept>
#include <string>

namespace moravel {

struct ProgramModule {
    const char *name;      // in messages: "the image library"
    const char *variable;  // the variable that names the file
    const char *file;      // the file beside the program's folder
    const char *entry;     // the entry point's name
};

// The module cannot be used: what() names the file and says why.
class ProgramModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the module is looked for, by the rule above, for a value of its
// variable (null: not set) and a program path.
std::string programModulePath(const ProgramModule &module, const char *variable, const std::string &programPath);

struct LoadedModule {
    void *library = nullptr;  // the entry's answer
    std::string problem;      // when there is none
};

// The module opened (never closed) and its entry point given to ask, which
// calls it with the version and returns its answer. Throws std::bad_alloc.
LoadedModule loadProgramModule(const ProgramModule &module, const std::function<void *(void *entry)> &ask);

// Library, the module's, loaded on the first call from any thread; the same
// ProgramModuleError on every call when it cannot be.
template <typename Library> Library &programModuleLibrary(const ProgramModule &module, int version)
{
    static const LoadedModule loaded = loadProgramModule(module, [version](void *entry) -> void * {
        return reinterpret_cast<Library *(*)(int)>(entry)(version);
    });
    if (!loaded.library)
        throw ProgramModuleError(loaded.problem);
    return *static_cast<Library *>(loaded.library);
}

} // namespace moravel
