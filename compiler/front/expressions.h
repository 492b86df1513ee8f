// Expression evaluation: the precedence climber over the operand stack.
#pragma once

#include <cstdint>

#include "veltacc.h"

namespace veltacc {

struct Compiler;

struct ExprState {
    Operand stack[EXPR_STACK_SIZE];
    int depth = 0;
    bool not_pending = false;
};

// Registers named to spill.
enum : int { SPILL_ACC = 1, SPILL_SI = 2, SPILL_BOTH = 3 };

std::uint16_t expression_statement(Compiler& c, int end_token);
void expression_list(Compiler& c, int end_token);
int constant_expression(Compiler& c, std::uint16_t& value);  // returns the kind
int parse_binary(Compiler& c, int op);
void parse_unary(Compiler& c);
void load_accumulator(Compiler& c, std::uint16_t target_type, Operand operand);
void store_accumulator(Compiler& c, std::uint16_t type, Operand operand);
void address_to_si(Compiler& c, Operand operand);
void spill(Compiler& c, int registers);
void flush_not(Compiler& c);
void es_push(Compiler& c, Operand operand);
Operand es_pop(Compiler& c);
std::uint16_t result_type(std::uint16_t left, std::uint16_t right);

}  // namespace veltacc
