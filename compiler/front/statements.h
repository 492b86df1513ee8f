// Statements and control flow.
#pragma once

#include <cstdint>

#include "veltacc.h"

namespace veltacc {

struct Compiler;

struct StmtState {
    std::uint16_t label_counter = 0;
    std::uint16_t pending_jump = 0;
    std::uint16_t return_label = 0;
    std::uint16_t break_labels[LOOP_DEPTH] = {};
    std::uint16_t continue_labels[LOOP_DEPTH] = {};
    int loop_depth = 0;
    std::uint16_t case_table[CASE_WORDS] = {};
    int case_count = 0;
    std::uint16_t switch_label = 0;
};

void statement(Compiler& c, int token);
void cond_jump(Compiler& c, int end_token, bool when_true, std::uint16_t label);
bool flush_pending_jump(Compiler& c);
void jump_unless_pending(Compiler& c, std::uint16_t label);
std::uint16_t case_label(Compiler& c);

}  // namespace veltacc
