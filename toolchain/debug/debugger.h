// A source-level debugging session on one .COM program and its debug file, on the machine of
// debug_machine.h: breakpoints on lines and addresses (with conditions and hit counts),
// stepping by line or instruction, the call stack, values in C terms that can be changed.
// Without a debug file the session works at the instruction level.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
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
    BREAKPOINT,   // at a breakpoint: last_breakpoint() says which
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

// A place in the code: a source line, or an address in the program's segment.
struct Location {
    int file = -1;  // -1: an address
    int line = 0;
    std::uint16_t address = 0;
    bool operator==(const Location& o) const
    {
        return file == o.file && (file >= 0 ? line == o.line : address == o.address);
    }
};

struct Breakpoint {
    int id = 0;
    Location where;
    bool enabled = true;
    std::string condition;  // an expression; empty: every time
    unsigned from_hit = 0;  // stops only from this hit on (0 and 1: from the first)
    unsigned hits = 0;      // times it was reached with its condition true
};

// One active call: its function (null for code without debug information), where it stands
// (the next instruction of the innermost, the return address of the others) and its BP.
struct CallFrame {
    const Function* function = nullptr;
    std::uint16_t ip = 0;
    std::uint16_t bp = 0;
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

    // "FILE:LINE" (a line of a file the debug information names, by its name or the name its
    // #include wrote), a function's name (its first line), or an address (hexadecimal, beginning
    // with a digit, or a public symbol). A line without code moves on to the next that has some.
    std::optional<Location> locate(const std::string& text, std::string& error);
    // The nearest line at or after `line` that has code, as a place.
    std::optional<Location> line_location(int file, int line) const;
    // A breakpoint at the place (a line moves on to the next with code); one that is already
    // there is kept as it is. Returns its id, or 0 when there is no code there.
    int set_breakpoint(Location where);
    bool remove_breakpoint(int id);
    Breakpoint* breakpoint(int id);
    const std::vector<Breakpoint>& breakpoints() const { return breakpoints_; }
    int find_breakpoint(const Location& where) const;
    // The breakpoint of the last BREAKPOINT stop, and what went wrong with its condition.
    int last_breakpoint() const { return last_breakpoint_; }
    const std::string& stop_note() const { return stop_note_; }
    // After a step out (or a step that returned): "NAME returned VALUE"; else empty.
    const std::string& return_note() const { return return_note_; }

    std::uint16_t ip();
    SourceLine line();
    SourceLine line_at(std::uint16_t address) const;
    const Function* function();
    run::DebugRegisters registers() { return machine_->registers(); }
    // The active calls, innermost first, and the one whose variables evaluation uses (0 until
    // another is chosen; every run or step chooses 0 again).
    std::vector<CallFrame> call_stack(std::size_t limit = 32);
    bool select_frame(std::size_t index);
    std::size_t selected_frame() const { return selected_frame_; }
    Frame frame();
    // With `allow_changes`, "object = expression" writes the value (memory or a register);
    // `changed` (when given) tells whether it did.
    std::optional<std::string> evaluate(const std::string& expression, std::string& error, bool allow_changes = false,
                                        bool* changed = nullptr);
    std::optional<bool> condition_true(const std::string& expression, std::string& error);
    // A call's parameters as "x = 3, y = 10".
    std::string arguments(const CallFrame& frame);
    std::vector<WatchItem> locals();
    std::vector<std::string> register_lines();
    // An address typed for the memory view: SEGMENT:OFFSET, or an expression in the data
    // segment (an object: where it is; a number: that offset). Numbers are hexadecimal.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> memory_address(const std::string& text, std::string& error);
    // Rows of 16 bytes from segment:offset: address, hex bytes, characters.
    std::vector<std::string> memory_lines(std::uint16_t segment, std::uint16_t offset, int rows);
    Disassembly instruction_at(std::uint16_t offset);
    std::string instruction_line();  // "0100  B80000  MOV AX,0000H" at CS:IP
    // `rows` instructions around CS:IP ("=>" marks it), from the start of its line or function.
    std::vector<std::string> code_lines(int rows);
    // The program's text screen as it stands: 80 x 25 cells of character and attribute.
    std::vector<std::uint16_t> screen_cells();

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
    void begin_action();
    void note_return(const Function* left);
    // The caller's return address and BP, seen from the innermost frame.
    std::pair<std::uint16_t, std::uint16_t> return_of_innermost();
    std::map<std::uint32_t, std::vector<int>> breakpoint_addresses();
    // Counts a hit of the breakpoints at `at`; true when one of them stops the program.
    bool breakpoint_stops(std::uint32_t at);
    std::uint8_t data_byte(std::uint16_t offset);
    std::uint16_t data_word(std::uint16_t offset);
    std::uint32_t code_address(std::uint16_t offset);
    std::string line_of_instruction(std::uint16_t at);

    std::unique_ptr<run::DebugMachine> machine_;
    DebugInfo info_;
    std::vector<Breakpoint> breakpoints_;
    int next_breakpoint_ = 1;
    int last_breakpoint_ = 0;
    std::string stop_note_;
    std::string return_note_;
    std::size_t selected_frame_ = 0;
};

}  // namespace velta::debug
