// Declarations and initialisers: objects, structures, unions, parameters, function definitions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver.h"
#include "veltacc.h"

namespace veltacc {

struct Compiler;

// Switches string folding off for as long as it lives (when asked to): a literal whose bytes
// are given back to the pool must not have been merged with an earlier one.
struct FoldingOff {
    Options& options;
    bool saved;
    bool active;
    FoldingOff(Options& o, bool when) : options(o), saved(o.opt_fold), active(when)
    {
        if (active)
            options.opt_fold = false;
    }
    ~FoldingOff()
    {
        if (active)
            options.opt_fold = saved;
    }
    FoldingOff(const FoldingOff&) = delete;
    FoldingOff& operator=(const FoldingOff&) = delete;
};

struct DeclState {
    std::uint8_t fn_state = FN_OUTSIDE;
    int current_function = 0;
    std::uint16_t function_number = 0;
    std::uint16_t frame_size = 0;
    char param_names[PARAM_COUNT][NAME_ROOM] = {};
    int param_count = 0;
    std::uint16_t member_offset = 0;
    bool union_mode = false;
    // The extended language. Locals are addressed from BP down (value word n: -n[BP]) and the
    // frame is known only at the function's end, so the prologue is written then, where the
    // function began (prologue_at, in the output held since).
    std::uint16_t block = 0;           // of the declarations being read; 0 outside functions
    std::uint16_t block_count = 0;     // blocks so far
    std::uint16_t frame_max = 0;       // the deepest frame of the function's blocks
    bool body_block = false;           // the next block is a function body: the parameters' scope
    bool prologue_pending = false;
    std::size_t prologue_at = 0;
    int typedef_count = 0;             // typedef names made so far: with none, no name is one
    // Structure parameters: the caller passes the address, the function copies the structure
    // into a local of its own (the symbol) when its code begins.
    int struct_params[PARAM_COUNT] = {};
    std::uint16_t struct_param_offsets[PARAM_COUNT] = {};
    int struct_param_count = 0;
    std::uint16_t return_buffer = 0;   // the label of the copy of a structure returned; 0: none yet
};

void declaration(Compiler& c, int token, std::uint16_t type);
std::uint16_t struct_body(Compiler& c);
void declare_variable(Compiler& c, std::uint16_t type, std::uint16_t struct_size);
void function_definition(Compiler& c, std::uint16_t type);
bool parameter_declaration(Compiler& c);
void begin_code(Compiler& c);
// The end of a function's body: epilogue, the checks of its locals, their static storage.
void finish_function(Compiler& c);

// The extended language (-x).
void declaration_x(Compiler& c, int token);
// `token` (an identifier's name in ident_buffer) starts a declaration.
bool starts_declaration_x(Compiler& c, int token);
// `token` starts a type name; `name` is the identifier's when it is one.
bool starts_type_name_x(Compiler& c, int token, const char* name);
// type-name (specifiers and an abstract declarator) from `token` on: its type.
std::uint16_t type_name_x(Compiler& c, int token);

// A block of the extended language: its locals leave scope at its end, and the frame space
// they took is used again by the blocks that follow.
struct BlockScopeX {
    std::uint16_t block;
    int first_local;
    std::uint16_t frame_size;
    bool shared;  // the function body: the parameters' scope
};
void open_block_x(Compiler& c, BlockScopeX& scope);
void close_block_scope_x(Compiler& c, const BlockScopeX& scope);
// The function's prologue in its place, now that its frame is known (nothing without -x).
void finish_prologue_x(Compiler& c);
// The file ended inside a function: its code so far gets its epilogue, and its uninitialised
// static locals their storage, so that the assembly text is whole. No diagnostics.
void close_cut_function(Compiler& c);

}  // namespace veltacc
