// The execution engine as a debugger sees it: registers, memory, one instruction at a time, or
// on until a breakpoint. DOS, BIOS and keyboard services are the machine's own, as in a run.
// Debuggers (the debug core, the gdb stub) are written against this interface only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dos_machine.h"

namespace velta::run {

struct DebugRegisters {
    std::uint16_t ax = 0, cx = 0, dx = 0, bx = 0, sp = 0, bp = 0, si = 0, di = 0;
    std::uint16_t ip = 0, flags = 0, cs = 0, ss = 0, ds = 0, es = 0;
};

enum class Halt {
    STEPPED,      // the requested instruction(s) ran
    BREAKPOINT,   // the next instruction's address is a breakpoint
    INTERRUPTED,  // interrupt() was called, or a wait for input ended (set_wake_fd)
    ENDED,        // the program ended or the machine stopped it: see result()
};

inline std::uint32_t linear_address(std::uint16_t segment, std::uint16_t offset)
{
    return ((static_cast<std::uint32_t>(segment) << 4) + offset) & 0xFFFFF;
}

class DebugMachine {
public:
    virtual ~DebugMachine() = default;
    virtual DebugRegisters registers() = 0;
    virtual void set_registers(const DebugRegisters& r) = 0;
    virtual std::uint8_t read_byte(std::uint32_t linear) = 0;
    virtual void write_byte(std::uint32_t linear, std::uint8_t value) = 0;
    // One instruction; an INT the machine services counts as one.
    virtual Halt step() = 0;
    // Runs until the instruction at one of `breakpoints` (linear addresses) is next, the end,
    // an interrupt(), or `limit` instructions (0: no limit; then the result is STEPPED). The
    // instruction at CS:IP runs first even when it is a breakpoint, so a run can leave one.
    virtual Halt run(const std::set<std::uint32_t>& breakpoints, std::uint64_t limit) = 0;
    // Safe from a signal handler or another thread; a run stops within a slice of instructions.
    void interrupt() { interrupt_requested_ = true; }
    // While the program waits for console input, data or the end on `fd` (a debugger's
    // connection) ends the wait if the waiting call has taken no input yet: the call is left
    // undone, CS:IP on its INT so that it is made again, and run() or step() returns INTERRUPTED.
    // -1, the default: a wait ends only with input.
    virtual void set_wake_fd(int fd) { (void)fd; }
    virtual bool ended() const = 0;
    virtual RunResult result() const = 0;  // meaningful once ended()

protected:
    std::atomic<bool> interrupt_requested_{false};
};

// The program loaded as run_program would run it, stopped before its first instruction.
// nullptr with `error` set when it cannot start (too big, bad command tail).
std::unique_ptr<DebugMachine> start_debug_machine(const std::vector<std::uint8_t>& image, const RunOptions& options,
                                                  std::string& error);

}  // namespace velta::run
