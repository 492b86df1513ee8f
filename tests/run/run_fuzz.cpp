// Runs arbitrary bytes as a .COM program for a bounded number of instructions, with no console
// and no host files: every input must end in a clean stop, never a crash or a hang.
#include "dos_machine.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::FILE* sink = std::fopen("/dev/null", "w");
    static int empty_input = ::open("/dev/null", O_RDONLY);
    velta::run::RunOptions options;
    options.max_instructions = 20000;
    options.input_fd = empty_input;
    options.output = sink;
    options.error_output = sink;
    options.host_files = false;
    options.real_time = false;  // a wait of an hour is a valid program, not a hang
    velta::run::run_program(std::vector<std::uint8_t>(data, data + size), options);
    return 0;
}
