// An emulated 8086 PC (on the engine in cpu8086.h) that runs one DOS .COM program with the DOS, BIOS video and keyboard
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
    STATUS_FAULT = 253,        // divide error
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
    // Host directory trees the program may reach besides the current directory's.
    std::vector<std::string> allowed_trees;
    bool real_time = true;               // false: waits (INT 15h 86h) return at once
    // Console output stands in video memory too, as it does when the output is a terminal, so
    // that the program's screen can be shown from there (the debugger's user screen).
    bool console_on_screen = false;
    // When set, this directory is the root of the program's files instead of the current one,
    // and an absolute name or one with a ".." part is denied. For runs that must not reach the
    // rest of the host (fuzzing).
    std::string file_root;
    // Off, the engine decodes every instruction as it runs it (veltarun --interpret).
    bool block_cache = true;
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
