// The debug file veltald writes (NAME.dbg), read back: source lines, functions with their
// frames, variables with C types, structure layouts, public symbols.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velta::debug {

// A C type as the compiler's type word gives it, with the dimension list and the structure
// number of its base (0: none).
struct CType {
    std::uint16_t word = 0;
    int struct_id = 0;
    std::vector<std::uint16_t> dims;
};

struct LineEntry {
    std::uint16_t address = 0;
    int file = 0;
    int line = 0;
};

struct Variable {
    std::string name;
    bool in_frame = false;        // at BP + offset; otherwise at address
    std::int16_t offset = 0;
    std::uint16_t address = 0;
    CType type;
    int module = -1;              // of a global: the module that defines it (-1: not known)
};

struct Function {
    std::string name;             // the C name
    std::string label;            // the assembly name
    std::uint16_t start = 0, end = 0;  // [start, end)
    std::uint16_t frame = 0;
    std::vector<Variable> locals; // parameters, locals and static locals
    int module = -1;              // the module whose code it is (-1: not known)
};

struct Member {
    std::string name;
    std::uint16_t offset = 0;
    CType type;
};

struct StructInfo {
    std::uint16_t size = 0;
    std::vector<Member> members;
};

struct DebugInfo {
    std::vector<std::string> files;
    std::vector<std::string> modules;  // by number; the items after a "module" line are its
    std::vector<LineEntry> lines;  // by address
    std::vector<Function> functions;
    std::vector<Variable> globals;
    std::map<int, StructInfo> structs;
    std::map<std::string, std::uint16_t> publics;

    const Function* function_at(std::uint16_t address) const;
    const Function* function_named(std::string_view name) const;
    // The line whose code holds `address`: the last entry at or below it in the same function.
    const LineEntry* line_containing(std::uint16_t address) const;
    bool is_line_start(std::uint16_t address) const;
    // Start addresses of the code of `line` in `file`; the first is the lowest.
    std::vector<std::uint16_t> line_addresses(int file, int line) const;
    // The nearest line at or after `line` that has code.
    std::optional<int> line_with_code(int file, int line) const;
    // The first line of a function's body (after its prologue).
    std::optional<std::uint16_t> first_line_address(const Function& f) const;
    // The public symbol at or below an address, as "name+offset".
    std::string symbol_near(std::uint16_t address) const;
};

// Reads the text of a debug file. Unknown lines are skipped (later versions may add kinds);
// a missing or malformed header is an error.
bool parse_debug_info(std::string_view text, DebugInfo& info, std::string& error);

}  // namespace velta::debug
