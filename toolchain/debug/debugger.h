// A source-level debugging session on one .COM program and its debug file, on the machine of
// debug_machine.h: breakpoints on lines, stepping by line or instruction, values in C terms.
// Without a debug file the session works at the instruction level.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "c_values.h"
#include "debug_info.h"
#include "debug_machine.h"
#include "disassemble.h"

namespace velta::debug {

enum class Stop {
    STOPPED,      // a step or run-to ended where it should
    BREAKPOINT,   // at a breakpoint
    INTERRUPTED,  // request_stop() or the poll callback
    ENDED,        // the program ended: end_text() says how
};

struct SourceLine {
    int file = -1;  // -1: no source for this address
    int line = 0;
};

struct WatchItem {
    std::string name;
    std::string value;  // or the reason there is none
};

class Debugger {
public:
    Debugger(std::unique_ptr<run::DebugMachine> machine, DebugInfo info);

    // PROGRAM (a .COM) with NAME.dbg beside it when there is one; `warning` tells when the
    // debug file is missing or unreadable (the session then runs at the instruction level).
    static std::unique_ptr<Debugger> load(const std::string& program, const run::RunOptions& options,
                                          std::string& error, std::string& warning);
    const DebugInfo& info() const { return info_; }
    bool has_source() const { return !info_.lines.empty(); }
    // The source file of main (the file compiled; the others were included), else 0.
    int main_file() const;

    Stop start();                 // on to main's first line
    Stop go();                    // run or continue
    Stop step_into();
    Stop step_over();
    Stop step_out();
    Stop step_instruction();
    Stop run_to(int file, int line);
    // Called between slices of a run (about every 100000 instructions): true interrupts it.
    std::function<bool()> poll;

    // Breakpoints on source lines; a line without code moves to the next line that has some.
    // Returns the line the breakpoint now stands on, or nullopt when it was removed or cannot be set.
    std::optional<int> toggle_breakpoint(int file, int line);
    const std::set<std::pair<int, int>>& breakpoints() const { return breakpoints_; }

    std::uint16_t ip();
    SourceLine line();
    const Function* function();
    run::DebugRegisters registers() { return machine_->registers(); }
    Frame frame();
    std::optional<std::string> evaluate(const std::string& expression, std::string& error);
    std::vector<WatchItem> locals();
    std::vector<std::string> register_lines();
    // Rows of 16 bytes from `offset` in the data segment: offset, hex bytes, characters.
    std::vector<std::string> memory_lines(std::uint16_t offset, int rows);
    Disassembly instruction_at(std::uint16_t offset);
    std::string instruction_line();  // "0100  B80000  MOV AX,0000H" at CS:IP

    bool ended() const { return machine_->ended(); }
    run::RunResult result() const { return machine_->result(); }
    std::string end_text() const;
    run::DebugMachine& machine() { return *machine_; }

private:
    struct Target {
        std::uint32_t address;
        std::uint16_t min_sp;  // the target counts only with SP at least this (0: always)
    };
    Stop run_until(const std::vector<Target>& targets);
    Stop step_line(bool over);
    Stop finish_call(std::uint16_t return_ip, std::uint16_t min_sp);
    std::set<std::uint32_t> breakpoint_addresses();
    std::uint8_t data_byte(std::uint16_t offset);
    std::uint32_t code_address(std::uint16_t offset);

    std::unique_ptr<run::DebugMachine> machine_;
    DebugInfo info_;
    std::set<std::pair<int, int>> breakpoints_;
};

}  // namespace velta::debug
