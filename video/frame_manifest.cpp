/*
 * Hashes pixel buffers with Nettle and lays the digests out as text: a title line, the
 * description's pairs, then one numbered line a frame.
 */
#include "video/frame_manifest.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <new>

namespace moravel::video {

Sha256 sha256Of(const std::uint8_t *bytes, std::size_t size)
{
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, size, bytes);
    Sha256 digest{};
    sha256_digest(&context, digest.size(), digest.data());
    return digest;
}

std::string hexText(const Sha256 &digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        // High half first, so the byte 0x9f becomes "9f" and a digest 64 characters.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

std::string manifestText(const std::vector<TextEntry> &description, const std::vector<Sha256> &frames)
{
    std::string text = "# moravel-render zoom: the SHA-256 of each frame's pixels\n";
    for (const TextEntry &entry : description)
        text += entry.key + "=" + entry.value + "\n";
    // The number is the position in the vector, so the digests must come in frame order.
    for (std::size_t i = 0; i < frames.size(); ++i)
        text += "frame " + std::to_string(i) + " " + hexText(frames[i]) + "\n";
    return text;
}

} // namespace moravel::video
