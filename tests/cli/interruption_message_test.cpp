// What a run says when a signal ends it after its picture took the place of
// the old one: the picture's name as every message writes a name, escaped
// when it holds control characters, as typed when it does not.

#include "cli/interrupt.h"

#include <gtest/gtest.h>

#include <string>

namespace moravel::cli {
namespace {

TEST(InterruptionMessage, NamesThePictureWrittenEscaped)
{
    const struct {
        std::string file;
        std::string said;
    } cases[] = {
        {"poster.png", "moravel-render: interrupted after poster.png was written\n"},
        {"my poster.png", "moravel-render: interrupted after my poster.png was written\n"},
        {"e\x1b[1mvil\nname.png", "moravel-render: interrupted after 'e\\x1b[1mvil\\nname.png' was written\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.said);
        enterCommit(c.file);
        ASSERT_TRUE(keepCommit());
        EXPECT_STREQ(interruptionMessage(), c.said.c_str());
        leaveCommit();
    }
}

} // namespace
} // namespace moravel::cli
