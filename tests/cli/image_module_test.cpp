// The libvips module as moravel-render loads it: found beside the program
// in the build tree, only when a TIFF or a Deep Zoom poster is written (a
// picture is read without it), and a missing or broken module is a clear
// error, never a crash, that leaves no file behind.

#include "tests/cli/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace moravel::test {
namespace {

// The variable that names the module, set for the children of one test.
class ModuleVariable {
public:
    explicit ModuleVariable(const char *value)
    {
        if (value)
            setenv("MORAVEL_IMAGE_MODULE", value, 1);
        else
            unsetenv("MORAVEL_IMAGE_MODULE");
    }
    ~ModuleVariable() { unsetenv("MORAVEL_IMAGE_MODULE"); }
};

ChildEnd render(const std::vector<std::string> &options, const std::string &output)
{
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"--size", "40x30", "--quiet", "-o", output});
    return runRenderChild(arguments);
}

TEST(ImageModule, TheProgramFindsItBesideItsOwnFolder)
{
    const ModuleVariable unset(nullptr);
    TemporaryFolder folder;
    for (const char *name : {"a.tif", "a.dzi"}) {
        SCOPED_TRACE(name);
        const ChildEnd end = render({}, folder.file(name));
        EXPECT_EQ(end.exitStatus, 0) << end.standardError;
    }
    // Little-endian BigTIFF: "II", 43.
    EXPECT_EQ(fileContent(folder.file("a.tif")).substr(0, 4), std::string("II+\0", 4));
    const ChildEnd again = runRenderChild({"--from", folder.file("a.tif"), "--quiet", "-o", folder.file("b.png")});
    EXPECT_EQ(again.exitStatus, 0) << again.standardError;
}

TEST(ImageModule, AMissingOrBrokenModuleIsAClearError)
{
    TemporaryFolder folder;
    const std::string notElf = folder.file("text.so");
    std::ofstream(notElf) << std::string(200, 'x');
    const struct {
        const char *name;
        std::string module;
        std::string problem;  // by hand: dlopen's and dlsym's words after our own
    } cases[] = {
        {"missing", "/nonexistent/moravel-vips.so",
         "cannot load the image library '/nonexistent/moravel-vips.so': cannot open shared object file: No such "
         "file or directory"},
        {"not a shared object", notElf, "cannot load the image library '" + notElf + "': invalid ELF header"},
        {"another library", MORAVEL_FOREIGN_LIBRARY,
         "the image library '" MORAVEL_FOREIGN_LIBRARY "' is not a Moravel module (it has no "
         "moravel_image_library)"},
        {"another version", MORAVEL_OTHER_VERSION_MODULE,
         "the image library '" MORAVEL_OTHER_VERSION_MODULE "' belongs to another version of Moravel"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ModuleVariable variable(c.module.c_str());
        for (const char *name : {"a.tif", "a.dzi"}) {
            const ChildEnd end = render({}, folder.file(name));
            EXPECT_TRUE(end.exited);
            EXPECT_EQ(end.exitStatus, 1);
            EXPECT_EQ(end.standardError,
                      "moravel-render: Cannot write " + folder.file(name) + ": " + c.problem + "\n");
        }
        // A PNG and a bitmap do not need it, nor does reading a picture.
        for (const char *name : {"p.png", "p.bmp"}) {
            const ChildEnd end = render({"--paint", "1", "2", "3"}, folder.file(name));
            EXPECT_EQ(end.exitStatus, 0) << end.standardError;
        }
        const ChildEnd from = runRenderChild({"--from", folder.file("p.png"), "--quiet", "-o", folder.file("b.png")});
        EXPECT_EQ(from.exitStatus, 0) << from.standardError;
        EXPECT_EQ(fileContent(folder.file("b.png")), fileContent(folder.file("p.png")));
        std::vector<std::string> entries = folderEntries(folder.path());
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"b.png", "p.bmp", "p.png", "text.so"}));
        for (const char *name : {"b.png", "p.png", "p.bmp"})
            std::remove(folder.file(name).c_str());
    }
}

} // namespace
} // namespace moravel::test
