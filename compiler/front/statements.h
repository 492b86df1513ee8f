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
    std::uint16_t case_table[CASE_WORDS_X] = {};
    int case_count = 0;
    std::uint16_t switch_label = 0;
    bool default_seen = false;  // in the innermost switch
    // Statements (and structure bodies) open at once; bounds the recursion on absurd input.
    int nesting = 0;
};

// Deeper nesting of statements or structure bodies ends the run with "Nesting too deep".
inline constexpr int STMT_NESTING_LIMIT = 400;

void statement(Compiler& c, int token);
void cond_jump(Compiler& c, int end_token, bool when_true, std::uint16_t label);
bool flush_pending_jump(Compiler& c);
void jump_unless_pending(Compiler& c, std::uint16_t label);
std::uint16_t case_label(Compiler& c);
std::uint16_t new_label(Compiler& c);

// Counts one level of statement or structure nesting for as long as it lives.
struct StatementNesting {
    Compiler& c;
    explicit StatementNesting(Compiler& compiler);
    ~StatementNesting();
    StatementNesting(const StatementNesting&) = delete;
    StatementNesting& operator=(const StatementNesting&) = delete;
};

}  // namespace veltacc
