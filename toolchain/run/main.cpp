// veltarun: runs a DOS .COM program on an emulated 8086; its exit status is the program's.
#include "dos_machine.h"
#include "gdb_stub.h"
#include "tool_files.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr const char* usage =
    "usage: veltarun [--max-instructions N] [--count] [--gdb PORT] PROGRAM.com [ARGS...]\n"
    "--count writes the number of instructions run to standard error at the end\n"
    "--gdb PORT stops before the first instruction and serves gdb on 127.0.0.1:PORT (0: any)\n"
    "exit status: the program's, or 250 unsupported service, 251 jump outside the program,\n"
    "252 instruction limit, 253 CPU fault, 255 cannot run or cannot write standard output\n";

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

std::string segment_address(std::uint32_t linear)
{
    char text[16];
    std::uint32_t base = static_cast<std::uint32_t>(velta::run::load_segment) << 4;
    if (linear >= base && linear < base + 0x10000)
        std::snprintf(text, sizeof text, "%04X:%04X", velta::run::load_segment, linear - base);
    else
        std::snprintf(text, sizeof text, "%05XH", linear);
    return text;
}

// An abort comes from inside the emulator, synchronously, never from within stdio, so what the
// program wrote can still be flushed on the way out.
void flush_and_abort(int signal_number)
{
    std::fflush(stdout);
    std::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// A signal meant for veltarun reaches the run as well.
pid_t running_child = 0;

void forward_to_child(int signal_number)
{
    if (running_child > 0)
        ::kill(running_child, signal_number);
}

// The emulator library aborts the whole process on a few malformed instructions (a far call or
// jump through a register, for one), before any hook can see them. The run therefore happens in
// a child process, and such an end becomes a fault report like any other.
int run_isolated(const std::string& program, const std::vector<std::uint8_t>& image,
                 velta::run::RunOptions& options, bool count)
{
    void* page = ::mmap(nullptr, sizeof(std::uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    termios terminal{};
    bool tty = ::isatty(options.input_fd) && ::tcgetattr(options.input_fd, &terminal) == 0;
    std::fflush(nullptr);
    if (page != MAP_FAILED)
        *static_cast<std::uint32_t*>(page) = (static_cast<std::uint32_t>(velta::run::load_segment) << 4) + 0x100;
    pid_t child = page == MAP_FAILED ? -1 : ::fork();
    if (child <= 0) {
        std::FILE* err = stderr;
        if (child == 0) {
            options.last_block = static_cast<std::uint32_t*>(page);
            std::signal(SIGABRT, flush_and_abort);
            // The emulator's own dying words go nowhere; the program's handle 2 and this
            // program's messages keep the real standard error. A sanitizer build keeps it
            // for everything: its reports are written there.
#ifndef VELTARUN_KEEP_STDERR
            int real_err = ::dup(2);
            int null_fd = ::open("/dev/null", O_WRONLY);
            std::FILE* kept = real_err >= 0 ? ::fdopen(real_err, "w") : nullptr;
            if (kept && null_fd >= 0) {
                ::dup2(null_fd, 2);
                err = kept;
                options.error_output = kept;
            }
#endif
        }
        int status = report(program, velta::run::run_program(image, options), count, err);
        std::fflush(nullptr);
        if (child == 0)
            ::_exit(status);
        return status;
    }
    // Ctrl+C and Ctrl+\ reach the child from the terminal itself.
    for (int signal_number : {SIGINT, SIGQUIT})
        std::signal(signal_number, SIG_IGN);
    running_child = child;
    for (int signal_number : {SIGTERM, SIGHUP})
        std::signal(signal_number, forward_to_child);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (tty)
        ::tcsetattr(options.input_fd, TCSANOW, &terminal);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    int signal_number = WTERMSIG(status);
    if (signal_number == SIGINT || signal_number == SIGQUIT || signal_number == SIGTERM ||
        signal_number == SIGHUP || signal_number == SIGKILL) {
        std::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
        return 128 + signal_number;
    }
    std::cerr << "veltarun: " << program << ": the emulator failed on an instruction it cannot run, near "
              << segment_address(*static_cast<std::uint32_t*>(page)) << "\n";
    return velta::run::STATUS_FAULT;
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
        } else if (arg == "--count") {
            count = true;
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
    if (gdb_port >= 0)
        return velta::debug::serve_program_to_gdb(program, image, options, static_cast<std::uint16_t>(gdb_port));
    return run_isolated(program, image, options, count);
}
