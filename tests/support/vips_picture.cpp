/*
 * Decodes a picture file through libvips into a plain byte vector, starting the library on first
 * use.
 */
#include "tests/support/vips_picture.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

namespace moravel::test {

bool startLibvipsForTests()
{
    // Initialised on the first call only; a failed start is remembered and not tried again.
    static const bool started = [] {
        const bool ok = VIPS_INIT("moravel-tests") == 0;
        vips_cache_set_max(0);  // a file written again under the same name is read again
        return ok;
    }();
    return started;
}

VipsPicture readWithLibvips(const std::string &fileName)
{
    EXPECT_TRUE(startLibvipsForTests());
    VipsImage *image = vips_image_new_from_file(fileName.c_str(), nullptr);
    if (!image) {
        ADD_FAILURE() << "libvips cannot read " << fileName << ": " << vips_error_buffer();
        // libvips appends to its error buffer, so without this the next failure would repeat this
        // message.
        vips_error_clear();
        return {};
    }
    VipsPicture picture{vips_image_get_width(image), vips_image_get_height(image), vips_image_get_bands(image), {}};
    std::size_t size = 0;
    void *memory = vips_image_write_to_memory(image, &size);
    // The buffer belongs to the caller and size is in bytes; copy before freeing it.
    picture.pixels.assign(static_cast<std::uint8_t *>(memory), static_cast<std::uint8_t *>(memory) + size);
    g_free(memory);
    g_object_unref(image);
    return picture;
}

} // namespace moravel::test
