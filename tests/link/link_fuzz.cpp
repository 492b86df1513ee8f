// Links arbitrary bytes as an object file (and, split in two, as an object and a library):
// every input must end in an image or a LinkError, never a crash or a hang.
#include "linker.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> bytes(data, data + size);
    try {
        velta::link::link({{"fuzz.obj", bytes, false}});
    } catch (const velta::link::LinkError&) {
    }
    if (size > 2) {
        std::size_t half = data[0] % size;
        std::vector<std::uint8_t> first(data + 1, data + 1 + (half > 0 ? half - 1 : 0));
        std::vector<std::uint8_t> second(data + 1 + first.size(), data + size);
        try {
            velta::link::link({{"a.obj", first, false}, {"b.lib", second, true}});
        } catch (const velta::link::LinkError&) {
        }
    }
    return 0;
}
