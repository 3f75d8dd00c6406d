// Runs a fuzz target on seeded random inputs: short ones, long ones, and
// inputs made of the bytes that matter most to parsers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

int main(int argc, char **argv)
{
    const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    std::mt19937_64 rng(0x6d6f726176656cULL);
    const std::uint8_t interesting[] = {0, 1, 2, 3, ' ', '\t', '+', '-', '.', ',', '0', '1', '5', '9',
                                        'e', 'E', 'I', 'N', 'F', 'A', 'B', 'M', 0x7f, 0x80, 0xff};
    std::vector<std::uint8_t> input;
    for (long run = 0; run < runs; ++run) {
        const std::size_t size = (run % 10 == 0) ? rng() % 4096 : rng() % 64;
        input.resize(size);
        const bool pick = rng() & 1;
        for (auto &byte : input)
            byte = pick ? interesting[rng() % sizeof interesting] : static_cast<std::uint8_t>(rng());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    return 0;
}
