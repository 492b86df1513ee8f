// Warnings for the places where standard C code is likely to mean something else in this
// language (option -w). They are printed in the diagnostic line format with "Warning: " before
// the message, are never counted and change nothing else: without -w every hook is silent.
#pragma once

#include <array>
#include <cstdint>

#include "veltacc.h"

namespace veltacc {

struct Compiler;

struct WarnState {
    // The && or || whose right operand is being read, and the expression nesting of the
    // parse_binary call that reads it; 0 when none.
    int logical_op = 0;
    int logical_nesting = 0;
    int block_depth = 0;          // braces of compound statements open in the current function
    int switch_block_depth = -1;  // the depth inside the innermost switch's own block; -1: none
    // Per symbol: the size of the structure type it was declared with; 0: none.
    std::array<std::uint16_t, SYMBOL_ROOM> structure{};
    int dimensions_left = 0;      // of the array operand that the last subscripts left
    bool standard_c_noted = false;  // warn_standard_c has spoken
};

// "file(line): Warning: message" on the message stream, when -w is on.
void report_warning(Compiler& c, const char* message);

// While the right operand of && or || is read: an unparenthesised ||, && or ?: directly in it.
class LogicalOperand {
public:
    LogicalOperand(Compiler& c, int op);
    ~LogicalOperand();
    LogicalOperand(const LogicalOperand&) = delete;
    LogicalOperand& operator=(const LogicalOperand&) = delete;

private:
    Compiler& c_;
    int saved_op_, saved_nesting_;
};
// Pre: `op` is the binary operator that parse_binary is about to read the right side of.
void warn_binary_operator(Compiler& c, int op);

// p + n, p - n, p += n, p -= n on a pointer to a word, and p - q of two such pointers.
void warn_pointer_arithmetic(Compiler& c, int op, std::uint16_t left_type, std::uint16_t right_type,
                             bool right_is_zero);

// The operands of a binary operator as parsed (constants not yet typed by the other side): an
// unsigned char that makes a comparison or division unsigned, a constant over 32767 in a
// signed one, a right shift of a signed value, steps of a pointer to a structure.
void warn_operands(Compiler& c, int op, const Operand& left, const Operand& right);
// Whether the result of `left op right`, a word, is unsigned only through an unsigned char.
bool promoted_by_unsigned_char(const Operand& left, const Operand& right);
// ++ or -- on the operand.
void warn_step(Compiler& c, const Operand& operand);
// An array operand about to become its address: a structure used as a value.
void warn_structure_value(Compiler& c, const Operand& operand, bool subscripted);
// A char that is an 8-bit sum or difference is being widened to a word.
void warn_wrapped_byte(Compiler& c);
// A line end inside a string literal, raw or after a backslash.
void warn_line_end_in_string(Compiler& c, bool after_backslash);
// Without -x: the first construct that only the extended language has (`construct` names it)
// gets one warning that -x accepts it; later ones get none.
void warn_standard_c(Compiler& c, const char* construct);
// Pre: -w, without -x; input_ptr is at the start of a line about to be read for directives.
void warn_directive_line(Compiler& c);
// Pre: -w, without -x; source_line holds a line of a skipped conditional part.
void warn_skipped_line(Compiler& c);

// Pre: name and body were read; `rest` is what follows the body on the #define line.
void warn_macro_definition(Compiler& c, const char* name, const char* rest);

// A type word of standard C that the language lacks, read as an identifier (ident_buffer).
void warn_identifier(Compiler& c);

// A call to a name never declared: ident_buffer holds the name.
void warn_implicit_function(Compiler& c);

// A block being compiled: counts braces for the case-label check.
class WarnBlock {
public:
    explicit WarnBlock(Compiler& c);
    ~WarnBlock();
    WarnBlock(const WarnBlock&) = delete;
    WarnBlock& operator=(const WarnBlock&) = delete;

private:
    Compiler& c_;
};

// A switch whose body starts with `body_token`: a body that is not a block is warned about,
// and case labels are checked against the switch's own block while the switch lasts.
class WarnSwitch {
public:
    WarnSwitch(Compiler& c, int body_token);
    ~WarnSwitch();
    WarnSwitch(const WarnSwitch&) = delete;
    WarnSwitch& operator=(const WarnSwitch&) = delete;

private:
    Compiler& c_;
    int saved_depth_;
};
// A case or default label: it should stand directly in its switch's block.
void warn_case_label(Compiler& c, const char* keyword);

}  // namespace veltacc
