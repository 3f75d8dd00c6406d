#include "video/frame_manifest.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include <algorithm>
#include <new>

namespace moravel::video {

Sha256 sha256Of(const std::uint8_t *bytes, std::size_t size)
{
    AVSHA *context = av_sha_alloc();
    if (!context)
        throw std::bad_alloc();
    av_sha_init(context, 256);
    // av_sha_update takes at most an int's worth at a time.
    constexpr std::size_t kChunk = std::size_t(1) << 30;
    for (std::size_t at = 0; at < size; at += kChunk)
        av_sha_update(context, bytes + at, static_cast<unsigned>(std::min(kChunk, size - at)));
    Sha256 digest{};
    av_sha_final(context, digest.data());
    av_free(context);
    return digest;
}

std::string hexText(const Sha256 &digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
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
    for (std::size_t i = 0; i < frames.size(); ++i)
        text += "frame " + std::to_string(i) + " " + hexText(frames[i]) + "\n";
    return text;
}

} // namespace moravel::video
