// gdb's remote serial protocol on a machine of debug_machine.h: registers in the i386 layout
// gdb uses for i8086 (16 registers of 4 bytes: eax ecx edx ebx esp ebp esi edi eip eflags cs
// ss ds es fs gs), memory, software breakpoints, single step, continue and Ctrl+C.
// Addresses below 10000h are offsets in the program's segment; higher ones are linear.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "debug_machine.h"

namespace velta::debug {

struct GdbStubOptions {
    std::uint16_t port = 0;                      // 0: any free port
    std::function<void(std::uint16_t)> listening;  // told the port once it listens
    std::FILE* log = nullptr;                    // packets, when set
};

// Listens on 127.0.0.1 only, serves one connection and returns: the program's exit status
// when it ended, or 0 when gdb detached or killed it; -1 when the port cannot be opened
// (`error` says why).
int serve_gdb(run::DebugMachine& machine, const GdbStubOptions& options, std::string& error);

// veltarun --gdb: the program stopped at its first instruction, served on `port`; tells on
// standard error where gdb can connect. Returns veltarun's exit status.
int serve_program_to_gdb(const std::string& program, const std::vector<std::uint8_t>& image,
                         run::RunOptions options, std::uint16_t port);

}  // namespace velta::debug
