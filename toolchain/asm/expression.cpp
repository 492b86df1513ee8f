// Expressions and operands:
//   expr    := or
//   or      := and { (OR | XOR) and }
//   and     := not { AND not }
//   not     := NOT not | compare
//   compare := add [ (EQ | NE | LT | LE | GT | GE) add ]
//   add     := mul { (+ | -) mul | "[" expr "]" }
//   mul     := unary { (* | / | MOD | SHL | SHR) unary }
//   unary   := (+ | -) unary | (OFFSET | SEG | TYPE | HIGH | LOW | SHORT) unary
//            | (BYTE | WORD | DWORD | NEAR | FAR) PTR unary | primary
//   primary := number | string | "$" | "(" expr ")" | "[" expr "]" | register [":" unary]
//            | name [":" unary]
// A bracket after a term adds to it, so -6[BP] is (-6) + [BP].
#include <array>
#include <vector>

#include "assembly.h"

namespace velta::as {

int register_code(std::string_view name)
{
    int id = keyword_id(name);
    return id >= 0 && id < static_cast<int>(register_words.size()) ? id : REG_NONE;
}

struct ExpressionParser {
    Assembly& as;
    Cursor& c;
    int bracket_depth = 0;
    int depth = 0;

    // Bounds the recursion of unary operators and nesting on one line.
    struct Nesting {
        ExpressionParser& p;
        explicit Nesting(ExpressionParser& parser) : p(parser)
        {
            if (++p.depth > 100)
                p.fail("Expression nested too deeply");
        }
        ~Nesting() { --p.depth; }
    };

    [[noreturn]] void fail(const std::string& m) { as.fail(m); }

    static bool has_register(const Value& v) { return v.reg != REG_NONE; }

    void need_constant(const Value& v)
    {
        if (has_register(v) || v.index_count)
            fail("Register not allowed in this expression");
        if (v.relocatable() || v.seg_of)
            fail("Constant expected");
    }

    // Qualifiers, types and flags that sit on either side survive arithmetic.
    static void merge_attributes(Value& a, const Value& b)
    {
        if (a.frame == FrameKind::None) {
            a.frame = b.frame;
            a.frame_index = b.frame_index;
        }
        if (a.type == TYPE_NONE)
            a.type = b.type;
        a.bracket |= b.bracket;
        a.offset_op |= b.offset_op;
        a.short_op |= b.short_op;
        a.near_op |= b.near_op;
        a.undefined |= b.undefined;
        a.symbol_ref |= b.symbol_ref;
    }

    Value add(Value a, const Value& b, bool subtract)
    {
        if (has_register(a) || has_register(b))
            fail("Register must be inside brackets");
        if (subtract) {
            if (b.index_count)
                fail("Index register cannot be subtracted");
            if (b.seg_of || a.seg_of)
                fail("Constant expected");
            if (b.relocatable()) {
                if (a.base != b.base || a.base_index != b.base_index || a.base != BaseKind::Segment) {
                    // While a symbol is still undefined its segment is unknown; the final pass
                    // reports it.
                    if (!a.undefined && !b.undefined)
                        fail("Difference of labels in different segments");
                }
                a.base = BaseKind::None;
                a.base_index = -1;
                a.symbol_ref = false;
                a.number -= b.number;
                merge_attributes(a, b);
                a.symbol_ref = false;
                return a;
            }
            a.number -= b.number;
        } else {
            if (a.relocatable() && b.relocatable())
                fail("Sum of two relocatable values");
            if ((a.seg_of && (b.relocatable() || b.seg_of)) || (b.seg_of && a.relocatable()))
                fail("Constant expected");
            if (b.relocatable() || b.seg_of) {
                a.base = b.base;
                a.base_index = b.base_index;
                a.seg_of = b.seg_of;
            }
            a.number += b.number;
            if (a.index_regs & b.index_regs)
                fail("Index register used twice");
            a.index_regs |= b.index_regs;
            a.index_count += b.index_count;
        }
        merge_attributes(a, b);
        return a;
    }

    Value parse_or()
    {
        Value a = parse_and();
        for (;;) {
            const int word = c.peek().word;
            const bool is_or = word == kw::OR;
            if (!is_or && word != kw::XOR)
                return a;
            c.next();
            Value b = parse_and();
            need_constant(a);
            need_constant(b);
            a.number = is_or ? (a.number | b.number) : (a.number ^ b.number);
            a.undefined |= b.undefined;
        }
    }

    Value parse_and()
    {
        Value a = parse_not();
        while (c.at_word(kw::AND)) {
            c.next();
            Value b = parse_not();
            need_constant(a);
            need_constant(b);
            a.number &= b.number;
            a.undefined |= b.undefined;
        }
        return a;
    }

    // One named result per parse function, so that it is built in place rather than copied
    // field by field on every level of every operand.
    Value parse_not()
    {
        Nesting guard(*this);
        const bool negate = c.at_word(kw::NOT);
        if (negate)
            c.next();
        Value a = negate ? parse_not() : parse_compare();
        if (negate) {
            need_constant(a);
            a.number = ~a.number & 0xFFFF;
        }
        return a;
    }

    Value parse_compare()
    {
        Value a = parse_add();
        // EQ NE LT LE GT GE, in the order of their ids.
        const int i = c.peek().word - kw::EQ;
        if (i >= 0 && i < 6) {
            c.next();
            Value b = parse_add();
            bool undefined = a.undefined || b.undefined;
            std::int64_t l, r;
            if (a.relocatable() && b.relocatable() && a.base == b.base && a.base_index == b.base_index) {
                l = a.number;
                r = b.number;
            } else {
                need_constant(a);
                need_constant(b);
                l = a.number;
                r = b.number;
            }
            bool result = i == 0 ? l == r : i == 1 ? l != r : i == 2 ? l < r : i == 3 ? l <= r
                        : i == 4 ? l > r : l >= r;
            a = Value{};
            a.number = result ? 0xFFFF : 0;
            a.undefined = undefined;
            return a;
        }
        return a;
    }

    Value parse_add()
    {
        Value a = parse_mul();
        for (;;) {
            if (c.at_punct('+') || c.at_punct('-')) {
                bool subtract = c.next().punct == '-';
                Value b = parse_mul();
                a = add(a, b, subtract);
            } else if (c.at_punct('[')) {
                Value b = parse_bracket();
                a = add(a, b, false);
            } else {
                return a;
            }
        }
    }

    Value parse_mul()
    {
        Value a = parse_unary();
        for (;;) {
            int op = 0;
            if (c.at_punct('*'))
                op = 1;
            else if (c.at_punct('/'))
                op = 2;
            else if (c.at_word(kw::MOD))
                op = 3;
            else if (c.at_word(kw::SHL))
                op = 4;
            else if (c.at_word(kw::SHR))
                op = 5;
            if (!op)
                return a;
            c.next();
            Value b = parse_unary();
            need_constant(a);
            need_constant(b);
            a.undefined |= b.undefined;
            switch (op) {
            case 1:
                // In unsigned arithmetic, so that large factors wrap instead of overflowing.
                a.number = static_cast<std::int64_t>(
                    (static_cast<std::uint64_t>(a.number) * static_cast<std::uint64_t>(b.number)) & 0xFFFFFFFFULL);
                break;
            case 2:
            case 3:
                if (b.number == 0) {
                    if (a.undefined)
                        break;
                    fail("Division by zero");
                }
                a.number = op == 2 ? a.number / b.number : a.number % b.number;
                break;
            case 4:
            case 5:
                if (b.number < 0) {
                    // A count not known yet (pass one) is settled on the last pass.
                    if (a.undefined) {
                        a.number = 0;
                        break;
                    }
                    fail("Negative shift count");
                }
                if (b.number >= 32)
                    a.number = 0;
                else
                    a.number = op == 4 ? a.number << b.number : a.number >> b.number;
                break;
            }
            // Keep products of large values from overflowing later arithmetic.
            if (a.number > 0xFFFFFFFFLL || a.number < -0xFFFFFFFFLL)
                a.number &= 0xFFFFFFFFLL;
        }
    }

    static std::uint16_t type_keyword(const Token& t)
    {
        const int w = t.word;
        return w == kw::BYTE ? TYPE_BYTE : w == kw::WORD ? TYPE_WORD : w == kw::DWORD ? TYPE_DWORD
             : w == kw::NEAR ? TYPE_NEAR : w == kw::FAR ? TYPE_FAR : TYPE_NONE;
    }

    void offset_of(Value& a)
    {
        if (has_register(a) || a.index_count)
            fail("OFFSET of a register operand");
        if (a.seg_of)
            fail("OFFSET of a segment");
        a.offset_op = true;
        a.type = TYPE_NONE;
    }

    bool ends_expression(std::size_t ahead) const
    {
        const Token& t = c.peek(ahead);
        return t.kind == Tok::End || (t.kind == Tok::Punct && t.punct == ',');
    }

    static std::uint8_t index_register(const Token& t)
    {
        return t.word == REG_BX ? IX_BX : t.word == REG_BP ? IX_BP : t.word == REG_SI ? IX_SI
             : t.word == REG_DI ? IX_DI : 0;
    }

    // Pre: v holds a default Value.
    // Ends a common operand whose index register is token `at`, the `]` right after it.
    void take_indexed(Value& v, int at)
    {
        v.index_regs = index_register(c.peek(at));
        v.index_count = 1;
        v.bracket = true;
        for (int i = 0; i <= at + 1; ++i)
            c.next();
    }

    // The operands the compiler writes most: a register, a number, a name, OFFSET or SHORT and
    // a name, [R] and N[R] or -N[R] with an index register R, each ending the expression. They
    // are read without the descent through every level, into the value the descent gives (the
    // same reads of symbols and the same errors); anything else is left to parse_or.
    bool parse_common(Value& v)
    {
        const Token& t = c.peek();
        switch (t.kind) {
        case Tok::Ident:
            if (!ends_expression(1))
                return named_operand(v);
            if (t.word >= 0 && t.word < REG_ES) {
                c.next();
                v.reg = t.word;
                return true;
            }
            if (t.word >= 0)
                return false;
            depth = 2;
            name_value(v);
            depth = 0;
            return true;
        case Tok::Number:
            if (ends_expression(1)) {
                c.next();
                v.number = t.number;
                return true;
            }
            if (c.at_punct('[', 1) && index_register(c.peek(2)) && c.at_punct(']', 3) && ends_expression(4)) {
                v.number = t.number;
                take_indexed(v, 2);
                return true;
            }
            return false;
        case Tok::Punct:
            if (t.punct == '-' && c.peek(1).kind == Tok::Number && c.at_punct('[', 2)
                && index_register(c.peek(3)) && c.at_punct(']', 4) && ends_expression(5)) {
                v.number = -std::int64_t{c.peek(1).number};
                take_indexed(v, 3);
                return true;
            }
            if (t.punct == '[' && index_register(c.peek(1)) && c.at_punct(']', 2) && ends_expression(3)) {
                take_indexed(v, 1);
                return true;
            }
            return false;
        default:
            return false;
        }
    }

    // [OFFSET | SHORT] name [":" name] [("+" | "-") number], alone: the names and qualified
    // names compiler output gives operands. Read as the whole grammar reads them, whose levels
    // above the names do nothing here but bound the nesting and add the number.
    bool named_operand(Value& v)
    {
        const Token& t = c.peek();
        const bool op = t.word == kw::OFFSET || t.word == kw::SHORT;
        std::size_t end = op ? 1 : 0;
        if (c.peek(end).kind != Tok::Ident || c.peek(end).word >= 0)
            return false;
        ++end;
        if (c.at_punct(':', end) && c.peek(end + 1).kind == Tok::Ident && c.peek(end + 1).word < 0)
            end += 2;
        std::size_t after = end;
        if ((c.at_punct('+', end) || c.at_punct('-', end)) && c.peek(end + 1).kind == Tok::Number)
            after += 2;
        if (!ends_expression(after))
            return false;
        const std::size_t start = c.position();
        if (op)
            c.next();
        depth = op ? 3 : 2;  // as name_value is reached through the unary levels
        name_value(v);
        depth = 0;
        if (t.word == kw::OFFSET)
            offset_of(v);
        else if (op)
            v.short_op = true;
        // A name that takes no qualifier leaves the ":", where every level stops.
        if (c.position() != start + end || after == end)
            return true;
        const bool subtract = c.next().punct == '-';
        Value b;
        b.number = c.next().number;
        v = add(v, b, subtract);
        return true;
    }

    Value parse_unary()
    {
        Nesting guard(*this);
        if (c.at_punct('-') || c.at_punct('+')) {
            bool negate = c.next().punct == '-';
            Value a = parse_unary();
            if (negate) {
                need_constant(a);
                a.number = -a.number;
            }
            return a;
        }
        if (c.at_word(kw::OFFSET)) {
            c.next();
            Value a = parse_unary();
            offset_of(a);
            return a;
        }
        if (c.at_word(kw::SEG)) {
            c.next();
            Value a = parse_unary();
            if (!a.relocatable())
                fail("SEG needs a label");
            if (a.frame == FrameKind::Group || a.frame == FrameKind::Segment) {
                a.base = a.frame == FrameKind::Group ? BaseKind::Group : BaseKind::Segment;
                a.base_index = a.frame_index;
            }
            Value v;
            v.base = a.base;
            v.base_index = a.base_index;
            v.seg_of = true;
            v.undefined = a.undefined;
            return v;
        }
        if (c.at_word(kw::TYPE)) {
            c.next();
            Value a = parse_unary();
            Value v;
            v.number = a.reg != REG_NONE ? (a.reg >= REG_AX ? 2 : 1) : a.type;
            v.undefined = a.undefined;
            return v;
        }
        if (c.at_word(kw::HIGH) || c.at_word(kw::LOW)) {
            bool high = c.next().word == kw::HIGH;
            Value a = parse_unary();
            need_constant(a);
            a.number = high ? (a.number >> 8) & 0xFF : a.number & 0xFF;
            return a;
        }
        if (c.at_word(kw::SHORT)) {
            c.next();
            Value a = parse_unary();
            a.short_op = true;
            return a;
        }
        if (std::uint16_t type = type_keyword(c.peek()); type != TYPE_NONE && c.at_word(kw::PTR, 1)) {
            c.next();
            c.next();
            Value a = parse_unary();
            if (has_register(a))
                fail("PTR on a register");
            a.type = type;
            a.near_op = type == TYPE_NEAR;
            return a;
        }
        return parse_primary();
    }

    Value parse_bracket()
    {
        c.next();  // "["
        ++bracket_depth;
        Value v = parse_or();
        --bracket_depth;
        if (!c.at_punct(']'))
            fail("Missing ']'");
        c.next();
        v.bracket = true;
        return v;
    }

    // A qualifier "X:" puts the operand that follows into the frame of X.
    Value qualified(FrameKind kind, int index)
    {
        c.next();  // ":"
        Value v = parse_unary();
        if (v.reg != REG_NONE)
            fail("Segment override on a register");
        v.frame = kind;
        v.frame_index = index;
        return v;
    }

    Value parse_primary()
    {
        const Token& t = c.peek();
        Value v;
        switch (t.kind) {
        case Tok::Number:
            c.next();
            v.number = t.number;
            return v;
        case Tok::String:
            c.next();
            if (t.text.empty() || t.text.size() > 2)
                fail("String constant must have one or two characters");
            for (unsigned char ch : t.text)
                v.number = (v.number << 8) | ch;
            return v;
        case Tok::Punct:
            if (t.punct == '(') {
                c.next();
                v = parse_or();
                if (!c.at_punct(')'))
                    fail("Missing ')'");
                c.next();
                return v;
            }
            if (t.punct == '[')
                return parse_bracket();
            break;
        case Tok::Ident:
            return parse_name();
        default:
            break;
        }
        if (t.kind == Tok::End)
            fail("Operand expected");
        fail("Syntax error at '" + std::string(t.text) + "'");
    }

    // Into `v`, which holds a default Value: built where it is kept, since a value written field
    // by field and then copied as a whole is read back in wider words than it was written in.
    void name_value(Value& v)
    {
        const Token& t = c.next();
        if (t.text == "$") {
            if (!as.in_segment())
                fail("$ used outside a segment");
            v.base = BaseKind::Segment;
            v.base_index = as.current_segment_index();
            v.number = as.here();
            v.type = TYPE_NEAR;
            v.symbol_ref = true;
            return;
        }
        int reg = register_code(t);
        if (reg != REG_NONE) {
            if (reg >= REG_ES) {
                if (c.at_punct(':')) {
                    v = qualified(FrameKind::SegReg, reg - REG_ES);
                    return;
                }
                if (bracket_depth)
                    fail("Segment register inside brackets");
                v.reg = reg;
                return;
            }
            if (!bracket_depth) {
                v.reg = reg;
                return;
            }
            std::uint8_t ix = reg == REG_BX ? IX_BX : reg == REG_BP ? IX_BP : reg == REG_SI ? IX_SI
                            : reg == REG_DI ? IX_DI : 0;
            if (!ix)
                fail("Only BX, BP, SI and DI can index memory");
            v.index_regs = ix;
            v.index_count = 1;
            return;
        }
        if (as.is_reserved(t))
            fail("Reserved word in expression: " + std::string(t.text));
        int id = as.symbol_for_use(t);
        const Symbol& s = as.symbols_[id];
        switch (s.kind) {
        case SymbolKind::Undefined:
            as.check_defined(v, t.text);
            v.undefined = true;
            v.symbol_ref = true;
            if (c.at_punct(':')) {
                v = qualified(FrameKind::None, -1);
                return;
            }
            return;
        case SymbolKind::Label:
            v.base = BaseKind::Segment;
            v.base_index = s.segment;
            v.number = s.offset;
            v.type = s.type;
            v.symbol_ref = true;
            return;
        case SymbolKind::Extern:
            v.base = BaseKind::Extern;
            v.base_index = s.index;
            v.type = s.type;
            v.symbol_ref = true;
            return;
        case SymbolKind::Constant:
            // Defined from a symbol that never got a value (itself, for one).
            if (as.constant_value(s).undefined)
                as.check_defined(v, t.text);
            v = as.constant_value(s);
            return;
        case SymbolKind::Segment:
        case SymbolKind::Group: {
            bool group = s.kind == SymbolKind::Group;
            if (c.at_punct(':')) {
                v = qualified(group ? FrameKind::Group : FrameKind::Segment, s.index);
                return;
            }
            v.base = group ? BaseKind::Group : BaseKind::Segment;
            v.base_index = s.index;
            v.seg_of = true;
            return;
        }
        }
        return;
    }

    Value parse_name()
    {
        Value v;
        name_value(v);
        return v;
    }
};

Value Assembly::parse_expression(Cursor& c)
{
    ExpressionParser p{*this, c};
    Value v;
    if (!p.parse_common(v))
        v = p.parse_or();
    return v;
}

std::int64_t Assembly::parse_constant(Cursor& c)
{
    ExpressionParser p{*this, c};
    Value v = p.parse_or();
    if (v.undefined) {
        if (emitting_)
            fail("Constant expected");
        fails_in_last_pass();
        return 0;
    }
    p.need_constant(v);
    return v.number;
}

void Assembly::parse_operand(Cursor& c, Operand& op)
{
    ExpressionParser p{*this, c};
    if (!p.parse_common(op.value))
        op.value = p.parse_or();
    const Value& v = op.value;
    if (!c.at_end() && !c.at_punct(','))
        fail("Syntax error at '" + std::string(c.peek().text) + "'");
    if (v.reg != REG_NONE) {
        if (v.reg >= REG_ES) {
            op.kind = OpKind::SegReg;
            op.reg = v.reg - REG_ES;
            op.size = 2;
        } else if (v.reg >= REG_AX) {
            op.kind = OpKind::Reg16;
            op.reg = v.reg - REG_AX;
            op.size = 2;
        } else {
            op.kind = OpKind::Reg8;
            op.reg = v.reg;
            op.size = 1;
        }
        return;
    }
    bool memory = !v.offset_op && !v.seg_of
               && (v.bracket || v.index_count || v.frame != FrameKind::None || v.symbol_ref);
    if (!memory) {
        op.kind = OpKind::Imm;
        op.size = v.type == TYPE_BYTE || v.type == TYPE_WORD ? v.type : 0;
        return;
    }
    op.kind = OpKind::Mem;
    op.size = v.type == TYPE_BYTE || v.type == TYPE_WORD || v.type == TYPE_DWORD ? v.type : 0;
    resolve_memory(op);
}

}  // namespace velta::as
