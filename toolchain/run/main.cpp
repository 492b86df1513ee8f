// veltarun: runs a DOS .COM program on an emulated 8086; its exit status is the program's.
#include "dos_machine.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>

namespace {

constexpr const char* usage =
    "usage: veltarun [--max-instructions N] [--count] PROGRAM.com [ARGS...]\n"
    "--count writes the number of instructions run to standard error at the end\n"
    "exit status: the program's, or 250 unsupported service, 251 jump outside the program,\n"
    "252 instruction limit, 253 CPU fault, 255 cannot run\n";

}  // namespace

int main(int argc, char** argv)
{
    velta::run::RunOptions options;
    bool count = false;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--max-instructions" && i + 1 < argc) {
            std::string value = argv[++i];
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.max_instructions);
            if (error != std::errc() || end != value.data() + value.size()) {
                std::cerr << "veltarun: --max-instructions needs a number, not " << value << "\n";
                return velta::run::STATUS_CANNOT_RUN;
            }
        } else if (arg == "--count") {
            count = true;
        } else if (arg == "-h" || arg == "--help") {
            std::cout << usage;
            return 0;
        } else if (arg == "--") {
            ++i;
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "veltarun: unknown option " << arg << "\n" << usage;
            return velta::run::STATUS_CANNOT_RUN;
        } else {
            break;
        }
    }
    if (i >= argc) {
        std::cerr << usage;
        return velta::run::STATUS_CANNOT_RUN;
    }
    std::string program = argv[i++];
    options.args.assign(argv + i, argv + argc);

    std::ifstream in(program, std::ios::binary);
    if (!in) {
        std::cerr << "veltarun: cannot open " << program << "\n";
        return velta::run::STATUS_CANNOT_RUN;
    }
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    velta::run::RunResult result = velta::run::run_program(image, options);
    if (result.kind != velta::run::StopKind::EXITED)
        std::cerr << "veltarun: " << program << ": " << result.message << "\n";
    if (count)
        std::cerr << "veltarun: " << result.instructions << " instructions\n";
    return result.status;
}
