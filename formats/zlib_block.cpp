/*
 * Decodes a whole zlib stream into a buffer of exactly the expected size. decode takes the fast
 * path through libdeflate and accepts only a stream that fills the buffer and uses up its input.
 * Anything else goes to explainDamage, which runs zlib over the same bytes, overwriting the
 * buffer, and always throws.
 */
#include "formats/zlib_block.h"

#include "formats/picture_reader.h"

#include <libdeflate.h>
#include <zlib.h>

#include <new>

namespace moravel {

namespace {

[[noreturn]] void damaged(const std::string &what) { throw PictureReadError(what); }

// What is wrong with a stream that libdeflate refused, in zlib's words.
[[noreturn]] void explainDamage(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> out,
                                const std::string &block)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw std::bad_alloc();
    // The cast only satisfies zlib's non-const field; inflate reads the input without writing to
    // it.
    z.next_in = const_cast<Bytef *>(compressed.data());
    z.avail_in = uInt(compressed.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    // zlib leaves msg null for some results: a stream that needs a preset dictionary gives "error
    // 2".
    const std::string reason = z.msg ? z.msg : "error " + std::to_string(result);
    const uInt inputLeft = z.avail_in, outputLeft = z.avail_out;
    inflateEnd(&z);
    if (result == Z_MEM_ERROR)
        throw std::bad_alloc();
    // With 1024 bytes expected and 924 left over, the message says 100 of 1024.
    if (result == Z_STREAM_END && outputLeft != 0)
        damaged(block + " decodes to " + std::to_string(out.size() - outputLeft) + " of " + std::to_string(out.size())
                + " bytes");
    if (result == Z_STREAM_END && inputLeft != 0)
        damaged(std::to_string(inputLeft) + " bytes follow " + block + "'s compressed data");
    if (result == Z_BUF_ERROR && outputLeft == 0)
        damaged(block + " decodes to more than " + std::to_string(out.size()) + " bytes");
    if (result == Z_BUF_ERROR)
        damaged(block + "'s compressed data is cut short");
    // zlib has no result code of its own for a checksum mismatch, so its message text tells it
    // apart.
    if (reason == "incorrect data check")
        damaged(block + "'s compressed data fails its checksum");
    damaged(block + "'s compressed data is damaged (" + reason + ")");
}

} // namespace

ZlibBlockDecoder::ZlibBlockDecoder() : m_decompressor(libdeflate_alloc_decompressor())
{
    if (!m_decompressor)
        throw std::bad_alloc();
}

ZlibBlockDecoder::~ZlibBlockDecoder() { libdeflate_free_decompressor(m_decompressor); }

void ZlibBlockDecoder::decode(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> out,
                              const std::string &block)
{
    // libdeflate decodes a whole block at once, Adler-32 checked, at several
    // times zlib's speed; a block it refuses is decoded again by zlib, whose
    // reasons say what is wrong.
    std::size_t used = 0, decoded = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(m_decompressor, compressed.data(), compressed.size(),
                                                                   out.data(), out.size(), &used, &decoded);
    // Because the counts are requested, libdeflate reports success for short output and for
    // trailing input too, so both need checking.
    if (result != LIBDEFLATE_SUCCESS || used != compressed.size() || decoded != out.size())
        explainDamage(compressed, out, block);
}

} // namespace moravel
