#pragma once

// A picture file read back by libvips itself, independent of our readers
// and of Qt: what another program sees in the files we write.

#include <cstdint>
#include <string>
#include <vector>

namespace moravel::test {

struct VipsPicture {
    int width = 0;
    int height = 0;
    int bands = 0;
    std::vector<std::uint8_t> pixels;  // row after row, the bands of a pixel together
};

// Starts libvips in the test's own process (once): for tests that call it
// themselves. False when it cannot start.
bool startLibvipsForTests();

// The first page of the file as libvips decodes it; an empty picture, and a
// test failure that says why, when libvips cannot read it.
VipsPicture readWithLibvips(const std::string &fileName);

} // namespace moravel::test
