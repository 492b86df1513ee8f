// Runs arbitrary bytes as a .COM program for a bounded number of instructions, with no console
// and no host files: every input must end in a clean stop, never a crash or a hang.
#include "dos_machine.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A far call or jump through a register makes the emulator library abort the process; the
    // veltarun program survives it in a child process (tested there), this in-process target
    // leaves such inputs out.
    for (std::size_t i = 0; i + 1 < size; ++i)
        if (data[i] == 0xFF && ((data[i + 1] & 0xF8) == 0xD8 || (data[i + 1] & 0xF8) == 0xE8))
            return 0;
    static std::FILE* sink = std::fopen("/dev/null", "w");
    static int empty_input = ::open("/dev/null", O_RDONLY);
    velta::run::RunOptions options;
    options.max_instructions = 20000;
    options.input_fd = empty_input;
    options.output = sink;
    options.error_output = sink;
    options.host_files = false;
    velta::run::run_program(std::vector<std::uint8_t>(data, data + size), options);
    return 0;
}
