// Assembles arbitrary text; a successful run must give a well-formed object module.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assembler.h"
#include "omf_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    velta::as::AssembleResult r = velta::as::assemble(text, "fuzz.asm");
    if (r.ok() == r.object.empty())
        std::abort();
    if (r.ok()) {
        try {
            omf_test::read(r.object);
        } catch (const std::exception&) {
            std::abort();
        }
    }
    return 0;
}
