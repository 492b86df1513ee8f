// Declarations and initialisers: objects, structures, unions, parameters, function definitions.
#pragma once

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
    char param_names[PARAM_COUNT][NAME_SIZE] = {};
    int param_count = 0;
    std::uint16_t member_offset = 0;
    bool union_mode = false;
};

void declaration(Compiler& c, int token, std::uint16_t type);
std::uint16_t struct_body(Compiler& c);
void declare_variable(Compiler& c, std::uint16_t type, std::uint16_t struct_size);
void function_definition(Compiler& c, std::uint16_t type);
bool parameter_declaration(Compiler& c);
void begin_code(Compiler& c);
// The file ended inside a function: its code so far gets its epilogue, and its uninitialised
// static locals their storage, so that the assembly text is whole. No diagnostics.
void close_cut_function(Compiler& c);

}  // namespace veltacc
