// veltarun: runs a DOS .COM program on an emulated 8086; its exit status is the program's.
#include "cpu_tests.h"
#include "dos_machine.h"
#include "gdb_stub.h"
#include "tool_files.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <unistd.h>

namespace {

constexpr const char* usage =
    "usage: veltarun [--max-instructions N] [--count] [--interpret] [--allow DIR]... [--gdb PORT] PROGRAM.com [ARGS...]\n"
    "       veltarun [--interpret] --cpu-tests FILE...\n"
    "--count writes the number of instructions run to standard error at the end\n"
    "--interpret decodes each instruction as it runs, without the cache of decoded code (slower)\n"
    "--gdb PORT stops before the first instruction and serves gdb on 127.0.0.1:PORT (0: any)\n"
    "--allow lets the program reach DIR's tree besides the current directory's\n"
    "exit status: the program's, or 250 unsupported service, 251 jump outside the program,\n"
    "252 instruction limit, 253 divide error, 254 killed by gdb or its connection lost,\n"
    "255 cannot run or cannot write standard output\n";

int report(const std::string& program, const velta::run::RunResult& result, bool count, std::FILE* err)
{
    if (result.kind != velta::run::StopKind::EXITED)
        std::fprintf(err, "veltarun: %s: %s\n", program.c_str(), result.message.c_str());
    if (count)
        std::fprintf(err, "veltarun: %llu instructions\n", static_cast<unsigned long long>(result.instructions));
    // What the program wrote is its result: output lost on the way must not pass for success.
    int status = result.status;
    if (std::string error = velta::files::finish_standard_output(); !error.empty()) {
        std::fprintf(err, "veltarun: %s: %s\n", program.c_str(), error.c_str());
        status = velta::run::STATUS_CANNOT_RUN;
    }
    std::fflush(err);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    velta::run::RunOptions options;
    bool count = false;
    int gdb_port = -1;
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
        } else if (arg == "--allow" && i + 1 < argc) {
            options.allowed_trees.push_back(argv[++i]);
        } else if (arg == "--cpu-tests") {
            if (i + 1 >= argc) {
                std::cerr << "veltarun: --cpu-tests needs test files\n";
                return velta::run::STATUS_CANNOT_RUN;
            }
            return velta::run::run_cpu_tests(std::vector<std::string>(argv + i + 1, argv + argc), stdout,
                                             options.block_cache);
        } else if (arg == "--count") {
            count = true;
        } else if (arg == "--interpret") {
            options.block_cache = false;
        } else if (arg == "--gdb" && i + 1 < argc) {
            std::string value = argv[++i];
            unsigned port = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (error != std::errc() || end != value.data() + value.size() || port > 65535) {
                std::cerr << "veltarun: --gdb needs a port number, not " << value << "\n";
                return velta::run::STATUS_CANNOT_RUN;
            }
            gdb_port = static_cast<int>(port);
        } else if (arg == "-h" || arg == "--help") {
            // Help that did not reach its reader is a failure like any lost output.
            std::fputs(usage, stdout);
            if (std::string error = velta::files::finish_standard_output(); !error.empty()) {
                std::fprintf(stderr, "veltarun: %s\n", error.c_str());
                return velta::run::STATUS_CANNOT_RUN;
            }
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
    for (char** variable = environ; *variable; ++variable)
        options.environment.push_back(*variable);

    velta::files::Input file;
    velta::files::ReadStatus read = velta::files::read_input(program, velta::run::max_image, file);
    if (read == velta::files::ReadStatus::CANNOT_OPEN) {
        std::cerr << "veltarun: cannot open " << program << "\n";
        return velta::run::STATUS_CANNOT_RUN;
    }
    if (read == velta::files::ReadStatus::TOO_BIG) {
        std::cerr << "veltarun: " << program << ": program too big for a .COM: " << file.size << " bytes\n";
        return velta::run::STATUS_CANNOT_RUN;
    }
    if (read != velta::files::ReadStatus::OK) {
        std::cerr << "veltarun: " << program << ": " << velta::files::read_message(read) << "\n";
        return velta::run::STATUS_CANNOT_RUN;
    }
    // Output appended to the program itself would change it under the run.
    if (velta::files::same_file(velta::files::stream_id(1), file.id)) {
        std::cerr << "veltarun: " << program << ": standard output is the program file\n";
        return velta::run::STATUS_CANNOT_RUN;
    }
    std::vector<std::uint8_t> image(file.bytes.begin(), file.bytes.end());
    if (gdb_port >= 0) {
        int status = velta::debug::serve_program_to_gdb(program, image, options, static_cast<std::uint16_t>(gdb_port));
        if (std::string error = velta::files::finish_standard_output(); !error.empty()) {
            std::fprintf(stderr, "veltarun: %s: %s\n", program.c_str(), error.c_str());
            status = velta::run::STATUS_CANNOT_RUN;
        }
        return status;
    }
    return report(program, velta::run::run_program(image, options), count, stderr);
}
