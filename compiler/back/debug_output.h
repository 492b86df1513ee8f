// Debug information in the assembly text (-g): source lines of statements, frames, variables
// and structure layouts, as ";@" comment lines that any assembler skips and veltaas reads.
// The layout of these lines is described in man/veltacc.1 (DEBUG INFORMATION).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../front/symbols.h"

namespace veltacc {

struct Compiler;

struct DebugState {
    // Structure number (1 up, 0 none) of a tag, or of the structure an object, pointer or
    // member is made of. Kept for every declaration, written only with -g.
    std::uint16_t struct_of[SYMBOL_ROOM] = {};
    std::uint16_t struct_count = 0;
    std::uint16_t declaring_struct = 0;  // of the declaration being read
    std::uint16_t closed_struct = 0;     // the body that ended last
    std::vector<std::vector<int>> open_members;  // members of each structure body being read
    std::vector<std::uint16_t> open_numbers;
    std::string file;                    // of the last line mark
    std::uint16_t line = 0;
    bool marked = false;
};

// Hooks of the declaration reader; they only keep the table above.
void debug_tag_opens(Compiler& c, int tag);  // before its body: members may point to it
void debug_struct_open(Compiler& c);
void debug_struct_close(Compiler& c, std::uint16_t size);
void debug_declared(Compiler& c);  // the current symbol was just defined or redeclared
// -x: a structure or union of the type table got its body: its number, and its lines with -g.
void debug_struct_x(Compiler& c, std::uint16_t type);

// A declaration's structure number lasts for its declarators; nested ones restore the outer.
struct DebugStructScope {
    explicit DebugStructScope(Compiler& compiler);
    ~DebugStructScope();
    DebugStructScope(const DebugStructScope&) = delete;
    DebugStructScope& operator=(const DebugStructScope&) = delete;
    Compiler& c;
    std::uint16_t saved;
};

// Output hooks, each a no-op without -g.
void gen_debug_statement(Compiler& c, int token);  // before the code of a statement
// Before code of a line that starts no statement: the while of a do, a line of an asm block.
void gen_debug_line(Compiler& c);
// Before the test of a for loop: its line again, so that each pass through the loop shows it.
void gen_debug_loop_test(Compiler& c);
void gen_debug_function_entry(Compiler& c, int symbol, std::uint16_t frame_size);
void gen_debug_function_end(Compiler& c);  // before the epilogue: the closing brace's line
void gen_debug_locals(Compiler& c);        // after the epilogue
void gen_debug_globals(Compiler& c);       // before END

}  // namespace veltacc
