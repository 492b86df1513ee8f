// Expression evaluation. One pass, no tree: each operand on the expression stack says where its
// value is (a constant, a literal, a symbol, AX, the object addressed by SI, a pushed word), and
// code is requested only when an operation needs a value somewhere else.
#include "expressions.h"

#include <array>
#include <cstring>
#include <utility>

#include "compiler.h"

namespace veltacc {

namespace {

// Bounds the parser's recursion; "Expression stack overflow" is what such input would meet.
struct NestingGuard {
    Compiler& c;
    explicit NestingGuard(Compiler& compiler) : c(compiler)
    {
        if (++c.expr.nesting > EXPR_NESTING_LIMIT)
            report_fatal(c, "Expression stack overflow");
    }
    ~NestingGuard() { --c.expr.nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

constexpr std::uint16_t without(std::uint16_t type, std::uint16_t bits)
{
    return static_cast<std::uint16_t>(type & ~bits);
}

// Adds one to the pointer depth inside its field.
constexpr std::uint16_t pointer_to(std::uint16_t type)
{
    return static_cast<std::uint16_t>((type & ~TYPE_PTR_MASK) | ((type + 1) & TYPE_PTR_MASK));
}

constexpr bool is_pointer(std::uint16_t type) { return pointer_depth(type) != 0; }

// A constant operand whose whole value is its 16-bit value.
constexpr Operand constant(std::uint16_t value, std::uint16_t type = 0)
{
    return {KIND_CONST, value, type, 0, 0, false, false, value};
}

constexpr std::int32_t clamp_exact(std::int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(v);
}

// The whole value of a folded operation, from the whole values of its operands and the 16-bit
// result: sums, differences, products, quotients and left shifts as in arithmetic; the rest
// as their 16 bits, negative when an operand was.
std::int32_t fold_exact(int op, std::int64_t a, std::int64_t b, std::uint16_t result)
{
    std::int32_t bits = a < 0 || b < 0 ? static_cast<std::int16_t>(result) : result;
    switch (op) {
    case TOK_PLUS: return clamp_exact(a + b);
    case TOK_MINUS: return clamp_exact(a - b);
    case TOK_STAR: return clamp_exact(a * b);
    case TOK_SLASH: return b == 0 ? 0 : clamp_exact(a / b);
    case TOK_PERCENT: return b == 0 ? 0 : clamp_exact(a % b);
    case TOK_SHL: return a >= 0 && b >= 0 && b < 32 ? clamp_exact(a << b) : bits;
    case TOK_AMP: case TOK_BAR: case TOK_CARET: case TOK_SHR: return bits;
    default: return result;  // comparisons: 0 or 1
    }
}

// How binary_operator treats an operator token.
enum Mode : std::uint8_t {
    MODE_ARITH = 0,     // + and -: pointers allowed
    MODE_NO_POINTER = 1,
    MODE_ASSIGN = 2,
    MODE_COMPARE = 3,
};

struct BinaryRule {
    std::int8_t operation;   // -1: none (plain assignment)
    std::int8_t mirrored;    // comparisons: the operation once the operands are exchanged
    bool order_sensitive;    // the operands may not be exchanged
    bool ordered_compare;    // takes the unsigned offset u
    Mode mode;
    bool assigns;            // the result is stored back into the left operand
    bool valid;
};

constexpr BinaryRule arith(int op, bool order_sensitive, Mode mode, bool assigns)
{
    return {static_cast<std::int8_t>(op), static_cast<std::int8_t>(op), order_sensitive, false, mode, assigns, true};
}
constexpr BinaryRule compare(int op, int mirrored, bool ordered)
{
    return {static_cast<std::int8_t>(op), static_cast<std::int8_t>(mirrored), false, ordered, MODE_COMPARE, false, true};
}

// Indexed by token code; codes without an entry are not binary operators here.
constexpr std::array<BinaryRule, TOK_ASSIGN + 1> binary_rules = [] {
    std::array<BinaryRule, TOK_ASSIGN + 1> r{};
    r[TOK_PLUS] = arith(OP_ADD, false, MODE_ARITH, false);
    r[TOK_ADD_ASSIGN] = arith(OP_ADD, false, MODE_ARITH, true);
    r[TOK_MINUS] = arith(OP_SUB, true, MODE_ARITH, false);
    r[TOK_SUB_ASSIGN] = arith(OP_SUB, true, MODE_ARITH, true);
    r[TOK_STAR] = arith(OP_MUL, false, MODE_NO_POINTER, false);
    r[TOK_MUL_ASSIGN] = arith(OP_MUL, false, MODE_NO_POINTER, true);
    r[TOK_SLASH] = arith(OP_DIV, true, MODE_NO_POINTER, false);
    r[TOK_DIV_ASSIGN] = arith(OP_DIV, true, MODE_NO_POINTER, true);
    r[TOK_PERCENT] = arith(OP_MOD, true, MODE_NO_POINTER, false);
    r[TOK_MOD_ASSIGN] = arith(OP_MOD, true, MODE_NO_POINTER, true);
    r[TOK_AMP] = arith(OP_AND, false, MODE_NO_POINTER, false);
    r[TOK_AND_ASSIGN] = arith(OP_AND, false, MODE_NO_POINTER, true);
    r[TOK_BAR] = arith(OP_OR, false, MODE_NO_POINTER, false);
    r[TOK_OR_ASSIGN] = arith(OP_OR, false, MODE_NO_POINTER, true);
    r[TOK_CARET] = arith(OP_XOR, false, MODE_NO_POINTER, false);
    r[TOK_XOR_ASSIGN] = arith(OP_XOR, false, MODE_NO_POINTER, true);
    r[TOK_SHL] = arith(OP_SHL, true, MODE_NO_POINTER, false);
    r[TOK_SHL_ASSIGN] = arith(OP_SHL, true, MODE_NO_POINTER, true);
    r[TOK_SHR] = arith(OP_SHR, true, MODE_NO_POINTER, false);
    r[TOK_SHR_ASSIGN] = arith(OP_SHR, true, MODE_NO_POINTER, true);
    r[TOK_LT] = compare(OP_LT, OP_GT, true);
    r[TOK_LE] = compare(OP_LE, OP_GE, true);
    r[TOK_GT] = compare(OP_GT, OP_LT, true);
    r[TOK_GE] = compare(OP_GE, OP_LE, true);
    r[TOK_EQ] = compare(OP_EQ, OP_EQ, false);
    r[TOK_NE] = compare(OP_NE, OP_NE, false);
    r[TOK_ASSIGN] = {-1, -1, false, false, MODE_ASSIGN, true, true};
    return r;
}();

bool fits_byte_type(std::uint16_t type, std::uint16_t value)
{
    auto v = static_cast<std::int16_t>(value);
    return (type & TYPE_UNSIGNED) ? value <= 255 : v >= -128 && v <= 127;
}

std::uint16_t constant_type(std::uint16_t other, std::uint16_t value, int op, bool extended)
{
    std::uint16_t type = without(other, TYPE_VOID);
    if (extended && op != TOK_ASSIGN) [[unlikely]] {
        // -x: an int constant stays an int; beside a char whose range holds it, it may be
        // taken as one (the char is promoted all the same).
        return is_byte_type(type) && fits_byte_type(type, value) ? type : 0;
    }
    if (is_byte_type(type) && op != TOK_ASSIGN && !fits_byte_type(type, value))
        type = without(type, TYPE_CHAR);
    return type;
}

// -x: the type a char or unsigned char operand is promoted to: int.
constexpr std::uint16_t promoted(std::uint16_t type)
{
    return is_byte_type(type) ? static_cast<std::uint16_t>(type & TYPE_VOID) : type;
}

// -x: the type of an arithmetic operation after the usual conversions (shifts: the left
// operand's, promoted).
[[gnu::always_inline]] inline std::uint16_t converted_type(int op, std::uint16_t left, std::uint16_t right, std::uint16_t type)
{
    if (is_pointer(left) || is_pointer(right) || op == TOK_ASSIGN)
        return type;
    if (op == TOK_SHL || op == TOK_SHR || op == TOK_SHL_ASSIGN || op == TOK_SHR_ASSIGN)
        return static_cast<std::uint16_t>((promoted(left) & TYPE_UNSIGNED) | ((left | right) & TYPE_VOID));
    return static_cast<std::uint16_t>(((promoted(left) | promoted(right)) & TYPE_UNSIGNED) | ((left | right) & TYPE_VOID));
}

const BinaryRule* binary_rule(int op)
{
    if (op < 0 || op > TOK_ASSIGN || !binary_rules[op].valid)
        return nullptr;
    return &binary_rules[op];
}

// Folds two constants as the generated code would compute them: division, remainder and the
// ordered comparisons are signed unless either side is unsigned or a pointer. False for an
// operator that has no constant result.
bool fold(Compiler& c, int op, std::uint16_t a, std::uint16_t b, bool is_unsigned, std::uint16_t& result)
{
    unsigned shift = b & 0xFF;
    const int sa = static_cast<std::int16_t>(a), sb = static_cast<std::int16_t>(b);
    switch (op) {
    case TOK_PLUS: result = static_cast<std::uint16_t>(a + b); return true;
    case TOK_MINUS: result = static_cast<std::uint16_t>(a - b); return true;
    case TOK_STAR: result = static_cast<std::uint16_t>(unsigned{a} * b); return true;
    case TOK_SLASH:
    case TOK_PERCENT:
        if (b == 0) {
            report_error(c, "Division by zero");
            result = 0;
            return true;
        }
        if (is_unsigned)
            result = static_cast<std::uint16_t>(op == TOK_SLASH ? a / b : a % b);
        else  // C's truncating division; -32768 / -1 wraps to -32768
            result = static_cast<std::uint16_t>(op == TOK_SLASH ? sa / sb : sa % sb);
        return true;
    case TOK_AMP: result = a & b; return true;
    case TOK_BAR: result = a | b; return true;
    case TOK_CARET: result = a ^ b; return true;
    case TOK_SHL: result = shift >= 16 ? 0 : static_cast<std::uint16_t>(unsigned{a} << shift); return true;
    case TOK_SHR: result = shift >= 16 ? 0 : static_cast<std::uint16_t>(unsigned{a} >> shift); return true;
    case TOK_LE: result = is_unsigned ? a <= b : sa <= sb; return true;
    case TOK_GE: result = is_unsigned ? a >= b : sa >= sb; return true;
    case TOK_LT: result = is_unsigned ? a < b : sa < sb; return true;
    case TOK_GT: result = is_unsigned ? a > b : sa > sb; return true;
    case TOK_EQ: result = a == b; return true;
    case TOK_NE: result = a != b; return true;
    default: return false;
    }
}

bool is_cast_keyword(int token)
{
    return token == TOK_INT || token == TOK_UNSIGNED || token == TOK_CHAR || token == TOK_REGISTER ||
           token == TOK_VOID;
}

// A STACKED_REF target is used twice (load, then store): BX keeps the address.
Operand read_modify_write(Operand operand)
{
    if (operand.kind == KIND_STACKED_REF)
        operand.kind = KIND_BX_REF;
    return operand;
}

static_assert(CT_LONG == 7 && CT_ULONG == 8);

constexpr bool is_long(const Operand& operand) { return is_long_ctype(operand.ctype); }

// -x: long's own paths (after parse_unary).
Operand long_constant(std::uint32_t bits, std::uint16_t ctype);
Operand truth_x(Compiler& c, Operand operand);
void left_to_dxax(Compiler& c, Operand& left);
void store_long(Compiler& c, const Operand& target);
void binary_long(Compiler& c, int op, Operand left, Operand right, const BinaryRule* rule);
void assign_structure_x(Compiler& c, Operand left, Operand right);
// -x: a structure assigned: the bytes of the one on the right copied over the one on the left
// (each is its address here); the value is the left one.
void assign_structure_x(Compiler& c, Operand left, Operand right)
{
    const std::uint16_t type = left.array_ctype;
    if (!compatible(c, right.array_ctype, type))
        report_error(c, "Type clash");
    spill(c, SPILL_SI);
    if (right.kind != KIND_ACC)
        load_accumulator(c, right.type, right);
    flush_not(c, right.type);
    gen_lines(c, "MOV SI,AX");
    if (left.kind == KIND_STACKED)
        gen_lines(c, "POP DI");
    else
        report_error(c, "Non-assignable");
    gen_lines(c, "MOV AX,DI");
    gen_copy_si_di(c, static_cast<std::uint16_t>(size_of(c, type)));
    Operand result{KIND_ACC, 0, left.type};
    result.ctype = left.ctype;
    result.array_ctype = type;
    es_push(c, result);
}

// A long as the int of its low word, which lies first.
Operand narrowed(Compiler& c, Operand operand)
{
    if (operand.kind == KIND_CONST)
        return constant(operand.value);
    if (operand.kind == KIND_STACKED)
        operand = load_long(c, operand, operand.ctype);
    operand.ctype = 0;
    operand.type = static_cast<std::uint16_t>(operand.type & ~TYPE_UNSIGNED);
    return operand;
}

bool binary_x(Compiler& c, int op, Operand& left, Operand& right, std::uint16_t& divide_by)
{
    const BinaryRule* rule = binary_rule(op);
    if (!rule)
        return false;
    const int operation = rule->operation;
    if (operation < 0 && is_struct_type(c, left.array_ctype) && left.kind != KIND_CONST) {
        assign_structure_x(c, left, right);
        return true;
    }
    if ((operation == OP_SHL || operation == OP_SHR) && is_long(right) && !is_long(left)) {
        // The count of an int's shift is an int.
        if (right.kind == KIND_CONST) {
            right = constant(right.value);
        } else {
            right = load_long(c, right, right.ctype);
            right.ctype = 0;
            right.type = 0;
        }
    }
    if (operation < 0 && !is_long(left) && is_long(right) && right.kind == KIND_CONST)
        right = constant(right.value);
    if (rule->mode == MODE_ARITH && (is_pointer(left.type) || is_pointer(right.type))) {
        // A pointer steps by the low word of a long, as by an int.
        if (is_long(right))
            right = narrowed(c, right);
        else if (is_long(left))
            left = narrowed(c, left);
    }
    if (is_long(left) || is_long(right)) {
        binary_long(c, op, left, right, rule);
        return true;
    }
    if (rule->mode != MODE_ARITH)
        return false;
    // + and - on a pointer count elements.
    std::uint16_t left_type = operand_ctype(c, left), right_type = operand_ctype(c, right);
    bool left_pointer = is_pointer_type(c, left_type), right_pointer = is_pointer_type(c, right_type);
    if (left_pointer && right_pointer) {
        std::uint32_t size = size_of(c, type_base(c, left_type));
        if (operation == OP_SUB && !rule->assigns && size > 1)
            divide_by = static_cast<std::uint16_t>(size);
        return false;
    }
    if (left_pointer == right_pointer)
        return false;
    if (right_pointer) {
        if (rule->assigns || operation == OP_SUB)
            return false;  // the errors of the common path
        // integer + pointer is pointer + integer.
        if (left.kind == KIND_STACKED && right.kind != KIND_SYMBOL && right.kind != KIND_SI_REF &&
            right.kind != KIND_CONST && right.kind != KIND_STRING) {
            flush_not(c, 0);
            gen_lines(c, right.kind == KIND_ACC ? "POP BX\n PUSH AX\n MOV AX,BX" : "POP BX\n POP AX\n PUSH BX");
            Operand pointer = right, integer = left;
            pointer.kind = right.kind == KIND_ACC ? static_cast<std::uint8_t>(KIND_STACKED) : right.kind;
            integer.kind = KIND_ACC;
            integer.type = 0;
            left = pointer;
            right = integer;
        } else {
            std::swap(left, right);
        }
        std::swap(left_type, right_type);
    }
    std::uint32_t size = size_of(c, type_base(c, left_type));
    if (size > 1) {
        if (right.kind == KIND_CONST) {
            right.value = static_cast<std::uint16_t>(right.value * size);
            right.exact = clamp_exact(std::int64_t{right.exact} * size);
        } else {
            es_push(c, left);
            es_push(c, right);
            es_push(c, constant(static_cast<std::uint16_t>(size)));
            binary_operator(c, TOK_STAR);
            right = es_pop(c);
            left = es_pop(c);
        }
    }
    return false;
}

// ++ and --: a long by one, a pointer by the size of what it points to.
void step_x(Compiler& c, Operand operand, int op, bool postfix)
{
    const bool increment = op == ACC_INCREMENT;
    if (is_long(operand)) {
        Operand target = operand;
        spill(c, SPILL_ACC);
        left_to_dxax(c, target);
        gen_lines(c, increment ? "ADD AX,1\n ADC DX,0" : "SUB AX,1\n SBB DX,0");
        store_long(c, target);
        if (postfix)
            gen_lines(c, increment ? "SUB AX,1\n SBB DX,0" : "ADD AX,1\n ADC DX,0");
        c.code.flags_invalid = true;
        Operand result{KIND_ACC, 0, operand.type};
        result.ctype = operand.ctype;
        es_push(c, result);
        return;
    }
    std::uint16_t size = 1;
    std::uint16_t type = operand_ctype(c, operand);
    if (is_pointer_type(c, type)) {
        std::uint32_t whole = size_of(c, type_base(c, type));
        size = static_cast<std::uint16_t>(whole ? whole : 1);
    }
    warn_step(c, operand);
    Operand target = read_modify_write(operand);
    load_accumulator(c, operand.type, target);
    const bool by_template = !is_pointer(operand.type) || size == (is_byte_type(static_cast<std::uint16_t>(operand.type - 1)) ? 1 : 2);
    if (by_template)
        gen_acc_op(c, op, operand.type);
    else
        gen_operation(c, increment ? OP_ADD : OP_SUB, operand.type, KIND_CONST, size, 0);
    store_accumulator(c, operand.type, target);
    if (postfix) {
        if (by_template)
            gen_acc_op(c, increment ? ACC_DECREMENT : ACC_INCREMENT, operand.type);
        else
            gen_operation(c, increment ? OP_SUB : OP_ADD, operand.type, KIND_CONST, size, 0);
    }
    Operand result{KIND_ACC, 0, operand.type};
    result.ctype = operand.ctype;
    es_push(c, result);
}

bool unary_long(Compiler& c, int token, Operand operand);
void step_x(Compiler& c, Operand operand, int op, bool postfix);
bool binary_x(Compiler& c, int op, Operand& left, Operand& right, std::uint16_t& divide_by);

// -x: a constant of a type other than int, as the lexer typed it.
[[gnu::noinline]] Operand number_x(Compiler& c)
{
    std::uint16_t type = c.lex.literal_length;
    if (is_long_ctype(type))
        return long_constant(c.lex.token_value | std::uint32_t{c.lex.token_high} << 16, type);
    Operand o = constant(c.lex.token_value, TYPE_UNSIGNED);
    o.ctype = CT_UINT;
    return o;
}

// -x: a string literal's type, an array of its bytes.
[[gnu::noinline]] std::uint16_t string_type(Compiler& c) { return array_of(c, CT_CHAR, c.lex.literal_length); }

// -x: an enumeration constant is its value; a typedef name is no value.
[[gnu::noinline]] Operand identifier_operand_x(Compiler& c, int index)
{
    const Symbol& s = c.symbol(index);
    if (type_class(s.type) == CLASS_ENUM)
        return constant(s.value);
    if (type_class(s.type) == CLASS_TYPEDEF) {
        report_error_name(c, "Improper type of symbol");
        return constant(0);
    }
    return {KIND_SYMBOL, static_cast<std::uint16_t>(index), s.type, s.ctype, 0};
}

// identifier: a known symbol, an implicitly declared function, or "Undefined".
Operand identifier_operand(Compiler& c)
{
    if (!find_symbol(c)) {
        char name[NAME_ROOM];
        std::memcpy(name, c.lex.ident_buffer, NAME_ROOM);
        bool called = test_token(c, TOK_LPAREN);
        std::memcpy(c.lex.ident_buffer, name, NAME_ROOM);
        if (called) {
            warn_implicit_function(c);
            unget_token(c, TOK_LPAREN);
            std::uint8_t state = c.decl.fn_state;
            c.decl.fn_state = FN_OUTSIDE;
            define_symbol(c, CLASS_FUNCTION | TYPE_EXTERN | TYPE_REFERENCED, 0);
            c.decl.fn_state = state;
            if (c.extended())  // int f(): no prototype
                c.symbol(c.sym.current).ctype = function_of(c, CT_INT, nullptr, 0, 0);
        } else {
            report_error_name(c, "Undefined");
        }
    }
    int index = c.sym.current;
    if (index < 0 || index >= c.sym.capacity)
        index = 0;
    const Symbol& s = c.symbol(index);
    if (c.extended()) [[unlikely]] {
        std::uint16_t cls = type_class(s.type);
        if (cls == CLASS_ENUM || cls == CLASS_TYPEDEF)
            return identifier_operand_x(c, index);
        return {KIND_SYMBOL, static_cast<std::uint16_t>(index), s.type, s.ctype, 0};
    }
    return {KIND_SYMBOL, static_cast<std::uint16_t>(index), s.type};
}

// -x: what a pointer points to, by its type: a structure or an array is again an object whose
// address is in SI.
[[gnu::noinline]] Operand indirection_x(Compiler& c, Operand operand)
{
    std::uint16_t type = operand_ctype(c, operand);
    if (!is_pointer_type(c, type)) {
        report_error(c, "Illegal indirection");
        return operand;
    }
    std::uint16_t target = type_base(c, type);
    spill(c, SPILL_SI);
    gen_load_si(c, operand);
    operand.kind = KIND_SI_REF;
    operand.type = static_cast<std::uint16_t>(type_word(c, target) | (operand.type & TYPE_REGISTER));
    operand.ctype = target;
    operand.array_ctype = 0;
    return operand;
}

// "*" unary
Operand indirection(Compiler& c)
{
    parse_unary(c);
    Operand operand = es_pop(c);
    if (c.extended())
        return indirection_x(c, operand);
    if (!is_pointer(operand.type)) {
        report_error(c, "Illegal indirection");
        return operand;
    }
    spill(c, SPILL_SI);
    gen_load_si(c, operand);
    operand.kind = KIND_SI_REF;
    operand.type = static_cast<std::uint16_t>(operand.type - 1);
    return operand;
}

// -x: an array, whose address its value already is: & of it is a pointer to the whole array.
[[gnu::noinline]] Operand address_of_array_x(Compiler& c, Operand operand)
{
    operand.ctype = pointer_to(c, operand.array_ctype);
    operand.type = type_word(c, operand.ctype);
    operand.array_ctype = 0;
    return operand;
}

// -x: & of an object is a pointer to its type.
[[gnu::noinline]] void address_type_x(Compiler& c, const Operand& operand, Operand& result)
{
    result.ctype = pointer_to(c, operand_ctype(c, operand));
    result.type = type_word(c, result.ctype);
}

// "&" unary
Operand address_of(Compiler& c)
{
    parse_unary(c);
    Operand operand = es_pop(c);
    if (c.extended() && operand.kind == KIND_ACC && operand.array_ctype) [[unlikely]]
        return address_of_array_x(c, operand);
    if (operand.kind == KIND_SYMBOL) {
        spill(c, SPILL_BOTH);
        gen_address_si(c, operand);
    } else if (operand.kind != KIND_SI_REF) {
        report_error(c, "Invalid '&' operation");
    }
    spill(c, SPILL_ACC);
    c.expr.not_pending = false;
    gen_acc_op(c, ACC_FROM_SI, operand.type);
    Operand result{KIND_ACC, 0, without(pointer_to(operand.type), TYPE_CLASS_MASK)};
    if (c.extended()) [[unlikely]]
        address_type_x(c, operand, result);
    return result;
}

// -x: "(" type-name ")" unary, after the "(" and the first token of the type name.
[[gnu::noinline]] Operand cast_x(Compiler& c, int token)
{
    std::uint16_t target = type_name_x(c, token);
    expect_token(c, TOK_RPAREN);
    if (is_struct_type(c, target) || is_array_type(c, target) || is_function_type(c, target))
        report_error(c, "Type clash");
    auto type = static_cast<std::uint16_t>(type_word(c, target) | TYPE_REFERENCED);
    parse_unary(c);
    Operand operand = es_pop(c);
    type |= operand.type & TYPE_CLASS_MASK;
    if (is_long_ctype(target)) {
        if (is_pointer(operand.type) && operand.kind != KIND_CONST)
            report_error(c, "Type clash");
        if (operand.kind == KIND_CONST)
            return long_constant(long_bits(operand), target);
        if (operand.ctype == target)
            return operand;
        return load_long(c, operand, target);
    }
    if (is_long(operand)) {
        // To a narrower type: the low word, where it lies (the low word comes first).
        if (operand.kind == KIND_CONST)
            operand = constant(operand.value, operand.ctype == CT_ULONG ? TYPE_UNSIGNED : 0);
        else if (operand.kind == KIND_STACKED)
            operand = load_long(c, operand, operand.ctype);
        operand.ctype = 0;
    }
    if (operand.kind == KIND_CONST && target != CT_VOID) {
        // A constant stays one, converted: (char)300 is 44, (unsigned char)-1 is 255.
        std::uint16_t value = operand.value;
        if (type_kind(c, target) == T_UCHAR)
            value &= 0xFF;
        else if (is_char_type(c, target))
            value = static_cast<std::uint16_t>(static_cast<std::int8_t>(value & 0xFF));
        Operand result = constant(value, type);
        result.exact = (type & TYPE_UNSIGNED) || is_pointer(type) ? value : static_cast<std::int16_t>(value);
        result.ctype = target;
        return result;
    }
    if (is_byte_type(operand.type) == is_byte_type(type)) {
        if (operand.kind == KIND_ACC && is_byte_type(type) && !c.expr.not_pending)
            gen_byte_result(c, type);
        operand.type = type;
        operand.ctype = target;
        operand.array_ctype = 0;
        return operand;
    }
    load_accumulator(c, type, operand);
    if (is_byte_type(type))
        gen_byte_result(c, type);
    else
        gen_widen(c, operand.type);
    Operand result{KIND_ACC, 0, type};
    result.ctype = target;
    return result;
}

// -x: (*p).m: a structure in parentheses is still an object, whose address its value is.
[[gnu::noinline]] Operand structure_again_x(Compiler& c, const Operand& inner)
{
    if (!is_struct_type(c, inner.array_ctype))
        return inner;
    spill(c, SPILL_SI);
    gen_load_si(c, inner);
    Operand again{KIND_SI_REF, inner.value, type_word(c, inner.array_ctype), inner.array_ctype, 0};
    again.temporary = inner.temporary;
    return again;
}

// "(" type ")" unary | "(" expression-list ")"
Operand parenthesised(Compiler& c)
{
    int token = get_token(c);
    if (c.extended() && starts_type_name_x(c, token, c.lex.ident_buffer))
        return cast_x(c, token);
    if (c.extended() || !is_cast_keyword(token)) {
        unget_token(c, token);
        expression_list(c, TOK_RPAREN);
        Operand inner = es_pop(c);
        if (c.extended() && inner.kind == KIND_ACC && inner.array_ctype) [[unlikely]]
            return structure_again_x(c, inner);
        return inner;
    }
    std::uint16_t type = parse_type_specifiers(c, token, 0) | TYPE_REFERENCED;
    expect_token(c, TOK_RPAREN);
    parse_unary(c);
    Operand operand = es_pop(c);
    type |= operand.type & (TYPE_ARGUMENT | TYPE_CLASS_MASK);
    if (is_byte_type(operand.type) == is_byte_type(type)) {
        if (operand.kind == KIND_CONST)
            operand.exact = (type & TYPE_UNSIGNED) ? operand.value : static_cast<std::int16_t>(operand.value);
        // A char in AL is now a char of the new type; one widened already (the value of ?:,
        // && or ||) keeps its low byte. A pending not gives 0 or 1 in any type.
        if (operand.kind == KIND_ACC && is_byte_type(type) && !c.expr.not_pending)
            gen_byte_result(c, type);
        operand.type = type;  // a cast constant stays a constant
        return operand;
    }
    load_accumulator(c, type, operand);
    // A word cast to char keeps only its low byte: AL is left pending, so whatever needs a word
    // widens it again and drops the rest. A char cast to a word extends by its own signedness.
    if (is_byte_type(type))
        gen_byte_result(c, type);
    else
        gen_widen(c, operand.type);
    return {KIND_ACC, 0, type};
}

// Skips the tokens of one subscript after its "[", nested brackets included.
void skip_subscript(Compiler& c)
{
    int open = 1;
    while (open > 0) {
        int token = get_token(c);
        if (token == TOK_LBRACKET)
            ++open;
        else if (token == TOK_RBRACKET)
            --open;
    }
}

// Subscripts after a name in sizeof: each uses up one dimension; the result is the product of
// the dimensions left.
std::uint16_t sizeof_subscripts(Compiler& c, int symbol, std::uint16_t type)
{
    int count = (type & TYPE_ARRAY) ? dimension_count(c, symbol) : 0;
    int used = 0;
    while (test_token(c, TOK_LBRACKET)) {
        skip_subscript(c);
        if (used >= count)
            report_error(c, "Illegal indirection");
        else
            ++used;
    }
    std::uint16_t size = 1;
    for (int k = used; k < count; ++k)
        size = static_cast<std::uint16_t>(unsigned{size} * dimension_size(c, symbol, k));
    return size;
}

// -x: a unary expression whose value is not wanted (sizeof's): its code is written and taken
// back, and what reading it changed in the accumulator's and the operand stack's state with it.
[[gnu::noinline]] Operand unevaluated_unary(Compiler& c)
{
    const CodeState code = c.code;
    const ExprState expr = c.expr;
    const std::uint16_t pool_used = c.lex.pool_used;
    std::size_t at = begin_output_hold(c.driver);
    parse_unary(c);
    Operand operand = es_pop(c);
    erase_held_output(c.driver, at, output_mark(c.driver) - at);
    end_output_hold(c.driver);
    c.code = code;
    c.expr = expr;
    if (c.lex.pool_used > pool_used)
        c.lex.pool_used = pool_used;  // the literals were only in the code taken back
    return operand;
}

// -x: sizeof unary-expression | sizeof "(" type-name ")"
[[gnu::noinline]] Operand size_of_x(Compiler& c)
{
    int token = get_token(c);
    std::uint16_t type;
    if (token == TOK_LPAREN && starts_type_name_x(c, peek_token(c), peeked_ident(c))) {
        type = type_name_x(c, get_token(c));
        expect_token(c, TOK_RPAREN);
    } else {
        unget_token(c, token);
        Operand operand = unevaluated_unary(c);
        type = operand.array_ctype ? operand.array_ctype : operand_ctype(c, operand);
    }
    std::uint32_t size = 0;
    if (is_function_type(c, type) || type == CT_VOID)
        report_error(c, "Type clash");
    else if (!is_complete(c, type))
        report_error(c, "Incomplete type");
    else
        size = size_of(c, type);
    Operand result = constant(static_cast<std::uint16_t>(size), TYPE_UNSIGNED);
    result.ctype = CT_UINT;
    return result;
}

// sizeof "("... type | struct tag | name subscripts members ")"...
Operand size_of(Compiler& c)
{
    if (c.extended())
        return size_of_x(c);
    int parens = 0;
    int token;
    while ((token = get_token(c)) == TOK_LPAREN)
        ++parens;
    std::uint16_t count = 1;
    std::uint16_t type = 0;
    if (is_cast_keyword(token)) {
        type = parse_type_specifiers(c, token, 0);
    } else if (token == TOK_STRUCT || token == TOK_UNION) {
        member_lookup(c, CLASS_TAG);
        const Symbol& tag = c.symbol(c.sym.current);
        type = tag.type;
        count = tag.aux;
    } else if (token == TOK_IDENT) {
        int symbol = -1;
        if (find_symbol(c)) {
            symbol = c.sym.current;
            check_class(c, CLASS_VARIABLE);
            type = c.symbol(symbol).type;
        } else {
            report_error_name(c, "Undefined");
        }
        count = sizeof_subscripts(c, symbol, type);
        for (;;) {
            if (!test_token(c, TOK_DOT) && !test_token(c, TOK_ARROW))
                break;
            member_lookup(c, CLASS_MEMBER);
            symbol = c.sym.current;
            type = c.symbol(symbol).type;
            count = sizeof_subscripts(c, symbol, type);
        }
    } else {
        report_error(c, "Syntax error");
    }
    if (!is_byte_type(type))
        count = static_cast<std::uint16_t>(unsigned{count} * 2);
    for (int k = 0; k < parens; ++k)
        expect_token(c, TOK_RPAREN);
    return constant(count);
}

// -x: the function a call's designator names or points to (0: none the types know).
[[gnu::noinline]] std::uint16_t called_function_x(Compiler& c, const Operand& designator)
{
    std::uint16_t function = operand_ctype(c, designator);
    if (is_pointer_type(c, function))
        function = type_base(c, function);
    return is_function_type(c, function) ? function : 0;
}

// -x: a prototype checks the number of arguments.
[[gnu::noinline]] void check_arguments_x(Compiler& c, std::uint16_t function, int count)
{
    const TypeX& f = type_entry(c, function);
    if ((f.flags & TF_PROTOTYPE) && (count < f.count || (count > f.count && !(f.flags & TF_VARIADIC))))
        report_error(c, "Wrong number of arguments");
}

// -x: a call through a function pointer that is no named variable (a member, an element, a
// value in AX) calls the function it points to, not the place it is kept in. (A named pointer
// variable is called through memory as it stands.)
[[gnu::noinline]] Operand called_through_x(Compiler& c, Operand designator)
{
    std::uint16_t type = operand_ctype(c, designator);
    if (!is_pointer_type(c, type) || !is_function_type(c, type_base(c, type)))
        return designator;
    return indirection_x(c, designator);
}

// -x: a function's name not called is its address, a pointer to the function.
[[gnu::noinline]] Operand function_address_x(Compiler& c, Operand operand)
{
    spill(c, SPILL_BOTH);
    gen_address_si(c, operand);
    c.expr.not_pending = false;
    gen_acc_op(c, ACC_FROM_SI, 0);
    Operand value{KIND_ACC, 0, 0};
    value.array_ctype = operand_ctype(c, operand);  // what & and sizeof see
    value.ctype = pointer_to(c, value.array_ctype);
    value.type = type_word(c, value.ctype);
    return value;
}

// -x: an argument converted to its parameter's type where a prototype gives one; a long is
// pushed high word first, so that it lies on the stack as in memory. Returns the words pushed.
// A structure from a called function's static copy that is not the last argument is copied at
// once into the caller's frame, where it lasts until the call is over: a later argument may call
// that function again and overwrite its copy before the callee copies the argument.
[[gnu::noinline]] int push_argument_x(Compiler& c, std::uint16_t function, int index, Operand argument, bool last)
{
    std::uint16_t parameter = 0;
    if (function) {
        const TypeX& f = type_entry(c, function);
        if ((f.flags & TF_PROTOTYPE) && index < f.count)
            parameter = c.types.params[f.first + index];
    }
    if (is_long_ctype(parameter) || (!parameter && is_long(argument))) {
        if (is_pointer(argument.type) || type_class(argument.type) != 0)
            report_error(c, "Type clash");
        load_long(c, argument, parameter ? parameter : argument.ctype);
        gen_lines(c, "PUSH DX\n PUSH AX");
        return 2;
    }
    if (parameter && is_struct_type(c, argument.array_ctype) != is_struct_type(c, parameter))
        report_error(c, "Type clash");  // a structure where a pointer or a number is expected, or the reverse
    else if (parameter && is_struct_type(c, parameter) && !compatible(c, argument.array_ctype, parameter))
        report_error(c, "Type clash");
    load_accumulator(c, argument.type, argument);
    const std::uint16_t structure = argument.array_ctype;
    if (argument.temporary && !last && is_struct_type(c, structure)) {
        auto& d = c.decl;
        const std::uint32_t size = size_of(c, structure);
        const std::uint32_t frame = d.frame_size + size;
        if (frame > 0xFFFF)
            report_error(c, "Object over 65535 bytes");
        d.frame_size = static_cast<std::uint16_t>(frame);
        if (d.frame_size > d.frame_max)
            d.frame_max = d.frame_size;
        gen_frame_copy(c, true, d.frame_size, static_cast<std::uint16_t>(size), nullptr);
        return 1;
    }
    gen_acc_op(c, ACC_PUSH, argument.type);
    return 1;
}

// Postfix call: arguments pushed in source order, the first deepest.
Operand call(Compiler& c, Operand designator)
{
    if (c.extended() && designator.kind != KIND_SYMBOL) [[unlikely]]
        designator = called_through_x(c, designator);
    es_push(c, designator);
    spill(c, SPILL_BOTH);
    int count = 0;
    int words = 0;  // pushed: a long takes two
    const std::uint16_t frame = c.decl.frame_size;  // the arguments' copies lie below it
    const std::uint16_t callee = c.extended() ? called_function_x(c, designator) : 0;
    if (c.extended() && !callee) [[unlikely]]
        report_error(c, "Call of a non-function");
    if (!test_token(c, TOK_RPAREN)) {
        int token;
        do {
            token = parse_binary(c, 0);
            Operand argument = es_pop(c);
            if (c.extended()) [[unlikely]] {
                words += push_argument_x(c, callee, count, argument, token != TOK_COMMA);
            } else {
                load_accumulator(c, argument.type, argument);
                gen_acc_op(c, ACC_PUSH, argument.type);
                ++words;
            }
            check_not_void(c, argument.type);
            ++count;
        } while (token == TOK_COMMA);
        if (token != TOK_RPAREN)
            report_error(c, "Syntax error");
    }
    designator = es_pop(c);
    Operand result{KIND_ACC, 0, without(designator.type, TYPE_CLASS_MASK | TYPE_ARRAY)};
    bool counted = designator.type & TYPE_REGISTER;
    if (c.extended()) [[unlikely]] {
        // The result's type is the function's, also when a pointer variable names it.
        const std::uint16_t function = called_function_x(c, designator);
        if (function) {
            check_arguments_x(c, function, count);
            result.ctype = type_base(c, function);
            result.type = type_word(c, result.ctype);
            counted |= (type_entry(c, function).flags & TF_VARIADIC) != 0;
            if (is_struct_type(c, result.ctype)) {
                // A structure returned is the address of the function's copy of it.
                result.array_ctype = result.ctype;
                result.ctype = pointer_to(c, result.ctype);
                result.type = type_word(c, result.ctype);
                result.temporary = true;
            }
        }
        c.decl.frame_size = frame;
    }
    if (counted)
        load_accumulator(c, 0, constant(static_cast<std::uint16_t>(words)));
    gen_call(c, designator.kind, designator.value, c.extended() ? result.type : designator.type, words);
    return result;
}

// Forms the address of an element: SI = base address + the offset on top of the stack.
// Pre: the stack holds the base and above it the offset.
Operand index_address(Compiler& c, std::uint16_t element_type)
{
    Operand offset = es_pop(c);
    load_accumulator(c, offset.type, offset);
    Operand base = es_pop(c);
    address_to_si(c, base);
    gen_acc_op(c, ACC_INDEX, offset.type);
    return {KIND_SI_REF, base.value, element_type};
}

// -x: postfix "[" index "]"..., each scaled by the size of the element as its type says.
Operand temporary_read_x(Compiler& c, Operand place);

// Whether the text written since `mark` calls a function (the run-time routines, ?name, touch
// no structure).
bool called_since(const Compiler& c, std::size_t mark)
{
    const std::string_view text = held_output(c.driver).substr(mark);
    for (std::size_t at = text.find(" CALL "); at != text.npos; at = text.find(" CALL ", at + 6)) {
        if (at + 6 < text.size() && text[at + 6] != '?')
            return true;
    }
    return false;
}

[[gnu::noinline]] Operand subscripts_x(Compiler& c, Operand base)
{
    spill(c, SPILL_BOTH);
    es_push(c, base);
    std::uint16_t type = operand_ctype(c, base);
    bool pending = false;
    bool in_copy = base.temporary;  // the elements lie in a called function's copy
    // An index that calls a function may overwrite that copy: then the array is copied into the
    // frame first (the copy is written in front of the index once the index is known to call).
    auto& d = c.decl;
    const std::uint16_t frame = d.frame_size, frame_max = d.frame_max;
    std::uint16_t copy_at = 0, copy_size = 0;
    std::size_t mark = 0;
    if (in_copy && d.prologue_pending && (base.kind == KIND_ACC || base.kind == KIND_SI_REF)) {
        const std::uint32_t size =
            size_of(c, is_array_type(c, base.array_ctype) ? base.array_ctype : operand_ctype(c, base));
        if (size != 0 && d.frame_size + size <= 0xFFFF) {
            copy_size = static_cast<std::uint16_t>(size);
            d.frame_size = copy_at = static_cast<std::uint16_t>(d.frame_size + size);
            if (d.frame_size > d.frame_max)
                d.frame_max = d.frame_size;
            mark = output_mark(c.driver);
        }
    }
    do {
        std::uint16_t element = CT_INT;
        if (is_array_type(c, type)) {
            element = type_base(c, type);
        } else if (is_pointer_type(c, type)) {
            element = type_base(c, type);
            if (pending) {
                // The pointer is an element itself: its value is the base of what follows.
                Operand at = index_address(c, type_word(c, type));
                at.ctype = type;
                es_push(c, at);
                pending = false;
                in_copy = false;
            }
        } else {
            report_error(c, "Illegal indirection");
        }
        std::uint32_t size = size_of(c, element);
        if (size == 0) {
            report_error(c, is_struct_type(c, element) ? "Incomplete type" : "Illegal indirection");
            size = 1;
        }
        expression_list(c, TOK_RBRACKET);
        if (size != 1) {
            es_push(c, constant(static_cast<std::uint16_t>(size)));
            binary_operator(c, TOK_STAR);
        }
        if (pending)
            binary_operator(c, TOK_PLUS);
        pending = true;
        type = element;
    } while (test_token(c, TOK_LBRACKET));
    c.warn.dimensions_left = 0;
    if (copy_at && called_since(c, mark)) {
        const CodeState code = c.code;
        const std::size_t from = output_mark(c.driver);
        const bool from_ax = base.kind == KIND_ACC;
        gen_frame_copy(c, from_ax, copy_at, copy_size, from_ax ? "POP AX" : "POP SI");
        c.code = code;
        move_held_output(c.driver, mark, from);
    } else if (copy_at) {
        d.frame_size = frame;
        d.frame_max = frame_max;
        copy_at = 0;
    }
    Operand result = index_address(c, type_word(c, type));
    result.ctype = type;
    if (in_copy) {
        result = temporary_read_x(c, result);
        if (copy_at && !result.temporary)
            d.frame_size = frame;  // the element is read: the copy is done with
    }
    return result;
}

// -x: a member or element of a called function's copy: a number or pointer is read at once, as
// a later call may overwrite the copy before a reference would be read; a structure or an array
// stays a reference into the copy (an argument copies it; see push_argument_x).
[[gnu::noinline]] Operand temporary_read_x(Compiler& c, Operand place)
{
    if (is_struct_type(c, place.ctype) || is_array_type(c, place.ctype)) {
        place.temporary = true;
        return place;
    }
    if (is_long(place))
        return load_long(c, place, place.ctype);
    spill(c, SPILL_ACC);
    load_accumulator(c, place.type, place);
    Operand value{KIND_ACC, 0, place.type, place.ctype, 0};
    return value;
}

// -x: postfix "->" member | "." member, the member found in the structure's own type.
[[gnu::noinline]] Operand member_x(Compiler& c, Operand structure, bool arrow)
{
    std::uint16_t type = operand_ctype(c, structure);
    if (arrow) {
        if (!is_pointer_type(c, type))
            report_error(c, "Illegal indirection");
        else
            type = type_base(c, type);
        address_to_si(c, structure);
    } else if (structure.kind != KIND_SI_REF && is_struct_type(c, structure.array_ctype) &&
               !is_struct_type(c, type)) {
        // A structure value: its address is in hand.
        type = structure.array_ctype;
        spill(c, SPILL_SI);
        gen_load_si(c, structure);
    } else {
        if (!is_struct_type(c, type))
            report_error(c, "Type clash");
        if (structure.kind != KIND_SI_REF)
            address_to_si(c, structure);
    }
    expect_identifier(c);
    const MemberX* m = find_member(c, type, c.lex.ident_buffer);
    if (!m) {
        report_error_name(c, "Unknown structure/member");
        return {KIND_SI_REF, structure.value, TYPE_CHAR, CT_CHAR, 0};
    }
    std::uint16_t offset = m->offset;
    std::uint16_t member_type = m->type;
    if (offset != 0) {
        load_accumulator(c, 0, constant(offset));
        gen_acc_op(c, ACC_INDEX, 0);
    }
    std::uint16_t word = static_cast<std::uint16_t>(type_word(c, member_type) | (structure.type & TYPE_REGISTER));
    Operand result{KIND_SI_REF, static_cast<std::uint16_t>(SYMBOL_ROOM), word, member_type, 0};
    if (structure.temporary && !arrow)
        return temporary_read_x(c, result);
    return result;
}

// Postfix "[" index "]"..., one chain.
Operand subscripts(Compiler& c, Operand base)
{
    if (c.extended())
        return subscripts_x(c, base);
    spill(c, SPILL_BOTH);
    es_push(c, base);
    std::uint16_t type = base.type;
    int dimension = 0;
    bool pending = false;
    do {
        int low = type & (TYPE_PTR_MASK | TYPE_ARRAY);
        std::uint16_t size = (type & TYPE_CHAR) && (low == 0 || low == 1 || low == 8) ? 1 : 2;
        if (type & TYPE_ARRAY) {
            int count = dimension_count(c, base.value);
            for (int k = dimension + 1; k < count; ++k)
                size = static_cast<std::uint16_t>(unsigned{size} * dimension_size(c, base.value, k));
            ++dimension;
            if (dimension >= count)
                type = without(type, TYPE_ARRAY);
        } else if (is_pointer(type)) {
            type = static_cast<std::uint16_t>(type - 1);
            if (pending) {
                es_push(c, index_address(c, type));
                pending = false;
            }
        } else {
            report_error(c, "Illegal indirection");
        }
        expression_list(c, TOK_RBRACKET);
        if (size != 1) {
            es_push(c, constant(size));
            binary_operator(c, TOK_STAR);
        }
        if (pending)
            binary_operator(c, TOK_PLUS);
        pending = true;
    } while (test_token(c, TOK_LBRACKET));
    c.warn.dimensions_left = (type & TYPE_ARRAY) ? dimension_count(c, base.value) - dimension : 0;
    return index_address(c, type);
}

// Postfix "->" member | "." member
Operand member(Compiler& c, Operand structure, bool arrow)
{
    if (c.extended())
        return member_x(c, structure, arrow);
    if (arrow) {
        if (!is_pointer(structure.type))
            report_error(c, "Illegal indirection");
        address_to_si(c, structure);
    } else {
        if (!(structure.type & TYPE_ARRAY))
            report_error(c, "Type clash");
        if (structure.kind != KIND_SI_REF)
            address_to_si(c, structure);
    }
    member_lookup(c, CLASS_MEMBER);
    int index = c.sym.current;
    const Symbol& m = c.symbol(index);
    if (m.value != 0) {
        load_accumulator(c, 0, constant(m.value));
        gen_acc_op(c, ACC_INDEX, 0);
    }
    std::uint16_t type = static_cast<std::uint16_t>(m.type | (structure.type & TYPE_REGISTER));
    return {KIND_SI_REF, static_cast<std::uint16_t>(index), without(type, TYPE_CLASS_MASK)};
}

// -x: the pointer an array (or a structure, whose address it is) becomes, by its type.
[[gnu::noinline]] void decayed_x(Compiler& c, const Operand& operand, Operand& value)
{
    std::uint16_t type = operand_ctype(c, operand);
    value.array_ctype = type;
    value.ctype = is_array_type(c, type) ? pointer_to(c, type_base(c, type)) : pointer_to(c, type);
    value.type = static_cast<std::uint16_t>(type_word(c, value.ctype) | (operand.type & TYPE_REGISTER));
}

// An array used as a value becomes a pointer to its first element.
Operand decay(Compiler& c, Operand operand, bool subscripted)
{
    warn_structure_value(c, operand, subscripted);
    bool argument = operand.type & TYPE_ARGUMENT;
    Operand value = operand;
    value.type = pointer_to(without(operand.type, TYPE_ARRAY));
    if (c.extended()) [[unlikely]]
        decayed_x(c, operand, value);
    if (argument && !subscripted)
        return value;  // an array parameter already holds a pointer
    if (operand.kind != KIND_SI_REF && !subscripted) {
        spill(c, SPILL_BOTH);
        gen_address_si(c, operand);
    } else {
        // AX is about to be overwritten; a value still waiting in it must survive.
        spill(c, SPILL_ACC);
    }
    c.expr.not_pending = false;
    gen_acc_op(c, ACC_FROM_SI, value.type);
    value.kind = KIND_ACC;
    return value;
}

// Postfix or prefix "++" / "--": load, step, store.
void step(Compiler& c, Operand operand, int op)
{
    warn_step(c, operand);
    Operand target = read_modify_write(operand);
    load_accumulator(c, operand.type, target);
    gen_acc_op(c, op, operand.type);
    store_accumulator(c, operand.type, target);
}

// The postfix operators of one operand, tested in passes in this order: "(", "[", "->" or ".",
// "++" or "--". The token at hand is kept between the tests rather than read and put back for
// each: a failed test leaves it for the next, except that a character which starts no token is
// reported and dropped at a failed test (as the push-back slot drops it) and the next test reads
// on. The last failed test of a pass puts its token back.
void postfix(Compiler& c, Operand& operand)
{
    for (;;) {
        bool again = false;
        bool subscripted = false;
        int token = get_token(c);
        auto failed = [&] {
            if (token == TOK_UNKNOWN) {
                report_illegal_character(c);
                token = get_token(c);
            }
        };
        if (token == TOK_LPAREN) {
            operand = call(c, operand);
            again = c.extended();  // f()(x): a function returned is called in turn
            token = get_token(c);
        } else {
            failed();
        }
        if (token == TOK_LBRACKET) {
            operand = subscripts(c, operand);
            subscripted = again = true;
            token = get_token(c);
        } else {
            failed();
        }
        if (token == TOK_ARROW) {
            operand = member(c, operand, true);
            again = true;
            token = get_token(c);
        } else {
            failed();
            if (token == TOK_DOT) {
                operand = member(c, operand, false);
                again = true;
                token = get_token(c);
            } else {
                failed();
                if (operand.type & TYPE_ARRAY) {
                    operand = decay(c, operand, subscripted);
                } else if (c.extended() && operand.kind == KIND_SYMBOL && type_class(operand.type) == CLASS_FUNCTION &&
                           is_function_type(c, operand.ctype)) [[unlikely]] {
                    operand = function_address_x(c, operand);
                }
            }
        }
        bool increment = token == TOK_INC;
        if (!increment)
            failed();
        if ((increment || token == TOK_DEC) && c.extended()) [[unlikely]] {
            step_x(c, operand, increment ? ACC_INCREMENT : ACC_DECREMENT, true);
            operand = es_pop(c);
            check_not_void(c, operand.type);
        } else if (increment || token == TOK_DEC) {
            step(c, operand, increment ? ACC_INCREMENT : ACC_DECREMENT);
            gen_acc_op(c, increment ? ACC_DECREMENT : ACC_INCREMENT, operand.type);  // the old value
            operand = {KIND_ACC, 0, operand.type, operand.ctype, 0};
            check_not_void(c, operand.type);
        } else {
            unget_token(c, token);
        }
        if (!again)
            return;
    }
}

// -x: a unary expression and the binary operators after it that bind tighter than `above`.
[[gnu::noinline]] int parse_above_x(Compiler& c, int above)
{
    parse_unary(c);
    int token = get_token(c);
    while (token >= TOK_ADD_ASSIGN && token <= TOK_QUESTION && precedence(token) > above) {
        warn_binary_operator(c, token);
        token = parse_binary(c, token);
    }
    return token;
}

// "&&" / "||" / "?" with the left operand on the stack. Short branches: the operands are small.
int logical_operator(Compiler& c, int op)
{
    NestingGuard guard(c);
    Operand left = es_pop(c);
    spill(c, SPILL_BOTH);
    if (is_long(left)) [[unlikely]]
        left = truth_x(c, left);
    else if (c.extended() && left.kind == KIND_ACC) [[unlikely]]
        truth_only_x(c);  // only its truth is tested
    if (left.kind != KIND_ACC)
        load_accumulator(c, left.type, left);
    check_not_void(c, left.type);
    std::uint16_t end_label = ++c.stmt.label_counter;
    std::uint16_t left_type = left.type;
    std::uint16_t left_ctype = left.ctype;
    std::uint16_t left_long = 0;  // -x: the long type of the value after "?"
    bool middle_flags_invalid = false;
    std::size_t end_jump = 0;
    if (op == TOK_QUESTION) {
        std::uint16_t else_label = ++c.stmt.label_counter;
        gen_branch(c, c.expr.not_pending, else_label, false);
        c.expr.not_pending = false;
        expression_list(c, TOK_COLON);
        Operand middle = es_pop(c);
        load_accumulator(c, middle.type, middle);
        check_not_void(c, middle.type);
        gen_widen(c, middle.type);  // both paths reach the end label with AH valid
        if (c.extended() && !is_long(middle) && !is_pointer(middle.type) && type_class(middle.type) == 0 &&
            !(middle.type & TYPE_VOID)) [[unlikely]]
            extend_to_long(c, middle.type);  // DX too, should the other value be a long
        left_long = middle.ctype;
        middle_flags_invalid = c.code.flags_invalid;
        end_jump = gen_short_jump_forward(c, end_label);
        gen_label(c, else_label);
        left_type = middle.type;
        left_ctype = middle.ctype;
    } else {
        flush_not(c, left.type);
        gen_widen(c, left.type);
        gen_branch(c, op == TOK_LOG_OR, end_label, false);
    }
    LogicalOperand operand_warnings(c, op);
    // -x: C's grouping: the right operand of && and || holds only what binds tighter; that of
    // ":" is a conditional expression.
    int token = c.extended() ? parse_above_x(c, op == TOK_QUESTION ? precedence(TOK_ASSIGN) : precedence(op))
                             : parse_binary(c, 0);
    Operand right = es_pop(c);
    if (c.extended() && op != TOK_QUESTION && is_long(right)) [[unlikely]]
        right = truth_x(c, right);
    else if (c.extended() && op != TOK_QUESTION && right.kind == KIND_ACC) [[unlikely]]
        truth_only_x(c);  // made 0 or 1 below
    if (c.extended() && op == TOK_QUESTION && is_long_ctype(left_long) && !is_long(right)) [[unlikely]]
        right = load_long(c, right, left_long);
    load_accumulator(c, right.type, right);
    check_not_void(c, right.type);
    // The other path arrives with a full word: a char left pending here would be widened
    // later on both paths, destroying the high byte of the other path's value.
    gen_widen(c, right.type);
    if (op == TOK_QUESTION)
        gen_forward_label(c, end_jump, end_label);
    else
        gen_label(c, end_label);
    // The flags describe AX after the label only if they do so on the path that jumped here.
    // (The branch of && and || is taken only with valid flags.)
    if (middle_flags_invalid)
        c.code.flags_invalid = true;
    Operand result{KIND_ACC, 0, result_type(left_type, right.type)};
    if (c.extended()) [[unlikely]] {
        result.type = converted_type(TOK_PLUS, left_type, right.type, result.type);
        if (op == TOK_QUESTION && is_pointer(result.type))
            result.ctype = is_pointer(left_type) ? left_ctype : right.ctype;
        if (op == TOK_QUESTION && (is_long_ctype(left_long) || is_long(right)))
            result.ctype = left_long == CT_ULONG || right.ctype == CT_ULONG ? CT_ULONG : CT_LONG;
        if (op != TOK_QUESTION) {
            // 0 or 1.
            flush_not(c, result.type);
            gen_widen(c, result.type);
            const bool held = c.driver.holds > 0;
            c.expr.truth_flags_invalid = c.code.flags_invalid;
            c.expr.truth_at = held ? output_mark(c.driver) : 0;
            gen_lines(c, "NEG AX\n SBB AX,AX\n NEG AX");
            c.expr.truth_end = held ? output_mark(c.driver) : 0;
            c.code.flags_invalid = false;
            result.type = 0;
        }
    }
    es_push(c, result);
    return token;
}

}  // namespace

int dimension_count(Compiler& c, int symbol)
{
    if (symbol < 0 || symbol >= c.sym.capacity)
        return 0;
    int list = c.symbol(symbol).aux;
    if (list >= DIM_TABLE_SIZE)
        return 0;
    int count = c.sym.dims[list];
    if (list + count >= DIM_TABLE_SIZE)
        count = DIM_TABLE_SIZE - 1 - list;
    return count;
}

std::uint16_t dimension_size(Compiler& c, int symbol, int index)
{
    if (index < 0 || index >= dimension_count(c, symbol))
        return 0;
    return c.sym.dims[c.symbol(symbol).aux + 1 + index];
}

void es_push(Compiler& c, Operand operand)
{
    if (c.expr.depth >= EXPR_STACK_SIZE)
        report_fatal(c, "Expression stack overflow");
    c.expr.stack[c.expr.depth++] = operand;
}

Operand es_pop(Compiler& c)
{
    if (c.expr.depth <= 0)
        report_fatal(c, "Expression stack underflow");
    return c.expr.stack[--c.expr.depth];
}

void es_reset(Compiler& c)
{
    c.expr.depth = 0;
    c.expr.not_pending = false;
    c.expr.truth_end = 0;
}

void truth_only_x(Compiler& c)
{
    auto& e = c.expr;
    // Nothing may have come after it, not even a cast to a char, which keeps AL alone.
    if (e.truth_end == 0 || c.driver.holds == 0 || output_mark(c.driver) != e.truth_end || c.code.byte_pending)
        return;
    erase_held_output(c.driver, e.truth_at, e.truth_end - e.truth_at);
    c.code.flags_invalid = e.truth_flags_invalid;
    e.truth_end = 0;
}

void flush_not(Compiler& c, std::uint16_t type)
{
    if (!c.expr.not_pending)
        return;
    c.expr.not_pending = false;
    gen_acc_op(c, ACC_LOGICAL_NOT, type);
}

void spill(Compiler& c, int registers)
{
    auto& e = c.expr;
    for (int i = 0; i < e.depth; ++i) {
        Operand& operand = e.stack[i];
        if (operand.kind == KIND_ACC && (registers & SPILL_ACC)) {
            // An address still in SI below this value goes first: were it pushed later, it
            // would lie above this value on the machine stack and the pops would take the
            // two in the wrong order.
            for (int j = 0; j < i; ++j) {
                if (e.stack[j].kind == KIND_SI_REF) {
                    gen_acc_op(c, ACC_PUSH_SI, e.stack[j].type);
                    e.stack[j].kind = KIND_STACKED_REF;
                }
            }
            flush_not(c, operand.type);
            if (is_long(operand)) [[unlikely]]
                gen_lines(c, "PUSH DX\n PUSH AX");
            else
                gen_acc_op(c, ACC_PUSH, operand.type);
            operand.kind = KIND_STACKED;
        } else if (operand.kind == KIND_SI_REF && (registers & SPILL_SI)) {
            // The machine stack must keep the order of the expression stack.
            for (int j = 0; j < i; ++j) {
                if (e.stack[j].kind == KIND_ACC) {
                    flush_not(c, e.stack[j].type);
                    if (is_long(e.stack[j])) [[unlikely]]
                        gen_lines(c, "PUSH DX\n PUSH AX");
                    else
                        gen_acc_op(c, ACC_PUSH, e.stack[j].type);
                    e.stack[j].kind = KIND_STACKED;
                }
            }
            gen_acc_op(c, ACC_PUSH_SI, operand.type);
            operand.kind = KIND_STACKED_REF;
        }
    }
}

void load_accumulator(Compiler& c, std::uint16_t target_type, Operand operand)
{
    if (is_long(operand)) [[unlikely]] {
        load_long(c, operand, operand.ctype);
        return;
    }
    if (type_class(operand.type) != 0)
        report_error(c, "Type clash");
    if (operand.kind == KIND_ACC) {
        flush_not(c, operand.type);
        return;
    }
    // A value waiting in AX with a pending not is saved with its not applied; only then is the
    // flag dropped for the new value.
    spill(c, SPILL_ACC);
    c.expr.not_pending = false;
    gen_operation(c, OP_LOAD, target_type, operand.kind, operand.value, operand.type);
}

void store_accumulator(Compiler& c, std::uint16_t type, Operand operand)
{
    switch (operand.kind) {
    case KIND_SYMBOL:
    case KIND_SI_REF:
    case KIND_STACKED_REF:
    case KIND_BX_REF:
        gen_operation(c, OP_STORE, type, operand.kind, operand.value, operand.type);
        return;
    default:
        report_error(c, "Non-assignable");
    }
}

void address_to_si(Compiler& c, Operand operand)
{
    if ((operand.type & TYPE_ARGUMENT) || !(operand.type & TYPE_ARRAY)) {
        spill(c, SPILL_SI);
        gen_load_si(c, operand);
    } else if (operand.kind != KIND_SI_REF) {
        spill(c, SPILL_SI);
        gen_address_si(c, operand);
    }
}

std::uint16_t result_type(std::uint16_t left, std::uint16_t right)
{
    bool left_pointer = is_pointer(left), right_pointer = is_pointer(right);
    if (left_pointer && right_pointer)
        return (left | right) & (TYPE_PTR_MASK | TYPE_CHAR | TYPE_UNSIGNED | TYPE_VOID | TYPE_REGISTER);
    if (left_pointer)
        return left;
    if (right_pointer)
        return right;
    return static_cast<std::uint16_t>((left & right & TYPE_CHAR) | ((left | right) & (TYPE_UNSIGNED | TYPE_VOID)));
}

void unary_operator(Compiler& c, int token)
{
    Operand operand = es_pop(c);
    if (c.extended()) [[unlikely]] {
        if (is_long(operand) && unary_long(c, token, operand))
            return;
        if (token == TOK_INC || token == TOK_DEC) {
            step_x(c, operand, token == TOK_INC ? ACC_INCREMENT : ACC_DECREMENT, false);
            check_not_void(c, operand.type);
            return;
        }
        if (token == TOK_PLUS) {
            if (is_byte_type(operand.type) || is_pointer(operand.type) || type_class(operand.type) != 0) {
                load_accumulator(c, operand.type, operand);
                gen_widen(c, operand.type);
                if (is_pointer(operand.type))
                    report_error(c, "Illegal pointer operation");
                operand = {KIND_ACC, 0, promoted(operand.type), 0, 0};
            }
            es_push(c, operand);
            return;
        }
    }
    // - and ~ of a char work on its word, as in C: -uc with uc = 200 is 65336, not 56.
    bool widens = (token == TOK_MINUS || token == TOK_TILDE) && is_byte_type(operand.type);
    std::uint16_t type = widens ? without(operand.type, TYPE_CHAR) : operand.type;
    if (widens && c.extended()) [[unlikely]]
        type = promoted(operand.type);
    // -uc is an unsigned word here, an int in C.
    bool uc_promoted = (token == TOK_MINUS || token == TOK_TILDE) &&
                       (operand.uc_promoted || (widens && (operand.type & TYPE_UNSIGNED)));
    if (operand.kind == KIND_CONST && (token == TOK_MINUS || token == TOK_TILDE || token == TOK_NOT)) {
        std::uint16_t v = operand.value;
        std::int64_t exact = operand.exact;
        operand.value = token == TOK_MINUS ? static_cast<std::uint16_t>(-v)
                        : token == TOK_TILDE ? static_cast<std::uint16_t>(~v)
                                             : static_cast<std::uint16_t>(v == 0);
        operand.exact = token == TOK_MINUS ? clamp_exact(-exact)
                        : token == TOK_TILDE ? clamp_exact(-exact - 1)
                                             : exact == 0;
        operand.type = type;
        if (token == TOK_NOT && c.extended()) [[unlikely]] {
            operand.type = 0;
            operand.ctype = 0;
        }
        es_push(c, operand);
        return;
    }
    switch (token) {
    case TOK_MINUS:
    case TOK_TILDE:
        if (is_pointer(operand.type))
            report_error(c, "Illegal pointer operation");
        load_accumulator(c, operand.type, operand);
        if (widens)
            gen_widen(c, operand.type);
        gen_acc_op(c, token == TOK_MINUS ? ACC_NEG : ACC_NOT, type);
        break;
    case TOK_NOT:
        load_accumulator(c, operand.type, operand);
        c.expr.not_pending = true;
        break;
    case TOK_INC:
    case TOK_DEC:
        step(c, operand, token == TOK_INC ? ACC_INCREMENT : ACC_DECREMENT);
        break;
    default:
        report_error(c, "Syntax error");
        break;
    }
    if (token == TOK_NOT && c.extended()) [[unlikely]]
        type = 0;  // 0 or 1, an int
    Operand result{KIND_ACC, 0, type};
    result.uc_promoted = uc_promoted;
    if (c.extended() && (token == TOK_INC || token == TOK_DEC))
        result.ctype = operand.ctype;
    es_push(c, result);
    check_not_void(c, type);
}

void binary_operator(Compiler& c, int op)
{
    Operand right = es_pop(c);
    Operand left = es_pop(c);
    const bool extended = c.extended();
    std::uint16_t divide_by = 0;  // -x: the element size a pointer difference is divided by
    // -x: longs, structures and pointers have their own rules; the rest takes the common path.
    if (extended && (is_long(left) | is_long(right) | (left.array_ctype != 0) | is_pointer(left.type) | is_pointer(right.type))) [[unlikely]] {
        if (binary_x(c, op, left, right, divide_by))
            return;
    }
    // -x: a pointer result keeps the type of the pointer it came from (a structure's, say).
    const std::uint16_t left_ctype = left.ctype, right_ctype = right.ctype;
    warn_pointer_arithmetic(c, op, left.type, right.type, right.kind == KIND_CONST && right.value == 0);
    warn_operands(c, op, left, right);
    const bool uc_promoted = promoted_by_unsigned_char(left, right);

    // An untyped constant takes the type of the other side; a char's only when the value fits
    // that char's range, else the operation works on words (a plain store keeps the low byte).
    bool exchange = false;
    bool wide_constant_left = false;  // a constant outside the range of the char on its right
    if (left.kind == KIND_CONST && left.type == 0) {
        exchange = true;
        if (!is_pointer(right.type)) {
            left.type = constant_type(right.type, left.value, op, extended);
            wide_constant_left = is_byte_type(right.type) && !is_byte_type(left.type);
        }
    }
    if (right.kind == KIND_CONST && right.type == 0) {
        exchange = false;
        if (!is_pointer(left.type))
            right.type = constant_type(left.type, right.value, op, extended);
    }
    std::uint16_t type = result_type(left.type, right.type);
    if (extended) [[unlikely]]
        type = converted_type(op, left.type, right.type, type);
    const BinaryRule* rule = binary_rule(op);
    int mode = rule ? rule->mode : MODE_ARITH;
    const std::uint16_t left_type = left.type, right_type = right.type;
    Operand result{KIND_ACC, 0, 0};

    if (left.kind == KIND_CONST && right.kind == KIND_CONST) {
        std::uint16_t value = left.value;
        bool is_unsigned = ((left.type | right.type) & TYPE_UNSIGNED) || is_pointer(left.type) ||
                           is_pointer(right.type);
        if (extended) [[unlikely]]
            is_unsigned = (type & TYPE_UNSIGNED) || is_pointer(type);
        if (!fold(c, op, left.value, right.value, is_unsigned, value))
            report_error(c, "Syntax error");
        if (extended && op == TOK_SHR && !is_unsigned) [[unlikely]]
            value = static_cast<std::uint16_t>(static_cast<std::int16_t>(left.value) >> ((right.value & 0xFF) > 15 ? 15 : right.value & 0xFF));
        result = {KIND_CONST, value, 0, 0, 0, false, false, fold_exact(op, left.exact, right.exact, value)};
    } else if (!rule) {
        report_error(c, "Syntax error");
    } else {
        // A compound assignment loads and stores through the same pushed address.
        Operand target = rule->operation >= 0 ? read_modify_write(left) : left;
        int u = ((left.type | right.type) & TYPE_UNSIGNED) || is_pointer(left.type) || is_pointer(right.type) ? 4 : 0;
        if (extended) [[unlikely]]
            u = ((promoted(left.type) | promoted(right.type)) & TYPE_UNSIGNED) || is_pointer(left.type) || is_pointer(right.type) ? 4 : 0;
        if (right.kind == KIND_ACC)
            exchange = true;
        int operation = exchange ? rule->mirrored : rule->operation;
        if (rule->ordered_compare)
            operation += u;
        if (extended && operation == OP_SHR && !(type & TYPE_UNSIGNED)) [[unlikely]]
            operation = OP_SAR;
        if (rule->operation >= 0) {
            if (rule->assigns)
                left = target;
            if (wide_constant_left && right.kind != KIND_CONST && rule->operation == OP_SUB) {
                // Subtracting the byte from a word would zero-extend it: the char is widened by
                // its own sign first, as with every constant outside its range.
                if (right.kind != KIND_ACC)
                    load_accumulator(c, right.type, right);
                flush_not(c, right.type);
                gen_widen(c, right.type);
                right = {KIND_ACC, 0, without(right.type, TYPE_CHAR)};
            }
            if (right.kind == KIND_ACC && rule->order_sensitive) {
                flush_not(c, right.type);
                gen_acc_op(c, ACC_TO_TEMP, right.type);
                right.kind = KIND_TEMP;
            }
            if (exchange && !rule->order_sensitive)
                std::swap(left, right);
            if (type_class(right.type) != 0)
                report_error(c, "Type clash");
            load_accumulator(c, type, left);
            gen_operation(c, operation, type, right.kind, right.value, right.type);
        } else {
            load_accumulator(c, type, right);
        }
        if (rule->assigns)
            store_accumulator(c, type, target);
        // What the code left in AX as a word (a product, a quotient, a shift, an operation on a
        // char already widened) is a word of the operation's type, not a char.
        if (is_byte_type(type) && !c.code.byte_pending)
            type = without(type, TYPE_CHAR);
    }

    // Type rules of the result.
    if (is_pointer(left_type) && is_pointer(right_type)) {
        if (op == TOK_MINUS)
            type = 0;  // a byte count
        else if (mode == MODE_ARITH)
            mode = MODE_NO_POINTER;
    }
    switch (mode) {
    case MODE_NO_POINTER:
        if (is_pointer(left.type))
            report_error(c, "Illegal pointer operation");
        check_not_void(c, type);
        break;
    case MODE_ASSIGN:
        check_not_void(c, left_type);
        check_not_void(c, right_type);
        break;
    case MODE_COMPARE:
        type = 0;
        check_not_void(c, left_type);
        check_not_void(c, right_type);
        break;
    default:
        check_not_void(c, type);
        break;
    }
    result.type = type;
    result.uc_promoted = mode != MODE_COMPARE && !is_byte_type(type) && uc_promoted;
    if (extended && is_pointer(type)) [[unlikely]]
        result.ctype = (rule && rule->assigns) || is_pointer(left_type) ? left_ctype : right_ctype;
    es_push(c, result);
    if (divide_by > 1) [[unlikely]] {
        es_push(c, constant(divide_by));
        binary_operator(c, TOK_SLASH);
    }
}

int parse_binary(Compiler& c, int op)
{
    if (op == TOK_LOG_AND || op == TOK_LOG_OR || op == TOK_QUESTION)
        return logical_operator(c, op);
    NestingGuard guard(c);
    for (;;) {
        parse_unary(c);
        int token = get_token(c);
        bool chained = false;
        while (token >= TOK_ADD_ASSIGN && token <= TOK_QUESTION && precedence(token) >= precedence(op)) {
            warn_binary_operator(c, token);
            if (precedence(token) == precedence(op) && op >= TOK_PLUS && op <= TOK_NE) {
                // Left associativity: apply op, then token takes its place with the result as
                // its left operand.
                binary_operator(c, op);
                op = token;
                chained = true;
                break;
            }
            token = parse_binary(c, token);
        }
        if (chained)
            continue;
        if (op != 0)
            binary_operator(c, op);
        return token;
    }
}

void parse_unary(Compiler& c)
{
    NestingGuard guard(c);
    int token = get_token(c);
    Operand operand;
    switch (token) {
    case TOK_NUMBER:
        operand = constant(c.lex.token_value);
        if (c.extended() && c.lex.literal_length != CT_INT) [[unlikely]]
            operand = number_x(c);
        break;
    case TOK_STRING:
        operand = {KIND_STRING, c.lex.token_value, TYPE_CHAR | 1};
        if (c.extended()) [[unlikely]]
            operand.array_ctype = string_type(c);
        break;
    case TOK_IDENT:
        operand = identifier_operand(c);
        break;
    case TOK_STAR:
        operand = indirection(c);
        break;
    case TOK_AMP:
        operand = address_of(c);
        break;
    case TOK_LPAREN:
        operand = parenthesised(c);
        break;
    case TOK_SIZEOF:
        operand = size_of(c);
        break;
    default:
        parse_unary(c);
        unary_operator(c, token);
        return;
    }
    postfix(c, operand);
    es_push(c, operand);
}

void expression_list(Compiler& c, int end_token)
{
    int token = parse_binary(c, 0);
    while (token == TOK_COMMA) {
        es_pop(c);
        token = parse_binary(c, 0);
    }
    unget_token(c, token);
    expect_token(c, end_token);
}

std::uint16_t expression_statement(Compiler& c, int end_token)
{
    es_reset(c);
    expression_list(c, end_token);
    Operand result = es_pop(c);
    load_accumulator(c, result.type, result);
    c.expr.last = result;
    return result.type;
}

int constant_expression(Compiler& c, std::uint16_t& value, std::int32_t* exact)
{
    int token = parse_binary(c, 0);
    unget_token(c, token);
    Operand result = es_pop(c);
    c.expr.last = result;
    value = result.value;
    if (exact)
        *exact = result.kind == KIND_CONST ? result.exact : 0;
    if (result.kind != KIND_CONST && result.kind != KIND_STRING)
        report_error(c, "Constant expression required");
    return result.kind;
}

namespace {

Operand long_constant(std::uint32_t bits, std::uint16_t ctype)
{
    Operand o = constant(static_cast<std::uint16_t>(bits), ctype == CT_ULONG ? TYPE_UNSIGNED : 0);
    o.ctype = ctype;
    o.exact = static_cast<std::int32_t>(bits);
    return o;
}

// A long at its place (neither a constant nor in DX:AX) into DX:AX.
void long_from_place(Compiler& c, const Operand& o)
{
    switch (o.kind) {
    case KIND_STACKED:
        gen_lines(c, "POP AX\n POP DX");
        return;
    case KIND_STACKED_REF:
    case KIND_BX_REF:
        pop_bx(c, o.kind);
        [[fallthrough]];
    default:
        gen_long_move(c, "AX", false, o.kind, o.value, o.type, false);
        gen_long_move(c, "DX", false, o.kind, o.value, o.type, true);
        return;
    }
}

// DX:AX into a long object; a narrower one takes the low word (or byte).
void store_long(Compiler& c, const Operand& target)
{
    if (!is_long(target)) {
        store_accumulator(c, 0, target);
        return;
    }
    switch (target.kind) {
    case KIND_STACKED_REF:
    case KIND_BX_REF:
        pop_bx(c, target.kind);
        [[fallthrough]];
    case KIND_SYMBOL:
    case KIND_SI_REF:
        gen_long_move(c, "AX", true, target.kind, target.value, target.type, false);
        gen_long_move(c, "DX", true, target.kind, target.value, target.type, true);
        return;
    default:
        report_error(c, "Non-assignable");
    }
}

Operand truth_x(Compiler& c, Operand operand)
{
    if (!is_long(operand))
        return operand;
    load_long(c, operand, operand.ctype);
    gen_lines(c, "OR AX,DX");
    c.code.flags_invalid = false;
    return {KIND_ACC, 0, 0};
}

// The left operand into DX:AX leaving BX and CX alone: an address on the stack is taken into
// SI, where a store after the operation finds it again.
void left_to_dxax(Compiler& c, Operand& left)
{
    if (left.kind == KIND_ACC)
        return;
    if (left.kind == KIND_STACKED_REF) {
        gen_lines(c, "POP SI");
        left.kind = KIND_SI_REF;
    }
    if (left.kind == KIND_CONST) {
        std::uint32_t bits = long_bits(left);
        gen_long_move(c, "AX", false, KIND_CONST, 0, 0, false, bits);
        gen_long_move(c, "DX", false, KIND_CONST, 0, 0, true, bits);
    } else if (is_long(left)) {
        long_from_place(c, left);
    } else if (left.kind == KIND_STACKED) {
        gen_lines(c, "POP AX");
        extend_to_long(c, left.type);
    } else {
        gen_operation(c, OP_LOAD, left.type, left.kind, left.value, left.type);
        extend_to_long(c, left.type);
    }
}

// A long right operand (not in DX:AX) into CX:BX.
void right_to_cxbx(Compiler& c, const Operand& right)
{
    switch (right.kind) {
    case KIND_CONST: {
        std::uint32_t bits = long_bits(right);
        gen_long_move(c, "BX", false, KIND_CONST, 0, 0, false, bits);
        gen_long_move(c, "CX", false, KIND_CONST, 0, 0, true, bits);
        return;
    }
    case KIND_STACKED:
        gen_lines(c, "POP BX\n POP CX");
        return;
    case KIND_STACKED_REF:
    case KIND_BX_REF:
        pop_bx(c, right.kind);
        gen_long_move(c, "CX", false, KIND_BX_REF, 0, right.type, true);
        gen_long_move(c, "BX", false, KIND_BX_REF, 0, right.type, false);
        return;
    default:
        gen_long_move(c, "BX", false, right.kind, right.value, right.type, false);
        gen_long_move(c, "CX", false, right.kind, right.value, right.type, true);
        return;
    }
}

// A shift count (any integer: its low word; the routines read CL) into CX.
void count_to_cx(Compiler& c, const Operand& right)
{
    switch (right.kind) {
    case KIND_ACC:
        gen_lines(c, "MOV CX,AX");
        return;
    case KIND_STACKED:
        gen_lines(c, is_long(right) ? "POP CX\n POP BX" : "POP CX");
        return;
    case KIND_STACKED_REF:
    case KIND_BX_REF:
        pop_bx(c, right.kind);
        gen_long_move(c, "CX", false, KIND_BX_REF, 0, right.type, false);
        return;
    default:
        gen_long_move(c, "CX", false, right.kind, right.value, right.type, false, right.value);
        return;
    }
}

bool fold_long(Compiler& c, int op, std::uint32_t a, std::uint32_t b, bool is_unsigned, std::uint32_t& r)
{
    const auto sa = static_cast<std::int32_t>(a), sb = static_cast<std::int32_t>(b);
    const unsigned count = b & 0xFFFF;
    switch (op) {
    case TOK_PLUS: case TOK_ADD_ASSIGN: r = a + b; return true;
    case TOK_MINUS: r = a - b; return true;
    case TOK_STAR: r = a * b; return true;
    case TOK_SLASH:
    case TOK_PERCENT:
        if (b == 0) {
            report_error(c, "Division by zero");
            r = 0;
        } else if (is_unsigned) {
            r = op == TOK_SLASH ? a / b : a % b;
        } else if (sa == INT32_MIN && sb == -1) {
            r = op == TOK_SLASH ? a : 0;
        } else {
            r = static_cast<std::uint32_t>(op == TOK_SLASH ? sa / sb : sa % sb);
        }
        return true;
    case TOK_AMP: r = a & b; return true;
    case TOK_BAR: r = a | b; return true;
    case TOK_CARET: r = a ^ b; return true;
    case TOK_SHL: r = count >= 32 ? 0 : a << count; return true;
    case TOK_SHR:
        if (is_unsigned)
            r = count >= 32 ? 0 : a >> count;
        else
            r = static_cast<std::uint32_t>(count >= 32 ? (sa < 0 ? -1 : 0) : sa >> count);
        return true;
    case TOK_LE: r = is_unsigned ? a <= b : sa <= sb; return true;
    case TOK_GE: r = is_unsigned ? a >= b : sa >= sb; return true;
    case TOK_LT: r = is_unsigned ? a < b : sa < sb; return true;
    case TOK_GT: r = is_unsigned ? a > b : sa > sb; return true;
    case TOK_EQ: r = a == b; return true;
    case TOK_NE: r = a != b; return true;
    default: return false;
    }
}

void binary_long(Compiler& c, int op, Operand left, Operand right, const BinaryRule* rule)
{
    spill(c, SPILL_ACC);  // a value in AX below these two
    const int operation = rule->operation;
    const bool shift = operation == OP_SHL || operation == OP_SHR;
    const bool compare = rule->mode == MODE_COMPARE;
    if ((is_pointer(left.type) || is_pointer(right.type)) && !rule->assigns && rule->mode != MODE_COMPARE)
        report_error(c, "Illegal pointer operation");
    std::uint16_t common = shift ? left.ctype
                           : static_cast<std::uint16_t>(left.ctype == CT_ULONG || right.ctype == CT_ULONG ? CT_ULONG : CT_LONG);
    if (!rule->assigns) {
        check_not_void(c, left.type);
        check_not_void(c, right.type);
    }
    if (operation < 0) {  // =
        if (is_long(left))
            load_long(c, right, left.ctype);
        else
            load_long(c, right, right.ctype);
        store_long(c, left);
        Operand result{KIND_ACC, 0, without(left.type, TYPE_CLASS_MASK | TYPE_ARRAY)};
        result.ctype = left.ctype;
        es_push(c, result);
        return;
    }
    if (left.kind == KIND_CONST && right.kind == KIND_CONST && !rule->assigns) {
        std::uint32_t r = 0;
        fold_long(c, op, long_bits(left), shift ? right.value : long_bits(right), common == CT_ULONG, r);
        es_push(c, compare ? constant(static_cast<std::uint16_t>(r)) : long_constant(r, common));
        return;
    }
    // An int operand that is no constant becomes a long in DX:AX (a value there first goes
    // onto the stack).
    if (!shift && !is_long(right) && right.kind != KIND_CONST) {
        if (left.kind == KIND_ACC) {
            gen_lines(c, "PUSH DX\n PUSH AX");
            left.kind = KIND_STACKED;
        }
        right = load_long(c, right, common);
    }
    if (left.kind == KIND_ACC)
        flush_not(c, left.type);
    if (!is_long(left) && left.kind == KIND_ACC) {
        extend_to_long(c, left.type);
        left.ctype = common;
    }
    if (right.kind == KIND_ACC) {
        flush_not(c, right.type);
        gen_lines(c, shift ? "MOV CX,AX" : "MOV BX,AX\n MOV CX,DX");
        left_to_dxax(c, left);
    } else if (left.kind == KIND_ACC) {
        if (shift)
            count_to_cx(c, right);
        else
            right_to_cxbx(c, right);
    } else {
        if (shift)
            count_to_cx(c, right);
        else
            right_to_cxbx(c, right);
        left_to_dxax(c, left);
    }
    const bool is_unsigned = common == CT_ULONG;
    switch (operation) {
    case OP_ADD: gen_lines(c, "ADD AX,BX\n ADC DX,CX"); break;
    case OP_SUB: gen_lines(c, "SUB AX,BX\n SBB DX,CX"); break;
    case OP_AND: gen_lines(c, "AND AX,BX\n AND DX,CX"); break;
    case OP_OR: gen_lines(c, "OR AX,BX\n OR DX,CX"); break;
    case OP_XOR: gen_lines(c, "XOR AX,BX\n XOR DX,CX"); break;
    case OP_MUL: gen_long_call(c, LONG_MUL); break;
    case OP_DIV: gen_long_call(c, is_unsigned ? LONG_UDIV : LONG_DIV); break;
    case OP_MOD: gen_long_call(c, is_unsigned ? LONG_UMOD : LONG_MOD); break;
    case OP_SHL: gen_long_call(c, LONG_SHL); break;
    case OP_SHR: gen_long_call(c, is_unsigned ? LONG_SHR : LONG_SAR); break;
    default:
        // 0 or 1 without a jump: an ordered comparison as the borrow of the subtraction (signed
        // ones with the sign bits turned over), equality as whether the XOR is 0.
        if (!is_unsigned && operation != OP_EQ && operation != OP_NE)
            gen_lines(c, "XOR DX,-32768\n XOR CX,-32768");
        switch (operation) {
        case OP_EQ: gen_lines(c, "XOR AX,BX\n XOR DX,CX\n OR AX,DX\n NEG AX\n SBB AX,AX\n INC AX"); break;
        case OP_NE: gen_lines(c, "XOR AX,BX\n XOR DX,CX\n OR AX,DX\n NEG AX\n SBB AX,AX\n NEG AX"); break;
        case OP_LT: gen_lines(c, "SUB AX,BX\n SBB DX,CX\n SBB AX,AX\n NEG AX"); break;
        case OP_GE: gen_lines(c, "SUB AX,BX\n SBB DX,CX\n SBB AX,AX\n INC AX"); break;
        case OP_GT: gen_lines(c, "SUB BX,AX\n SBB CX,DX\n SBB AX,AX\n NEG AX"); break;
        default: gen_lines(c, "SUB BX,AX\n SBB CX,DX\n SBB AX,AX\n INC AX"); break;  // OP_LE
        }
        c.code.flags_invalid = false;
        es_push(c, {KIND_ACC, 0, 0});
        return;
    }
    c.code.flags_invalid = true;
    Operand result{KIND_ACC, 0, static_cast<std::uint16_t>(common == CT_ULONG ? TYPE_UNSIGNED : 0)};
    result.ctype = common;
    if (rule->assigns) {
        store_long(c, left);
        result.type = without(left.type, TYPE_CLASS_MASK | TYPE_ARRAY);
        result.ctype = left.ctype;
    }
    es_push(c, result);
}

bool unary_long(Compiler& c, int token, Operand operand)
{
    if (operand.kind == KIND_CONST) {
        std::uint32_t bits = long_bits(operand);
        if (token == TOK_MINUS)
            es_push(c, long_constant(0u - bits, operand.ctype));
        else if (token == TOK_TILDE)
            es_push(c, long_constant(~bits, operand.ctype));
        else if (token == TOK_NOT)
            es_push(c, constant(bits == 0));
        else
            return false;
        return true;
    }
    switch (token) {
    case TOK_MINUS:
        load_long(c, operand, operand.ctype);
        gen_lines(c, "NEG DX\n NEG AX\n SBB DX,0");
        break;
    case TOK_TILDE:
        load_long(c, operand, operand.ctype);
        gen_lines(c, "NOT AX\n NOT DX");
        break;
    case TOK_NOT:
        truth_x(c, operand);
        c.expr.not_pending = true;
        es_push(c, {KIND_ACC, 0, 0});
        return true;
    case TOK_INC:
    case TOK_DEC:
        step_x(c, operand, token == TOK_INC ? ACC_INCREMENT : ACC_DECREMENT, false);
        return true;
    default:
        return false;
    }
    c.code.flags_invalid = true;
    Operand result{KIND_ACC, 0, operand.type};
    result.ctype = operand.ctype;
    es_push(c, result);
    return true;
}

}  // namespace

std::uint32_t long_bits(const Operand& o)
{
    if (is_long(o))
        return static_cast<std::uint32_t>(o.exact);
    if ((o.type & TYPE_UNSIGNED) || is_pointer(o.type))
        return o.value;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(o.value)));
}

Operand load_long_truth(Compiler& c, Operand operand) { return truth_x(c, operand); }

void extend_to_long(Compiler& c, std::uint16_t type)
{
    gen_widen(c, type);
    gen_lines(c, (type & TYPE_UNSIGNED) || is_pointer(type) ? "XOR DX,DX" : "CWD");
    c.code.flags_invalid = true;
}

Operand load_long(Compiler& c, Operand o, std::uint16_t target)
{
    if (type_class(o.type) != 0)
        report_error(c, "Type clash");
    if (o.kind == KIND_CONST) {
        spill(c, SPILL_ACC);
        c.expr.not_pending = false;
        std::uint32_t bits = long_bits(o);
        gen_long_move(c, "AX", false, KIND_CONST, 0, 0, false, bits);
        gen_long_move(c, "DX", false, KIND_CONST, 0, 0, true, bits);
    } else if (o.kind == KIND_ACC) {
        flush_not(c, o.type);
        if (!is_long(o))
            extend_to_long(c, o.type);
    } else if (is_long(o)) {
        spill(c, SPILL_ACC);
        c.expr.not_pending = false;
        long_from_place(c, o);
    } else {
        load_accumulator(c, o.type, o);
        extend_to_long(c, o.type);
    }
    Operand result{KIND_ACC, 0, static_cast<std::uint16_t>(target == CT_ULONG ? TYPE_UNSIGNED : 0)};
    result.ctype = target;
    return result;
}

}  // namespace veltacc
