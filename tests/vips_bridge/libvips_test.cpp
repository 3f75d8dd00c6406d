// The libvips bridge's one rule for libvips's failures.

#include "vips_bridge/libvips.h"

#include <gtest/gtest.h>

namespace moravel {
namespace {

// A line with the system's own words wins wherever it stands: in the second row "Permission
// denied" comes from the second line, past dzsave's complaint. Without such words the first line
// serves, cut after its "domain: ", and an empty text gets a fixed phrase.
TEST(LibvipsErrors, TheSystemsWordsOrTheFirstLineWithoutItsDomain)
{
    const struct {
        const char *text;
        const char *cause;
    } cases[] = {
        {"vips__file_open_write: No space left on device\nvips_image_write: failed", "No space left on device"},
        {"dzsave: unable to write\nwbuffer_write: Permission denied\n", "Permission denied"},
        {"tiffsave: not a known compression\nsecond line", "not a known compression"},
        {"no domain here", "no domain here"},
        {"", "the image library failed"},
        {"\nNo such file or directory", "No such file or directory"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(causeOfLibvipsError(c.text), c.cause) << c.text;
}

} // namespace
} // namespace moravel
