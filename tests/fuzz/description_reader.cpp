// The text pairs of a file and the parameters read from them, on arbitrary
// text: the TIFF description's lines split into pairs, or one value of a
// sound description replaced by the input. A refusal says what is wrong;
// whatever is read writes back as pairs that read as the very same
// description, bit for bit.

#include "formats/picture_description.h"
#include "formats/picture_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<moravel::TextEntry> soundPairs()
{
    return {{"moravel.version", "1"},         {"moravel.kind", "julia"},     {"moravel.view", "-2 1 -1.5 1.5"},
            {"moravel.c", "0.1 -0.5"},        {"moravel.iterations", "100"}, {"moravel.size", "300x200"},
            {"moravel.paint", "1 1 10"},      {"moravel.part", "3/8"}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<moravel::TextEntry> pairs;
    if (data[0] % 2 == 0) {
        pairs = moravel::textPairsOfLines(text);
        for (const moravel::TextEntry &pair : pairs)
            if (pair.key.find('\n') != std::string::npos || pair.key.find('=') != std::string::npos
                || pair.value.find('\n') != std::string::npos)
                __builtin_trap();
    } else {
        pairs = soundPairs();
        pairs[data[0] / 2 % pairs.size()].value = text;
    }
    const moravel::DescriptionReading reading = moravel::readDescription(pairs);
    if (reading.result == moravel::DescriptionReading::Result::Damaged && reading.problem.empty())
        __builtin_trap();
    if (reading.result != moravel::DescriptionReading::Result::Read)
        return 0;
    const moravel::DescriptionReading again = moravel::readDescription(moravel::descriptionText(reading.description));
    if (again.result != moravel::DescriptionReading::Result::Read
        || !moravel::samePicture(again.description, reading.description)
        || again.description.part.has_value() != reading.description.part.has_value()
        || (reading.description.part && (again.description.part->index != reading.description.part->index
                                         || again.description.part->count != reading.description.part->count)))
        __builtin_trap();
    return 0;
}
