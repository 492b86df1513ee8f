// Expression code selection: the accumulator model and its instruction templates.
#pragma once

#include <cstdint>

#include "../front/veltacc.h"

namespace veltacc {

struct Compiler;

struct CodeState {
    bool byte_pending = false;   // AL holds a char value, AH not yet set from it
    bool byte_unsigned = false;  // that char is unsigned: it widens with zeros, else by its sign
    bool byte_wrapped = false;   // that char is an 8-bit sum or difference (for -w)
    bool temp_wrapped = false;   // ?temp holds such a char (for -w)
    bool flags_invalid = false;  // a branch must test the accumulator first
    bool bx_popped = false;      // the word of a KIND_BX_REF operand is already in BX
    std::uint8_t long_routines = 0;  // -x: the run-time routines of long named EXTRN so far
};

// -x: the run-time routines of long (DX:AX op CX:BX, or DX:AX shifted by CL).
enum : int { LONG_MUL, LONG_DIV, LONG_UDIV, LONG_MOD, LONG_UMOD, LONG_SHL, LONG_SHR, LONG_SAR };

void gen_operation(Compiler& c, int op, std::uint16_t acc_type, int kind, std::uint16_t value,
                   std::uint16_t type);
void gen_acc_op(Compiler& c, int op, std::uint16_t type);
// Widens a pending char by its own sign (CBW) or with zeros (unsigned char), whatever the
// type it is widened for.
void gen_widen(Compiler& c, std::uint16_t type);
// AL now holds a byte of `type` (a byte type) whose AH is not set from it: a word cast to a
// char, or a char taken as another char type.
void gen_byte_result(Compiler& c, std::uint16_t type);
void gen_call(Compiler& c, int kind, std::uint16_t value, std::uint16_t type, int arg_count);
void gen_load_si(Compiler& c, const Operand& operand);
void gen_address_si(Compiler& c, const Operand& operand);
void write_operand(Compiler& c, int kind, std::uint16_t value, std::uint16_t type);
// -x: `size` bytes into the object `symbol` from the data under label "?source", or, with
// source 0, from the address in AX.
void gen_block_copy(Compiler& c, int symbol, std::uint16_t source, std::uint16_t size);
void pop_bx(Compiler& c, int kind);

// -x, long in DX:AX. Instruction lines as written ("A\n B" for two).
void gen_lines(Compiler& c, const char* text);
// MOV register,word of the operand, or (store) MOV word of the operand,register; the word is
// the low or the high one of a long at the operand's place, or of a constant's 32 bits.
void gen_long_move(Compiler& c, const char* reg, bool store, int kind, std::uint16_t value, std::uint16_t type,
                   bool high, std::uint32_t bits = 0);
void gen_long_call(Compiler& c, int routine);
// -x: `size` bytes from the address in SI to the one in DI (structures as values).
void gen_copy_si_di(Compiler& c, std::uint16_t size);
// -x: copies `size` bytes from the address in AX (else SI) to -at[BP], whose address it pushes;
// `pop` (if any) then pops it into a register.
void gen_frame_copy(Compiler& c, bool from_ax, std::uint16_t at, std::uint16_t size, const char* pop);

}  // namespace veltacc
