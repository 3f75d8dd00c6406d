// The manifest's hash against FIPS 180-2's test vectors, and its lines.

#include "video/frame_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace moravel::video {
namespace {

// The length comes from size(), so the terminating null is not hashed and "" is a message of zero
// bytes.
Sha256 of(const std::string &text) { return sha256Of(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()); }

TEST(FrameManifest, Sha256OfTheStandardsVectors)
{
    EXPECT_EQ(hexText(of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexText(of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // These 56 bytes, the 0x80 byte and the 8-byte length make 65, one more than a block of 64, so
    // the padding spills into a second block.
    EXPECT_EQ(hexText(of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // 1000000 bytes are exactly 15625 blocks, so the padding fills a block of its own.
    EXPECT_EQ(hexText(of(std::string(1000000, 'a'))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(FrameManifest, DescriptionThenAFrameALine)
{
    // Frames are numbered from 0 in the order of the hashes.
    const std::string text = manifestText({{"moravel.zoom-video", "1"}}, {of("abc"), of("")});
    EXPECT_EQ(text, "# moravel-render zoom: the SHA-256 of each frame's pixels\n"
                    "moravel.zoom-video=1\n"
                    "frame 0 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
                    "frame 1 e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n");
}

} // namespace
} // namespace moravel::video
