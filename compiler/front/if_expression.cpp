// The expressions of #if and #elif in the extended language. As C89 says, they are worked out in
// the arithmetic of long and unsigned long, here 32 bits (two's complement, wrapping): a constant
// is unsigned long with a U suffix or above 2147483647, and an operation is unsigned when either
// operand is. Identifiers left after macro replacement, keywords too, are 0.
#include "compiler.h"

namespace veltacc {
namespace {

constexpr int NESTING_LIMIT = 256;  // parentheses, unary operators and ?: inside each other

struct IfValue {
    std::uint32_t bits;
    bool is_unsigned;
};

constexpr bool truth(IfValue v) { return v.bits != 0; }
constexpr IfValue boolean(bool b) { return {b ? 1u : 0u, false}; }

int binary_precedence(std::string_view op)
{
    static constexpr struct {
        std::string_view text;
        int precedence;
    } operators[] = {
        {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4}, {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7}, {">", 7},
        {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10},
    };
    for (const auto& o : operators)
        if (o.text == op)
            return o.precedence;
    return 0;
}

// A digit as the lexer's number scanner weighs it: letters from 10 up, anything else too big.
int digit_weight(char ch)
{
    if (is_digit(ch))
        return ch - '0';
    if (ch >= 'a')
        return ch - 87;
    if (ch >= 'A')
        return ch - 55;
    return 99;
}

// An integer constant: decimal, octal (leading 0) or hexadecimal (0x), with u and l suffixes.
bool number_value(std::string_view text, IfValue& out)
{
    std::size_t i = 0;
    int base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (text[0] == '0') {
        base = 8;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    std::size_t digits = 0;
    for (; i < text.size(); ++i) {
        int d = digit_weight(text[i]);
        if (d >= base)
            break;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        overflow |= value > 0xFFFFFFFFu;
        value &= 0xFFFFFFFFu;  // what is kept no longer matters once it overflowed
        ++digits;
    }
    if (digits == 0 && base == 16)
        return false;
    bool u = false, l = false;
    for (; i < text.size(); ++i) {
        char ch = text[i];
        if ((ch == 'u' || ch == 'U') && !u)
            u = true;
        else if ((ch == 'l' || ch == 'L') && !l)
            l = true;
        else
            return false;
    }
    if (overflow)
        return false;
    out = {static_cast<std::uint32_t>(value), u || value > 0x7FFFFFFFu};
    return true;
}

// A character constant has the value it has in the program: each character (with the lexer's
// escapes) shifted into a 16-bit int, so 'a' is 97, 'ab' 24930 and '\377' -1.
bool char_value(std::string_view text, IfValue& out)
{
    std::uint16_t value = 0;
    std::size_t i = 1;
    const std::size_t end = text.size() - 1;  // the closing quote
    auto read_digits = [&](int base, int count) {
        unsigned result = 0;
        for (int n = 0; n < count && i < end; ++n) {
            int d = digit_weight(text[i]);
            if (d >= base)
                break;
            result = result * base + d;
            ++i;
        }
        return static_cast<int>(result & 0xFF);
    };
    int count = 0;
    while (i < end) {
        ++count;
        int ch = static_cast<unsigned char>(text[i++]);
        if (ch == '\\' && i < end) {
            ch = static_cast<unsigned char>(text[i++]);
            switch (ch) {
            case 'b': ch = 8; break;
            case 'f': ch = 12; break;
            case 'n': ch = 10; break;
            case 'r': ch = 13; break;
            case 't': ch = 9; break;
            case 'a': ch = 7; break;
            case 'v': ch = 11; break;
            case 'x': ch = read_digits(16, 1 << 30); break;
            default:
                if (is_digit(ch)) {
                    --i;
                    ch = read_digits(8, 3);
                }
            }
        }
        value = static_cast<std::uint16_t>(value * 256 + (ch & 0xFF));
    }
    // As in the program: a char is signed, and so is a constant of one character.
    if (count == 1)
        value = static_cast<std::uint16_t>(static_cast<std::int8_t>(value & 0xFF));
    out = {static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(value))), false};
    return true;
}

class IfExpression {
public:
    IfExpression(Compiler& c, const char* directive, std::uint32_t begin, std::uint32_t end)
        : c_(c), directive_(directive), pos_(begin), end_(end)
    {
    }

    // False after an error, which was reported.
    bool run(bool& value)
    {
        IfValue v = conditional(true);
        if (!failed_ && pos_ != end_)
            syntax_error();
        value = !failed_ && truth(v);
        return !failed_;
    }

private:
    const PpToken* peek() const { return pos_ < end_ ? &c_.pp.expansion.tokens[pos_] : nullptr; }
    std::string_view spelling(const PpToken& t) const { return token_spelling(c_, t); }

    bool at_punct(std::string_view text) const
    {
        const PpToken* t = peek();
        return t && is_punct(c_, *t, text);
    }

    void fail(const std::string& message)
    {
        if (!failed_)
            report_error(c_, message.c_str());
        failed_ = true;
    }
    void syntax_error() { fail(std::string("Syntax error in ") + directive_); }

    // One level of nesting: a parenthesis, a unary operator or a ?:.
    struct Nested {
        explicit Nested(IfExpression& e) : e_(e)
        {
            if (++e_.nesting_ > NESTING_LIMIT)
                report_fatal(e_.c_, "Expression stack overflow");
        }
        ~Nested() { --e_.nesting_; }
        IfExpression& e_;
    };

    // conditional: binary ["?" conditional ":" conditional]
    IfValue conditional(bool evaluate)
    {
        IfValue test = binary(1, evaluate);
        if (failed_ || !at_punct("?"))
            return test;
        Nested nested(*this);
        ++pos_;
        bool taken = truth(test);
        IfValue yes = conditional(evaluate && taken);
        if (!at_punct(":")) {
            syntax_error();
            return yes;
        }
        ++pos_;
        IfValue no = conditional(evaluate && !taken);
        return {taken ? yes.bits : no.bits, yes.is_unsigned || no.is_unsigned};
    }

    // One precedence climber for the binary operators; && and || evaluate their right side only
    // where it decides, so that 0 && 1 / 0 is no error.
    IfValue binary(int min_precedence, bool evaluate)
    {
        IfValue left = unary(evaluate);
        for (;;) {
            const PpToken* t = peek();
            if (failed_ || !t || t->kind != PP_PUNCT)
                return left;
            std::string_view op = spelling(*t);
            int precedence = binary_precedence(op);
            if (precedence == 0 || precedence < min_precedence)
                return left;
            ++pos_;
            if (op == "&&" || op == "||") {
                bool decided = op == "&&" ? !truth(left) : truth(left);
                IfValue right = binary(precedence + 1, evaluate && !decided);
                left = boolean(op == "&&" ? truth(left) && truth(right) : truth(left) || truth(right));
                continue;
            }
            IfValue right = binary(precedence + 1, evaluate);
            left = apply(op, left, right, evaluate);
        }
    }

    IfValue apply(std::string_view op, IfValue l, IfValue r, bool evaluate)
    {
        const bool u = l.is_unsigned || r.is_unsigned;
        const std::uint32_t a = l.bits, b = r.bits;
        const auto sa = static_cast<std::int32_t>(a), sb = static_cast<std::int32_t>(b);
        if (op == "<<" || op == ">>") {
            // The result has the left operand's type; a count outside 0 to 31 has no meaning.
            if (r.is_unsigned ? b >= 32 : (sb < 0 || sb >= 32)) {
                if (evaluate)
                    fail(std::string("Shift count out of range in ") + directive_);
                return {0, l.is_unsigned};
            }
            if (op == "<<")
                return {a << b, l.is_unsigned};
            return {l.is_unsigned ? a >> b : static_cast<std::uint32_t>(sa >> b), l.is_unsigned};
        }
        if (op == "/" || op == "%") {
            if (b == 0) {
                if (evaluate)
                    fail(std::string("Division by zero in ") + directive_);
                return {0, u};
            }
            if (u)
                return {op == "/" ? a / b : a % b, true};
            if (sa == INT32_MIN && sb == -1)  // wraps, as every signed overflow here
                return {op == "/" ? a : 0u, false};
            return {static_cast<std::uint32_t>(op == "/" ? sa / sb : sa % sb), false};
        }
        if (op == "*")
            return {a * b, u};
        if (op == "+")
            return {a + b, u};
        if (op == "-")
            return {a - b, u};
        if (op == "&")
            return {a & b, u};
        if (op == "^")
            return {a ^ b, u};
        if (op == "|")
            return {a | b, u};
        if (op == "==")
            return boolean(a == b);
        if (op == "!=")
            return boolean(a != b);
        if (op == "<")
            return boolean(u ? a < b : sa < sb);
        if (op == ">")
            return boolean(u ? a > b : sa > sb);
        if (op == "<=")
            return boolean(u ? a <= b : sa <= sb);
        return boolean(u ? a >= b : sa >= sb);  // ">="
    }

    // unary: ("+" | "-" | "~" | "!") unary | primary
    IfValue unary(bool evaluate)
    {
        IfValue v;
        if (at_punct("+") || at_punct("-") || at_punct("~") || at_punct("!")) {
            Nested nested(*this);
            char op = spelling(*peek())[0];
            ++pos_;
            v = unary(evaluate);
            if (op == '-')
                v.bits = 0u - v.bits;
            else if (op == '~')
                v.bits = ~v.bits;
            else if (op == '!')
                v = boolean(v.bits == 0);
        } else {
            v = primary(evaluate);
        }
        return v;
    }

    // primary: number | character constant | identifier (0) | "(" conditional ")"
    IfValue primary(bool evaluate)
    {
        const PpToken* t = peek();
        if (!t) {
            syntax_error();
            return {0, false};
        }
        IfValue v{0, false};
        switch (t->kind) {
        case PP_NUMBER:
        case PP_CHAR:
        case PP_STRING: {
            bool valid = !(t->flags & PP_UNTERMINATED) &&
                         (t->kind == PP_NUMBER ? number_value(spelling(*t), v)
                                               : t->kind == PP_CHAR && char_value(spelling(*t), v));
            if (!valid)
                fail(std::string("Invalid constant in ") + directive_ + ": " + std::string(spelling(*t)));
            ++pos_;
            return v;
        }
        case PP_IDENT:
            ++pos_;
            return v;
        default:
            break;
        }
        if (!is_punct(c_, *t, "(")) {
            syntax_error();
            return v;
        }
        ++pos_;
        Nested nested(*this);
        v = conditional(evaluate);
        if (!at_punct(")")) {
            syntax_error();
            return v;
        }
        ++pos_;
        return v;
    }

    Compiler& c_;
    const char* directive_;
    std::uint32_t pos_, end_;
    bool failed_ = false;
    int nesting_ = 0;
};

// `defined NAME` and `defined ( NAME )` become 1 or 0 before macros are replaced: the list is
// copied with them replaced. False after an error.
bool replace_defined(Compiler& c, std::uint32_t begin, std::uint32_t& copy)
{
    auto& tokens = c.pp.expansion.tokens;
    const auto end = static_cast<std::uint32_t>(tokens.size());
    copy = end;
    for (std::uint32_t i = begin; i < end; ++i) {
        PpToken t = tokens[i];
        if (t.kind != PP_IDENT || token_spelling(c, t) != "defined") {
            tokens.push_back(t);
            continue;
        }
        std::uint32_t k = i + 1;
        bool paren = k < end && is_punct(c, tokens[k], "(");
        if (paren)
            ++k;
        if (k >= end || tokens[k].kind != PP_IDENT) {
            report_error(c, "Macro name required");
            return false;
        }
        bool found = find_macro_x(c, token_spelling(c, tokens[k])) >= 0;
        if (paren && (++k >= end || !is_punct(c, tokens[k], ")"))) {
            report_error(c, "Expected: )");
            return false;
        }
        tokens.push_back(make_token(c, PP_NUMBER, found ? "1" : "0", t.flags & PP_SPACE));
        i = k;
    }
    return true;
}

}  // namespace

bool evaluate_if(Compiler& c, const char* directive)
{
    TokenScope scope(c);
    std::uint32_t copy;
    if (!replace_defined(c, tokenize_directive_rest(c), copy))
        return false;
    std::uint32_t replaced = replace_tokens(c, copy);
    bool value = false;
    IfExpression(c, directive, replaced, static_cast<std::uint32_t>(c.pp.expansion.tokens.size())).run(value);
    return value;
}

}  // namespace veltacc
