// Expression evaluation: the precedence climber over the operand stack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "veltacc.h"

namespace veltacc {

struct Compiler;

struct ExprState {
    Operand stack[EXPR_STACK_SIZE];
    int depth = 0;
    // The accumulator holds v and the expression's value is really !v.
    bool not_pending = false;
    // Parse functions active at once; bounds the recursion on absurdly nested input.
    int nesting = 0;
    // -x: the last value of expression_statement or constant_expression, as it was.
    Operand last{};
    // -x: where the text that makes the value of && or || 0 or 1 begins and ends, and the flag
    // state before it: a condition, which needs only the truth, takes the text back.
    std::size_t truth_at = 0, truth_end = 0;
    bool truth_flags_invalid = false;
};

// Nested parse calls beyond this end the run with "Expression stack overflow".
inline constexpr int EXPR_NESTING_LIMIT = 400;

// Registers named to spill.
enum : int { SPILL_ACC = 1, SPILL_SI = 2, SPILL_BOTH = 3 };

std::uint16_t expression_statement(Compiler& c, int end_token);
void expression_list(Compiler& c, int end_token);
// Returns the kind; `exact`, when given, receives a constant's whole value (see Operand).
int constant_expression(Compiler& c, std::uint16_t& value, std::int32_t* exact = nullptr);
int parse_binary(Compiler& c, int op);
void parse_unary(Compiler& c);
void unary_operator(Compiler& c, int token);
void binary_operator(Compiler& c, int op);
void load_accumulator(Compiler& c, std::uint16_t target_type, Operand operand);
void store_accumulator(Compiler& c, std::uint16_t type, Operand operand);
void address_to_si(Compiler& c, Operand operand);
void spill(Compiler& c, int registers);
void flush_not(Compiler& c, std::uint16_t type = 0);
void es_push(Compiler& c, Operand operand);
Operand es_pop(Compiler& c);
void es_reset(Compiler& c);
// -x: a condition's value in AX is needed only as a truth: the 0 or 1 of && or || just made goes.
void truth_only_x(Compiler& c);
std::uint16_t result_type(std::uint16_t left, std::uint16_t right);

// -x: long and unsigned long, in DX:AX.
constexpr bool is_long_ctype(std::uint16_t type) { return type == 7 || type == 8; }  // CT_LONG, CT_ULONG
// The 32 bits of a constant as a long: a long's own, an int's by its sign, an unsigned's with zeros.
std::uint32_t long_bits(const Operand& constant);
// The value in DX:AX as `target` (CT_LONG or CT_ULONG), from an operand of any integer type.
Operand load_long(Compiler& c, Operand operand, std::uint16_t target);
// AX:DX of the accumulator (an int there) widened to a long by its type.
void extend_to_long(Compiler& c, std::uint16_t type);
// A long's truth in AX (OR of its words), the flags set by it.
Operand load_long_truth(Compiler& c, Operand operand);

// Dimension list of a symbol, read defensively: an aux word that is not a list index yields none.
int dimension_count(Compiler& c, int symbol);
std::uint16_t dimension_size(Compiler& c, int symbol, int index);

}  // namespace veltacc
