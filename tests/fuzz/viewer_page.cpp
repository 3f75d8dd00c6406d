// The page reader on arbitrary pages, and on pages written with arbitrary
// pairs: any bytes give pairs without a crash, a hang or a read out of
// bounds; the pairs written into a page are read back as they were (after
// the "viewport" the page has of its own).

#include "formats/viewer_page.h"
#include "tests/fuzz/written_page.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        moravel::viewerPageMetadata(text);
        return 0;
    }
    // The text cut into keys and values at its NULs.
    const std::vector<std::string> pieces = moravel::fuzzing::piecesAtNuls(text);
    const std::vector<moravel::TextEntry> pairs = moravel::fuzzing::pairsOf(pieces);
    const std::string page = moravel::fuzzing::writtenPage(pairs, pieces.front(), pieces.back());
    std::vector<moravel::TextEntry> read = moravel::viewerPageMetadata(page);
    if (read.empty() || read.front().key != "viewport")
        __builtin_trap();
    read.erase(read.begin());
    if (read != pairs)
        __builtin_trap();
    return 0;
}
