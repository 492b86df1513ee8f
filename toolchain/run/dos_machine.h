// An emulated 8086 PC that runs one DOS .COM program with the DOS, BIOS video and keyboard
// services small programs use. Console I/O is the host process's; files are host files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velta::run {

// Exit statuses of a run the program did not end itself. The program's own status is 0-255 too,
// so these are chosen from the top of the range, where DOS programs rarely go.
enum RunStatus : int {
    STATUS_UNSUPPORTED = 250,  // an interrupt or function the machine does not provide
    STATUS_OUTSIDE = 251,      // execution left the program
    STATUS_LIMIT = 252,        // --max-instructions reached
    STATUS_FAULT = 253,        // divide error, invalid instruction, memory outside 1 MB
    STATUS_CANNOT_RUN = 255,   // bad command line, unreadable or oversized program
};

enum class StopKind { EXITED, UNSUPPORTED, OUTSIDE, LIMIT, FAULT, CANNOT_RUN };

struct RunOptions {
    std::uint64_t max_instructions = 0;  // 0: no limit
    std::vector<std::string> args;       // becomes the command tail
    std::vector<std::string> environment;  // NAME=value strings for the environment block
    int input_fd = 0;                    // console input
    std::FILE* output = stdout;          // console output (handle 1, INT 10h, functions 02h/09h)
    std::FILE* error_output = stderr;    // handle 2
    bool host_files = true;              // false: opening, creating and deleting files is denied
    // When set, file names are taken inside this directory: an absolute name or one with a ".."
    // part is denied. For runs that must not reach the rest of the host (fuzzing).
    std::string file_root;
    std::uint32_t* last_block = nullptr; // when set: the linear address of each block entered
    // The emulator library aborts the process when it translates a far call or jump through a
    // register (FF /3, FF /5 with a register operand) or a LOCK prefix on a compare with memory.
    // With this set, the run stops as a fault as soon as such bytes stand in memory, loaded or
    // written, code or not: for callers that cannot survive an abort in a child process as
    // veltarun does.
    bool guard_emulator_aborts = false;
};

struct RunResult {
    StopKind kind = StopKind::EXITED;
    int status = 0;              // the process exit status
    std::string message;         // one line for standard error when kind is not EXITED
    std::uint64_t instructions = 0;
};

// The segment where the PSP lies; the program starts at LOAD_SEGMENT:0100.
constexpr std::uint16_t load_segment = 0x1000;
// Largest .COM image: the segment minus the PSP and the zero word at FFFEh.
constexpr std::size_t max_image = 0x10000 - 0x100 - 2;

RunResult run_program(const std::vector<std::uint8_t>& image, const RunOptions& options);

}  // namespace velta::run
