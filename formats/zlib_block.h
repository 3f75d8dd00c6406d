#pragma once

// One whole zlib stream of a file (a TIFF's tile, an OpenEXR file's block)
// decoded at once into exactly the bytes it must hold, its checksum
// (Adler-32) checked, with nothing after its end: anything else is damage,
// told in PictureReadError with the block's name ("tile 12 decodes to 100
// of 1024 bytes").

#include <cstdint>
#include <span>
#include <string>

struct libdeflate_decompressor;

namespace moravel {

class ZlibBlockDecoder {
public:
    ZlibBlockDecoder();
    ~ZlibBlockDecoder();
    ZlibBlockDecoder(const ZlibBlockDecoder &) = delete;
    ZlibBlockDecoder &operator=(const ZlibBlockDecoder &) = delete;

    // The stream `compressed` into all of `out`; `block` names it in the
    // messages ("tile 12"). Throws PictureReadError.
    void decode(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> out, const std::string &block);

private:
    libdeflate_decompressor *m_decompressor = nullptr;
};

} // namespace moravel
