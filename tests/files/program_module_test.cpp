// The program's modules: where one is looked for, and what a module that
// is missing, no module of ours or of another version says. zlib, a
// shared library of the system, stands for a module: its zlibVersion is
// taken for the entry point, asked nothing.

#include "files/program_module.h"
#include "tests/files/test_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace moravel {
namespace {

constexpr const char *kVariable = "MORAVEL_TEST_MODULE";

ProgramModule testModule(const char *entry) { return {"the test library", kVariable, "lib/test/test.so", entry}; }

// The variable that names the module, for one test.
class ModuleVariable {
public:
    explicit ModuleVariable(const std::string &value) { setenv(kVariable, value.c_str(), 1); }
    ~ModuleVariable() { unsetenv(kVariable); }
};

TEST(ProgramModule, ItIsLookedForAtItsVariableElseBesideTheProgramsFolder)
{
    const ProgramModule module = testModule("entry");
    EXPECT_EQ(programModulePath(module, "/opt/x.so", "/usr/bin/moravel-render"), "/opt/x.so");
    EXPECT_EQ(programModulePath(module, "", "/usr/bin/moravel-render"), "/usr/lib/test/test.so");
    EXPECT_EQ(programModulePath(module, nullptr, "/home/me/build/cli/moravel-render"), "/home/me/build/lib/test/test.so");
}

TEST(ProgramModule, AMissingForeignOrOtherVersionModuleSaysSoByItsName)
{
    test::TestFolder folder;
    const std::string notElf = folder.file("text.so");
    std::ofstream(notElf) << std::string(200, 'x');
    const std::string zlib = MORAVEL_TEST_SHARED_LIBRARY;
    const struct {
        const char *name;
        std::string file;
        const char *entry;
        std::string problem;  // by hand: dlopen's words after our own
    } cases[] = {
        {"missing", folder.file("none.so"), "zlibVersion",
         "cannot load the test library '" + folder.file("none.so")
             + "': cannot open shared object file: No such file or directory"},
        {"not a shared object", notElf, "zlibVersion", "cannot load the test library '" + notElf + "': invalid ELF header"},
        {"no entry", zlib, "moravel_test_library",
         "the test library '" + zlib + "' is not a Moravel module (it has no moravel_test_library)"},
        {"another version", zlib, "zlibVersion", "the test library '" + zlib + "' belongs to another version of Moravel"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ModuleVariable variable(c.file);
        bool asked = false;
        const LoadedModule loaded = loadProgramModule(testModule(c.entry), [&](void *) -> void * {
            asked = true;
            return nullptr;  // no version of ours
        });
        EXPECT_EQ(loaded.library, nullptr);
        EXPECT_EQ(loaded.problem, c.problem);
        EXPECT_EQ(asked, c.problem.ends_with("another version of Moravel"));
    }
}

TEST(ProgramModule, ItsEntryIsAskedAndItsAnswerIsTheLibrary)
{
    const ModuleVariable variable(MORAVEL_TEST_SHARED_LIBRARY);
    int library = 0;
    void *given = nullptr;
    const LoadedModule loaded = loadProgramModule(testModule("zlibVersion"), [&](void *entry) -> void * {
        given = entry;
        return &library;
    });
    EXPECT_EQ(loaded.library, &library);
    EXPECT_NE(given, nullptr);
    EXPECT_EQ(loaded.problem, "");
}

} // namespace
} // namespace moravel
