// gdb's remote serial protocol on a machine of debug_machine.h: registers in the i386 layout
// gdb uses for i8086 (16 registers of 4 bytes: eax ecx edx ebx esp ebp esi edi eip eflags cs
// ss ds es fs gs), memory, software and hardware breakpoints, watchpoints of writes, reads and
// both, single step, continue, Ctrl+C, detach and kill.
//
// The address space gdb sees is the program's: addresses 0-FFFFh are offsets in the segment
// the program was loaded in (CS = DS = SS = ES of a .COM program; its pointers, its IP and the
// symbol file's addresses are such offsets), 10000h-FFFFFh are linear addresses (B8000h is the
// text screen), and nothing lies at 100000h or above. EIP is IP, ESP is SP, EBP is BP.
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

enum class GdbEnd {
    PROGRAM_ENDED,    // while gdb was connected; the machine's result() tells how
    DETACHED,         // gdb detached and the program then ran on to its end: result()
    KILLED,           // gdb killed the program
    CONNECTION_LOST,  // the connection ended while the program was there: it was stopped
    CANNOT_SERVE,     // no connection (`error` says why)
};

// Listens on 127.0.0.1 only and serves one connection; a second one is refused while it lasts.
GdbEnd serve_gdb(run::DebugMachine& machine, const GdbStubOptions& options, std::string& error);

// veltarun's exit status when gdb killed the program or lost its connection.
constexpr int status_abandoned = 254;

// veltarun --gdb: the program stopped at its first instruction, served on `port`; tells on
// standard error where gdb can connect and how the session ended. Returns veltarun's exit
// status: the program's when it ended (under gdb or after a detach), status_abandoned when it
// was killed or the connection was lost.
int serve_program_to_gdb(const std::string& program, const std::vector<std::uint8_t>& image,
                         run::RunOptions options, std::uint16_t port);

}  // namespace velta::debug
