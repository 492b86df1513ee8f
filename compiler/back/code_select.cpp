// Expression code selection: the accumulator model. Every request of the expression evaluator
// becomes one or a few instruction lines; the only state is what the last instructions left in
// AL/AX, the flags and BX.
#include "code_select.h"

#include <array>

#include "../front/compiler.h"
#include "asm_output.h"

namespace veltacc {

namespace {

// How an operation reads its operand before the template proper.
enum class Form : std::uint8_t {
    plain,     // the byte or word template
    multiply,  // the constant 2 is a shift; otherwise CX is loaded, order free
    divide,    // CX is loaded keeping the order (left in AX, right in CX)
    shift,     // the count goes to CL or CX
    compare,   // CX and AX are set up for a run-time comparison routine
};

// When the trailer is written.
enum class Trailer : std::uint8_t {
    none,
    zero_extend,  // a byte operand combined with a word accumulator
    always,
};

// One operation of gen_operation. Templates write the operand where "|" stands; "\n " inside a
// template starts another instruction line.
struct CodeOp {
    const char* byte_template;
    const char* word_template;
    Trailer trailer_when;
    const char* trailer;           // signed accumulator type (or the only one)
    const char* unsigned_trailer;  // unsigned accumulator type
    Form form;
    bool needs_word;               // the accumulator must hold a full word first
    bool flags_invalid;            // flag state afterwards (not applied by OP_STORE)
    const char* routine;           // comparison routine called
    // A signed char operand combined with a word accumulator: widened by its sign in AX first,
    // the accumulator kept in CX meanwhile (nullptr: the operation has no such form).
    const char* signed_byte_template;
};

constexpr std::array<CodeOp, OP_SAR + 1> code_ops{{
    /* OP_LOAD  */ {"MOV AL,|", "MOV AX,|", Trailer::none, nullptr, nullptr, Form::plain, false, true, nullptr, nullptr},
    /* OP_STORE */ {"MOV |,AL", "MOV |,AX", Trailer::none, nullptr, nullptr, Form::plain, false, false, nullptr, nullptr},
    /* OP_ADD   */ {"ADD AL,|", "ADD AX,|", Trailer::zero_extend, "ADC AH,0", "ADC AH,0", Form::plain, false, false, nullptr, "MOV CX,AX\n MOV AL,|\n CBW\n ADD AX,CX"},
    /* OP_SUB   */ {"SUB AL,|", "SUB AX,|", Trailer::zero_extend, "SBB AH,0", "SBB AH,0", Form::plain, false, false, nullptr, "MOV CX,AX\n MOV AL,|\n CBW\n XCHG AX,CX\n SUB AX,CX"},
    /* OP_MUL   */ {nullptr, nullptr, Trailer::always, "IMUL CX", "MUL CX", Form::multiply, true, true, nullptr, nullptr},
    /* OP_DIV   */ {nullptr, nullptr, Trailer::always, "CWD\n IDIV CX", "XOR DX,DX\n DIV CX", Form::divide, true, true, nullptr, nullptr},
    /* OP_MOD   */ {nullptr, nullptr, Trailer::always, "CWD\n IDIV CX\n MOV AX,DX", "XOR DX,DX\n DIV CX\n MOV AX,DX", Form::divide, true, true, nullptr, nullptr},
    /* OP_AND   */ {"AND AL,|", "AND AX,|", Trailer::zero_extend, "XOR AH,AH", "XOR AH,AH", Form::plain, false, false, nullptr, "MOV CX,AX\n MOV AL,|\n CBW\n AND AX,CX"},
    /* OP_OR    */ {"OR AL,|", "OR AX,|", Trailer::none, nullptr, nullptr, Form::plain, false, false, nullptr, "MOV CX,AX\n MOV AL,|\n CBW\n OR AX,CX"},
    /* OP_XOR   */ {"XOR AL,|", "XOR AX,|", Trailer::none, nullptr, nullptr, Form::plain, false, false, nullptr, "MOV CX,AX\n MOV AL,|\n CBW\n XOR AX,CX"},
    /* OP_SHL   */ {"MOV CL,|", "MOV CX,|", Trailer::always, "SHL AX,CL", "SHL AX,CL", Form::shift, true, true, nullptr, nullptr},
    /* OP_SHR   */ {"MOV CL,|", "MOV CX,|", Trailer::always, "SHR AX,CL", "SHR AX,CL", Form::shift, true, true, nullptr, nullptr},
    /* OP_EQ    */ {nullptr, "MOV CX,|", Trailer::none, nullptr, nullptr, Form::compare, true, false, "?eq", nullptr},
    /* OP_NE    */ {nullptr, "MOV CX,|", Trailer::none, nullptr, nullptr, Form::compare, true, false, "?ne", nullptr},
    /* OP_LT    */ {nullptr, "MOV CX,AX\n MOV AX,|", Trailer::none, nullptr, nullptr, Form::compare, true, false, "?lt", nullptr},
    /* OP_LE    */ {nullptr, "MOV CX,AX\n MOV AX,|", Trailer::none, nullptr, nullptr, Form::compare, true, false, "?le", nullptr},
    /* OP_GT    */ {nullptr, "MOV CX,AX\n MOV AX,|", Trailer::none, nullptr, nullptr, Form::compare, true, false, "?gt", nullptr},
    /* OP_GE    */ {nullptr, "MOV CX,AX\n MOV AX,|", Trailer::none, nullptr, nullptr, Form::compare, true, false, "?ge", nullptr},
    /* OP_ULT   */ {nullptr, "MOV CX,AX\n MOV AX,|", Trailer::none, nullptr, nullptr, Form::compare, true, false, "?ult", nullptr},
    /* OP_ULE   */ {nullptr, "MOV CX,AX\n MOV AX,|", Trailer::none, nullptr, nullptr, Form::compare, true, false, "?ule", nullptr},
    /* OP_UGT   */ {nullptr, "MOV CX,AX\n MOV AX,|", Trailer::none, nullptr, nullptr, Form::compare, true, false, "?ugt", nullptr},
    /* OP_UGE   */ {nullptr, "MOV CX,AX\n MOV AX,|", Trailer::none, nullptr, nullptr, Form::compare, true, false, "?uge", nullptr},
    /* OP_SAR   */ {"MOV CL,|", "MOV CX,|", Trailer::always, "SAR AX,CL", "SAR AX,CL", Form::shift, true, true, nullptr, nullptr},
}};

// Byte operands of the comparisons and of the CX loads: zero-extended when unsigned, else CBW.
constexpr const char* compare_unsigned_byte = "MOV CX,AX\n MOV AL,|\n XOR AH,AH";
constexpr const char* compare_signed_byte = "MOV CX,AX\n MOV AL,|\n CBW";
constexpr const char* cx_word = "MOV CX,|";
constexpr const char* cx_unsigned_byte = "MOV CL,|\n XOR CH,CH";
constexpr const char* cx_signed_byte_any_order = "MOV CX,AX\n MOV AL,|\n CBW";
constexpr const char* cx_signed_byte_keep_order = "MOV CX,AX\n MOV AL,|\n CBW\n XCHG AX,CX";
constexpr const char* unknown_operation = "?D? |";

// How an accumulator operation treats a pending byte.
enum class Widen : std::uint8_t {
    first,      // widen, then the word instruction
    keep,       // byte_pending stays as it is
    clear,      // byte_pending is cleared (the instruction sets all of AX)
    byte_form,  // a byte type uses the byte instruction and sets byte_pending; else widen first
};

enum class Flags : std::uint8_t { unchanged, valid, invalid };

struct AccOp {
    const char* byte_text;  // used for a byte type when widen is byte_form
    const char* word_text;
    const char* pointer_text;  // a pointer to a two-byte object (increment and decrement)
    Widen widen;
    Flags flags;
};

constexpr std::array<AccOp, ACC_INDEX + 1> acc_ops{{
    /* ACC_PUSH        */ {nullptr, "PUSH AX", nullptr, Widen::first, Flags::unchanged},
    /* ACC_PUSH_SI     */ {nullptr, "PUSH SI", nullptr, Widen::keep, Flags::unchanged},
    /* ACC_TO_TEMP     */ {"MOV BYTE PTR DGRP:?temp,AL", "MOV DGRP:?temp,AX", nullptr, Widen::byte_form, Flags::unchanged},
    /* ACC_FROM_SI     */ {nullptr, "MOV AX,SI", nullptr, Widen::clear, Flags::invalid},
    /* ACC_NOT         */ {"NOT AL", "NOT AX", nullptr, Widen::byte_form, Flags::invalid},
    /* ACC_NEG         */ {"NEG AL", "NEG AX", nullptr, Widen::byte_form, Flags::valid},
    /* ACC_LOGICAL_NOT */ {nullptr, "CALL ?not", nullptr, Widen::first, Flags::valid},
    /* ACC_INCREMENT   */ {"INC AL", "INC AX", "ADD AX,2", Widen::byte_form, Flags::valid},
    /* ACC_DECREMENT   */ {"DEC AL", "DEC AX", "SUB AX,2", Widen::byte_form, Flags::valid},
    /* ACC_INDEX       */ {nullptr, "ADD SI,AX", nullptr, Widen::first, Flags::invalid},
}};

constexpr AccOp unknown_acc_op{"?S?", "?S?", nullptr, Widen::byte_form, Flags::valid};

// Pointer depth 2 or more, or depth 1 to a word: increments step by 2.
constexpr bool points_to_word(std::uint16_t type)
{
    int depth = pointer_depth(type);
    return depth >= 2 || (depth == 1 && !(type & TYPE_CHAR));
}

bool is_global_symbol(Compiler& c, int index)
{
    std::uint16_t type = c.symbol(index).type;
    return index < c.sym.global_count || (type & (TYPE_STATIC | TYPE_EXTERN));
}

// Writes a template, the operand text standing in for each "|".
void write_template(Compiler& c, const char* text, int kind, std::uint16_t value, std::uint16_t type)
{
    for (const char* p = text; *p; ++p) {
        if (*p == '|')
            write_operand(c, kind, value, type);
        else
            out_char(c, *p);
    }
}

void instruction_line(Compiler& c, const char* text)
{
    out_char(c, ' ');
    out_text(c, text);
    out_char(c, '\n');
}

}  // namespace

void pop_bx(Compiler& c, int kind)
{
    if (c.code.bx_popped) {
        c.code.bx_popped = false;
        return;
    }
    instruction_line(c, "POP BX");
    if (kind == KIND_BX_REF)
        c.code.bx_popped = true;
}

void write_operand(Compiler& c, int kind, std::uint16_t value, std::uint16_t type)
{
    switch (kind) {
    case KIND_CONST:
        out_signed(c, value);
        return;
    case KIND_STRING:
        out_text(c, "OFFSET DGRP:?0+");
        out_signed(c, value);
        return;
    case KIND_SYMBOL: {
        if (value >= c.sym.capacity) break;
        const Symbol& symbol = c.symbol(value);
        if (is_global_symbol(c, value)) {
            std::uint16_t cls = type_class(symbol.type);
            if (cls != CLASS_FUNCTION && cls != CLASS_LABEL)
                out_text(c, "DGRP:");
            write_symbol_name(c, value);
        } else if (symbol.type & TYPE_ARGUMENT) {
            out_signed(c, static_cast<std::uint16_t>(symbol.value + 4));
            out_text(c, "[BP]");
        } else {
            // -x lays locals out from BP down; the language from the frame's low end.
            out_char(c, '-');
            out_signed(c, c.extended() ? symbol.value : static_cast<std::uint16_t>(c.out.frame_size - symbol.value));
            out_text(c, "[BP]");
        }
        return;
    }
    case KIND_TEMP:
        if (is_byte_type(type))
            out_text(c, "BYTE PTR ");
        out_text(c, "DGRP:?temp");
        return;
    case KIND_SI_REF:
        out_text(c, "[SI]");
        return;
    case KIND_STACKED:
        out_text(c, "BX");
        return;
    case KIND_STACKED_REF:
    case KIND_BX_REF:
        out_text(c, "[BX]");
        return;
    default:
        break;
    }
    out_unsigned(c, static_cast<std::uint16_t>(kind));
    out_char(c, '?');
}

namespace {

void set_byte_pending(Compiler& c, std::uint16_t type)
{
    c.code.byte_pending = true;
    c.code.byte_unsigned = type & TYPE_UNSIGNED;
    c.code.byte_wrapped = false;
}

}  // namespace

// The byte's own type decides, not the one it is widened for: a signed char taken as unsigned
// is the unsigned word of its value (-1 gives 65535, as a cast gives it).
void gen_widen(Compiler& c, std::uint16_t)
{
    if (!c.code.byte_pending)
        return;
    if (c.code.byte_wrapped)
        warn_wrapped_byte(c);
    c.code.byte_wrapped = false;
    if (c.code.byte_unsigned) {
        instruction_line(c, "XOR AH,AH");
        c.code.flags_invalid = true;
    } else {
        instruction_line(c, "CBW");
    }
    c.code.byte_pending = false;
}

void gen_byte_result(Compiler& c, std::uint16_t type)
{
    // A word taken as a byte: the flags tell of the word, so a test reads AL again.
    if (!c.code.byte_pending)
        c.code.flags_invalid = true;
    set_byte_pending(c, type);
}

void gen_operation(Compiler& c, int op, std::uint16_t acc_type, int kind, std::uint16_t value,
                   std::uint16_t type)
{
    if (kind == KIND_STACKED || kind == KIND_STACKED_REF || kind == KIND_BX_REF)
        pop_bx(c, kind);
    if (kind == KIND_STACKED)
        type &= static_cast<std::uint16_t>(~TYPE_CHAR);  // BX holds a word
    bool byte_operand = is_byte_type(type);
    bool keep_byte = is_byte_type(acc_type) && c.code.byte_pending;
    // An 8-bit sum stays one through the bitwise operations (but for a mask, which C's sum
    // would give the same bits); the others start afresh.
    bool wrapped = ((op == OP_AND && kind != KIND_CONST) || op == OP_OR || op == OP_XOR) && c.code.byte_pending &&
                   c.code.byte_wrapped;
    if (kind == KIND_TEMP && byte_operand && c.code.temp_wrapped && !keep_byte && op != OP_LOAD)
        warn_wrapped_byte(c);  // joins a word

    if (op < 0 || op > OP_SAR) {
        // Not an operation of this code generator: a marker the assembler rejects.
        if (!keep_byte) gen_widen(c, acc_type); else set_byte_pending(c, acc_type);
        c.code.flags_invalid = false;
        out_char(c, ' ');
        write_template(c, unknown_operation, kind, value, type);
        out_char(c, '\n');
        return;
    }

    const CodeOp& entry = code_ops[op];
    // The byte that stays in AL: a loaded one has the operand's type, a result the accumulator's.
    std::uint16_t byte_type = acc_type;
    if (op == OP_LOAD) {
        c.code.byte_pending = false;
        keep_byte = byte_operand;
        byte_type = type;
    }
    const char* text = byte_operand ? entry.byte_template : entry.word_template;
    const char* trailer = nullptr;
    bool unsigned_acc = acc_type & TYPE_UNSIGNED;
    bool flags_invalid = entry.flags_invalid;
    switch (entry.form) {
    case Form::plain:
        break;
    case Form::multiply:
    case Form::divide:
        if (entry.form == Form::multiply && kind == KIND_CONST && value == 2) {
            text = "SAL AX,1";
            flags_invalid = false;
            break;
        }
        if (!byte_operand)
            text = cx_word;
        else if (type & TYPE_UNSIGNED)
            text = cx_unsigned_byte;
        else
            text = entry.form == Form::multiply ? cx_signed_byte_any_order : cx_signed_byte_keep_order;
        trailer = unsigned_acc ? entry.unsigned_trailer : entry.trailer;
        break;
    case Form::shift:
        text = byte_operand || kind == KIND_CONST ? entry.byte_template : entry.word_template;
        trailer = entry.trailer;
        break;
    case Form::compare:
        if (byte_operand)
            text = type & TYPE_UNSIGNED ? compare_unsigned_byte : compare_signed_byte;
        break;
    }
    if (entry.signed_byte_template && byte_operand && !keep_byte && !(type & TYPE_UNSIGNED)) {
        // A signed char joins a word by its sign; a constant is that word already.
        text = kind == KIND_CONST ? entry.word_template : entry.signed_byte_template;
    } else if (entry.trailer_when == Trailer::zero_extend && byte_operand && !keep_byte) {
        trailer = entry.trailer;
    }

    if (entry.needs_word || !keep_byte) {
        gen_widen(c, acc_type);
    } else {
        set_byte_pending(c, byte_type);
        c.code.byte_wrapped = wrapped || op == OP_ADD || op == OP_SUB ||
                              (kind == KIND_TEMP && c.code.temp_wrapped && op != OP_STORE);
    }
    // OR AL or XOR AL into a word sets the flags by AL alone: a test of the word must look again.
    if (byte_operand && (op == OP_OR || op == OP_XOR) && !keep_byte && text == entry.byte_template) [[unlikely]]
        flags_invalid = true;
    if (op != OP_STORE)
        c.code.flags_invalid = flags_invalid;

    out_char(c, ' ');
    write_template(c, text, kind, value, type);
    if (entry.routine) {
        out_text(c, "\n CALL ");
        out_text(c, entry.routine);
    }
    out_char(c, '\n');
    if (trailer) {
        instruction_line(c, trailer);
        c.code.flags_invalid = true;
    }
}

void gen_acc_op(Compiler& c, int op, std::uint16_t type)
{
    const AccOp& entry = op >= 0 && op <= ACC_INDEX ? acc_ops[op] : unknown_acc_op;
    bool byte = is_byte_type(type);
    const char* text = entry.word_text;
    if (entry.pointer_text && points_to_word(type)) {
        text = entry.pointer_text;
        gen_widen(c, type);
    } else {
        switch (entry.widen) {
        case Widen::first:
            gen_widen(c, type);
            break;
        case Widen::keep:
            break;
        case Widen::clear:
            c.code.byte_pending = false;
            break;
        case Widen::byte_form:
            if (byte) {
                text = entry.byte_text;
                if (op == ACC_TO_TEMP)
                    c.code.temp_wrapped = c.code.byte_pending && c.code.byte_wrapped;
                bool wrapped = op == ACC_TO_TEMP && c.code.byte_wrapped;
                set_byte_pending(c, type);
                c.code.byte_wrapped = wrapped;
            } else {
                gen_widen(c, type);
                if (op == ACC_TO_TEMP)
                    c.code.temp_wrapped = false;
            }
            break;
        }
    }
    instruction_line(c, text);
    if (entry.flags == Flags::valid)
        c.code.flags_invalid = false;
    else if (entry.flags == Flags::invalid)
        c.code.flags_invalid = true;
}

void gen_call(Compiler& c, int kind, std::uint16_t value, std::uint16_t type, int arg_count)
{
    int count = arg_count;
    if (kind == KIND_STACKED || kind == KIND_STACKED_REF) {
        // The function address was pushed before the arguments: it lies just under them.
        if (count > 0) {
            out_text(c, " MOV BX,SP\n MOV BX,");
            out_signed(c, static_cast<std::uint16_t>(2 * count));
            out_text(c, "[BX]\n");
            ++count;
        } else {
            instruction_line(c, "POP BX");
        }
        instruction_line(c, "CALL BX");
    } else {
        out_text(c, " CALL ");
        write_operand(c, kind, value, type);
        out_char(c, '\n');
    }
    if (count != 0) {
        out_text(c, " ADD SP,");
        out_signed(c, static_cast<std::uint16_t>(2 * count));
        out_char(c, '\n');
    }
    c.code.byte_pending = false;
    if (is_byte_type(type))
        set_byte_pending(c, type);
    c.code.flags_invalid = true;
}

void gen_block_copy(Compiler& c, int symbol, std::uint16_t source, std::uint16_t size)
{
    if (source) {
        out_text(c, " MOV SI,OFFSET DGRP:?");
        out_signed(c, source);
        out_char(c, '\n');
    } else {
        instruction_line(c, "MOV SI,AX");
    }
    bool local = !is_global_symbol(c, symbol);
    out_text(c, local ? " LEA DI," : " MOV DI,OFFSET ");
    write_operand(c, KIND_SYMBOL, static_cast<std::uint16_t>(symbol), c.symbol(symbol).type);
    out_text(c, "\n PUSH DS\n POP ES\n CLD\n MOV CX,");
    out_unsigned(c, static_cast<std::uint16_t>(size / 2));
    out_text(c, "\n REP MOVSW\n");
    if (size & 1)
        instruction_line(c, "MOVSB");
    c.code.flags_invalid = true;
}

void gen_load_si(Compiler& c, const Operand& operand)
{
    if (operand.kind == KIND_ACC) {
        instruction_line(c, "MOV SI,AX");
        return;
    }
    if (operand.kind == KIND_STACKED || operand.kind == KIND_STACKED_REF || operand.kind == KIND_BX_REF)
        pop_bx(c, operand.kind);
    out_text(c, " MOV SI,");
    write_operand(c, operand.kind, operand.value, operand.type);
    out_char(c, '\n');
}

void gen_address_si(Compiler& c, const Operand& operand)
{
    if (operand.kind == KIND_STACKED_REF) {
        instruction_line(c, "POP SI");
        return;
    }
    bool local = operand.kind == KIND_SYMBOL && operand.value < c.sym.capacity &&
                 !is_global_symbol(c, operand.value);
    out_text(c, local ? " LEA SI," : " MOV SI,OFFSET ");
    write_operand(c, operand.kind, operand.value, operand.type);
    out_char(c, '\n');
}

void gen_lines(Compiler& c, const char* text)
{
    instruction_line(c, text);
    c.code.byte_pending = false;
}

void gen_long_move(Compiler& c, const char* reg, bool store, int kind, std::uint16_t value, std::uint16_t type,
                   bool high, std::uint32_t bits)
{
    auto half = [&] {
        if (kind == KIND_CONST) {
            out_signed(c, static_cast<std::uint16_t>(high ? bits >> 16 : bits));
            return;
        }
        if (!high) {
            write_operand(c, kind, value, static_cast<std::uint16_t>(type & ~TYPE_CHAR));
            return;
        }
        switch (kind) {
        case KIND_SYMBOL: {
            const Symbol& symbol = c.symbol(value);
            if (is_global_symbol(c, value)) {
                out_text(c, "DGRP:");
                write_symbol_name(c, value);
                out_text(c, "+2");
            } else if (symbol.type & TYPE_ARGUMENT) {
                out_signed(c, static_cast<std::uint16_t>(symbol.value + 6));
                out_text(c, "[BP]");
            } else {
                out_char(c, '-');
                out_signed(c, static_cast<std::uint16_t>(symbol.value - 2));
                out_text(c, "[BP]");
            }
            return;
        }
        case KIND_SI_REF: out_text(c, "2[SI]"); return;
        default: out_text(c, "2[BX]"); return;
        }
    };
    out_text(c, " MOV ");
    if (store) {
        half();
        out_char(c, ',');
        out_text(c, reg);
    } else {
        out_text(c, reg);
        out_char(c, ',');
        half();
    }
    out_char(c, '\n');
    c.code.flags_invalid = true;
    if (!store)
        c.code.byte_pending = false;
}

void gen_copy_si_di(Compiler& c, std::uint16_t size)
{
    out_text(c, " PUSH DS\n POP ES\n CLD\n MOV CX,");
    out_unsigned(c, static_cast<std::uint16_t>(size / 2));
    out_text(c, "\n REP MOVSW\n");
    if (size & 1)
        instruction_line(c, "MOVSB");
    c.code.flags_invalid = true;
    c.code.byte_pending = false;
}

void gen_frame_copy(Compiler& c, bool from_ax, std::uint16_t at, std::uint16_t size, const char* pop)
{
    if (from_ax)
        instruction_line(c, "MOV SI,AX");
    out_text(c, " LEA DI,-");
    out_signed(c, at);
    out_text(c, "[BP]\n PUSH DI\n");
    gen_copy_si_di(c, size);
    if (pop)
        instruction_line(c, pop);
}

void gen_long_call(Compiler& c, int routine)
{
    static constexpr const char* names[] = {"?lmul", "?ldiv", "?ludiv", "?lmod", "?lumod", "?lshl", "?lshr", "?lsar"};
    if (!(c.code.long_routines & (1u << routine))) {
        c.code.long_routines = static_cast<std::uint8_t>(c.code.long_routines | (1u << routine));
        out_text(c, " EXTRN ");
        out_text(c, names[routine]);
        out_text(c, ":NEAR\n");
    }
    out_text(c, " CALL ");
    out_text(c, names[routine]);
    out_char(c, '\n');
    c.code.flags_invalid = true;
    c.code.byte_pending = false;
}

}  // namespace veltacc
