#include "c_values.h"

#include <cctype>
#include <cstdio>
#include <initializer_list>

namespace velta::debug {
namespace {

constexpr std::uint16_t word_argument = 0x2000;
constexpr std::uint16_t word_static = 0x0800;
constexpr std::size_t max_elements = 16;
constexpr std::size_t max_string = 64;

std::string hex_word(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// A character inside quotes: `quote` is the one that must be escaped.
std::string escaped(std::uint8_t byte, char quote)
{
    switch (byte) {
    case 0: return "\\0";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\\': return "\\\\";
    default:
        if (byte == static_cast<std::uint8_t>(quote))
            return std::string("\\") + quote;
        if (byte >= 32 && byte < 127)
            return std::string(1, static_cast<char>(byte));
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", byte);
        return code;
    }
}

std::string char_text(std::uint8_t byte, bool is_unsigned)
{
    int number = is_unsigned ? byte : static_cast<std::int8_t>(byte);
    return std::to_string(number) + " '" + escaped(byte, '\'') + "'";
}

TypeView element_of(const TypeView& t)
{
    TypeView e = t;
    e.dims.erase(e.dims.begin());
    return e;
}

TypeView pointee_of(const TypeView& t)
{
    TypeView p = t;
    --p.depth;
    return p;
}

bool is_aggregate(const TypeView& t) { return !t.dims.empty() || (t.depth == 0 && t.struct_id != 0); }
bool is_pointer(const TypeView& t) { return t.depth > 0 || !t.dims.empty(); }
bool is_structure(const TypeView& t) { return t.dims.empty() && t.depth == 0 && t.struct_id != 0 && !t.code; }
bool is_signed_char(const TypeView& t) { return t.dims.empty() && t.depth == 0 && t.is_char && !t.is_unsigned; }
bool is_char_array(const TypeView& t) { return t.dims.size() == 1 && t.depth == 0 && t.is_char && !t.struct_id; }

const Member* find_member(const DebugInfo& info, int struct_id, std::string_view name)
{
    auto s = info.structs.find(struct_id);
    if (s != info.structs.end())
        for (const Member& m : s->second.members)
            if (m.name == name)
                return &m;
    // Member names are shared by every structure in scope, with one offset and type each.
    for (const auto& [id, other] : info.structs)
        for (const Member& m : other.members)
            if (m.name == name)
                return &m;
    return nullptr;
}

struct RegisterName {
    const char* name;
    std::uint16_t run::DebugRegisters::*field;
};
constexpr RegisterName register_names[] = {
    {"ax", &run::DebugRegisters::ax}, {"bx", &run::DebugRegisters::bx}, {"cx", &run::DebugRegisters::cx},
    {"dx", &run::DebugRegisters::dx}, {"si", &run::DebugRegisters::si}, {"di", &run::DebugRegisters::di},
    {"bp", &run::DebugRegisters::bp}, {"sp", &run::DebugRegisters::sp}, {"ip", &run::DebugRegisters::ip},
    {"flags", &run::DebugRegisters::flags}, {"cs", &run::DebugRegisters::cs}, {"ds", &run::DebugRegisters::ds},
    {"es", &run::DebugRegisters::es}, {"ss", &run::DebugRegisters::ss},
};

bool same_letters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// A number as C writes it (0x hexadecimal, 0 octal, else decimal), or in hexadecimal mode
// hexadecimal digits with an optional 0x in front or h behind. The whole word must be digits.
std::optional<std::uint16_t> number_word(std::string_view word, bool hexadecimal)
{
    int base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word.remove_prefix(2);
    } else if (hexadecimal) {
        base = 16;
        if (word.size() > 1 && (word.back() == 'h' || word.back() == 'H'))
            word.remove_suffix(1);
    } else if (word.size() > 1 && word[0] == '0') {
        base = 8;
        word.remove_prefix(1);
    }
    if (word.empty())
        return std::nullopt;
    unsigned long value = 0;
    for (char c : word) {
        int d = digit_value(c);
        if (d >= base)
            return std::nullopt;
        value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
        if (value > 0xFFFF)
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

TypeView view_of(const CType& type)
{
    TypeView t;
    t.depth = type.word & 7;
    t.is_char = (type.word & 0x80) != 0;
    t.is_unsigned = (type.word & 0x100) != 0;
    t.struct_id = type.struct_id;
    t.dims = type.dims;
    if (t.struct_id != 0 && t.depth == 0 && !t.dims.empty())
        t.dims.pop_back();  // the structure's size
    return t;
}

TypeView view_of(const Variable& v)
{
    TypeView t = view_of(v.type);
    if ((v.type.word & word_argument) && !t.dims.empty()) {
        t.dims.erase(t.dims.begin());
        ++t.depth;
    }
    return t;
}

std::string type_name(const TypeView& t, const DebugInfo& info)
{
    (void)info;
    if (t.code)
        return "code";
    std::string name = t.struct_id ? "struct#" + std::to_string(t.struct_id)
                                   : std::string(t.is_unsigned ? "unsigned " : "") + (t.is_char ? "char" : "int");
    if (t.struct_id == 0 && t.is_unsigned && !t.is_char)
        name = "unsigned";
    name += std::string(static_cast<std::size_t>(t.depth), '*');
    for (std::uint16_t d : t.dims)
        name += "[" + std::to_string(d) + "]";
    return name;
}

std::uint16_t Evaluator::size_of(const TypeView& t) const
{
    unsigned size;
    if (t.depth > 0) {
        size = 2;
    } else if (t.struct_id) {
        auto s = info_.structs.find(t.struct_id);
        size = s != info_.structs.end() ? s->second.size : 1;
    } else {
        size = t.is_char ? 1 : 2;
    }
    for (std::uint16_t d : t.dims)
        size *= d;
    return static_cast<std::uint16_t>(size);
}

std::uint16_t Evaluator::scalar_of(const CValue& v) const
{
    if (!v.lvalue)
        return v.scalar;
    if (is_aggregate(v.type))
        return v.address;  // an array or structure stands for its address
    if (v.type.depth == 0 && v.type.is_char)
        return read_(v.address);
    return word_at(v.address);
}

std::uint16_t Evaluator::number_of(const CValue& v) const
{
    std::uint16_t value = scalar_of(v);
    if (is_signed_char(v.type))
        return static_cast<std::uint16_t>(static_cast<std::int8_t>(value & 0xFF));
    return value;
}

// assignment: binary [ "=" assignment ]
// binary:     unary { OPERATOR unary }, by C's precedence from || up to * / %
// unary:      "*" unary | "&" unary | "-" unary | "!" unary | "~" unary | "(" TYPE ")" unary | postfix
// postfix:    primary { "[" assignment "]" | "." name | "->" name }
// primary:    number | 'character' | name | "(" assignment ")"
class Parser {
public:
    Parser(const Evaluator& e, std::string_view text) : e_(e), text_(text) {}

    std::optional<CValue> whole(std::string& error)
    {
        std::optional<CValue> v = assignment();
        skip_blanks();
        if (v && pos_ != text_.size())
            fail("unexpected \"" + std::string(text_.substr(pos_)) + "\"");
        if (!error_.empty()) {
            error = error_;
            return std::nullopt;
        }
        return v;
    }

private:
    void skip_blanks()
    {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
            ++pos_;
    }
    // The operator at the position, the longest that matches; empty at the end.
    std::string_view peek()
    {
        skip_blanks();
        static constexpr std::string_view pairs[] = {"->", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||"};
        for (std::string_view op : pairs)
            if (text_.substr(pos_, 2) == op)
                return op;
        return text_.substr(pos_, pos_ < text_.size() ? 1 : 0);
    }
    bool take(std::string_view op)
    {
        if (peek() != op)
            return false;
        pos_ += op.size();
        return true;
    }
    std::optional<CValue> fail(const std::string& message)
    {
        if (error_.empty())
            error_ = message;
        return std::nullopt;
    }
    std::string word()
    {
        skip_blanks();
        std::size_t start = pos_;
        while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
            ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }
    static CValue number(std::uint16_t value, bool is_unsigned = false)
    {
        CValue n;
        n.scalar = value;
        n.type.is_unsigned = is_unsigned;
        return n;
    }

    std::optional<CValue> assignment()
    {
        std::optional<CValue> target = binary(0);
        if (!target || peek() != "=")
            return target;
        ++pos_;
        if (!e_.write_)
            return fail("= changes a value, which only Evaluate does (== compares)");
        std::optional<CValue> value = assignment();
        if (!value)
            return value;
        return assign(*target, *value);
    }

    std::optional<CValue> assign(const CValue& target, const CValue& value)
    {
        std::uint16_t number = e_.number_of(value);
        e_.changed_ = true;
        if (target.reg >= 0) {
            e_.registers_.*register_names[target.reg].field = number;
            if (e_.set_registers_)
                e_.set_registers_(e_.registers_);
            CValue r = target;
            r.scalar = number;
            return r;
        }
        if (!target.lvalue)
            return fail("= needs an object to change");
        if (!target.type.dims.empty())
            return fail("an array cannot be assigned: change its elements");
        if (is_structure(target.type))
            return fail("a structure cannot be assigned: change its members");
        e_.write_(target.address, static_cast<std::uint8_t>(number));
        if (target.type.depth > 0 || !target.type.is_char)
            e_.write_(static_cast<std::uint16_t>(target.address + 1), static_cast<std::uint8_t>(number >> 8));
        return target;
    }

    // Operators by precedence, loosest first.
    std::optional<CValue> binary(std::size_t level)
    {
        static const std::initializer_list<std::string_view> levels[] = {
            {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="}, {"<<", ">>"}, {"+", "-"},
            {"*", "/", "%"},
        };
        if (level == std::size(levels))
            return unary();
        std::optional<CValue> left = binary(level + 1);
        while (left) {
            std::string_view op = peek();
            bool found = false;
            for (std::string_view candidate : levels[level])
                found = found || (!op.empty() && op == candidate);
            // "&" of "&&" and "|" of "||" are the other operators, taken at their own level.
            if (!found)
                break;
            pos_ += op.size();
            std::optional<CValue> right = binary(level + 1);
            if (!right)
                return right;
            left = apply(op, *left, *right);
        }
        return left;
    }

    std::optional<CValue> apply(std::string_view op, const CValue& a, const CValue& b)
    {
        for (const CValue* v : {&a, &b})
            if (is_structure(v->type))
                return fail("a structure has no value for " + std::string(op));
        const std::uint16_t x = e_.number_of(a), y = e_.number_of(b);
        const bool pa = is_pointer(a.type), pb = is_pointer(b.type);
        const bool is_unsigned = pa || pb || a.type.is_unsigned || b.type.is_unsigned || a.type.code || b.type.code;
        const auto sx = static_cast<std::int16_t>(x), sy = static_cast<std::int16_t>(y);
        auto truth = [](bool value) { return number(value ? 1 : 0); };
        if (op == "||")
            return truth(x || y);
        if (op == "&&")
            return truth(x && y);
        if (op == "==")
            return truth(x == y);
        if (op == "!=")
            return truth(x != y);
        if (op == "<")
            return truth(is_unsigned ? x < y : sx < sy);
        if (op == ">")
            return truth(is_unsigned ? x > y : sx > sy);
        if (op == "<=")
            return truth(is_unsigned ? x <= y : sx <= sy);
        if (op == ">=")
            return truth(is_unsigned ? x >= y : sx >= sy);
        CValue r = number(0, is_unsigned);
        // A pointer plus or minus a number stays a pointer, moved by that many bytes as the
        // language adds; two pointers subtract to a number.
        auto as_pointer = [](const TypeView& t) {
            TypeView p = t;
            if (!p.dims.empty()) {
                p = element_of(p);
                if (!p.dims.empty())
                    return TypeView{};  // a pointer to an array is not a type here: a number
                ++p.depth;
            }
            return p;
        };
        if (op == "+") {
            r.scalar = static_cast<std::uint16_t>(x + y);
            if (pa != pb)
                r.type = as_pointer(pa ? a.type : b.type);
        } else if (op == "-") {
            r.scalar = static_cast<std::uint16_t>(x - y);
            if (pa && !pb)
                r.type = as_pointer(a.type);
            else if (pa && pb)
                r.type = TypeView{};
        } else if (op == "*") {
            r.scalar = static_cast<std::uint16_t>(x * y);
        } else if (op == "/" || op == "%") {
            if (y == 0)
                return fail("division by zero");
            if (is_unsigned)
                r.scalar = static_cast<std::uint16_t>(op == "/" ? x / y : x % y);
            else
                r.scalar = static_cast<std::uint16_t>(op == "/" ? sx / sy : sx % sy);
        } else if (op == "&") {
            r.scalar = x & y;
        } else if (op == "|") {
            r.scalar = x | y;
        } else if (op == "^") {
            r.scalar = x ^ y;
        } else if (op == "<<") {
            r.scalar = static_cast<std::uint16_t>(y >= 16 ? 0 : x << y);
        } else if (op == ">>") {
            r.scalar = static_cast<std::uint16_t>(y >= 16 ? 0 : x >> y);  // the language's right shift brings in zeros
        }
        return r;
    }

    // After "(": a type name and ")" when one is written there.
    std::optional<TypeView> cast_type()
    {
        std::size_t start = pos_;
        TypeView t;
        bool any = false;
        for (;;) {
            std::size_t before = pos_;
            std::string w = word();
            if (w == "unsigned") {
                t.is_unsigned = true;
            } else if (w == "char") {
                t.is_char = true;
            } else if (w == "int") {
            } else {
                pos_ = before;
                break;
            }
            any = true;
        }
        if (!any) {
            pos_ = start;
            return std::nullopt;
        }
        while (take("*"))
            ++t.depth;
        if (!take(")")) {
            fail(") expected after the type");
            return std::nullopt;
        }
        return t;
    }

    std::optional<CValue> unary()
    {
        if (take("*")) {
            std::optional<CValue> v = unary();
            return v ? deref(*v) : v;
        }
        if (take("&")) {
            std::optional<CValue> v = unary();
            if (!v)
                return v;
            if (!v->lvalue)
                return fail("& needs an object");
            CValue p;
            p.type = v->type;
            if (!p.type.dims.empty())
                p.type.dims.clear();  // &array: a pointer to its first element here
            ++p.type.depth;
            p.scalar = v->address;
            return p;
        }
        for (std::string_view op : {"-", "!", "~", "+"}) {
            if (!take(op))
                continue;
            std::optional<CValue> v = unary();
            if (!v)
                return v;
            if (is_structure(v->type))
                return fail("a structure has no value for " + std::string(op));
            std::uint16_t x = e_.number_of(*v);
            if (op == "!")
                return number(x == 0 ? 1 : 0);
            CValue n = number(0, v->type.is_unsigned);
            n.scalar = op == "-" ? static_cast<std::uint16_t>(-x) : op == "~" ? static_cast<std::uint16_t>(~x) : x;
            return n;
        }
        std::size_t before = pos_;
        if (take("(")) {
            if (std::optional<TypeView> type = cast_type()) {
                std::optional<CValue> v = unary();
                if (!v)
                    return v;
                if (is_structure(v->type))
                    return fail("a structure cannot be cast");
                CValue r;
                r.type = *type;
                std::uint16_t x = e_.number_of(*v);
                r.scalar = type->depth == 0 && type->is_char
                               ? static_cast<std::uint16_t>(type->is_unsigned ? x & 0xFF : static_cast<std::int8_t>(x & 0xFF))
                               : x;
                return r;
            }
            if (!error_.empty())
                return std::nullopt;
            pos_ = before;
        }
        return postfix();
    }

    std::optional<CValue> deref(const CValue& v)
    {
        CValue r;
        r.lvalue = true;
        if (!v.type.dims.empty()) {
            r.type = element_of(v.type);
            r.address = v.address;
        } else if (v.type.depth > 0) {
            r.type = pointee_of(v.type);
            r.address = e_.scalar_of(v);
        } else {
            return fail("* needs a pointer");
        }
        return r;
    }

    std::optional<CValue> postfix()
    {
        std::optional<CValue> v = primary();
        while (v) {
            if (take("[")) {
                std::optional<CValue> index = assignment();
                if (!index)
                    return index;
                if (!take("]"))
                    return fail("] expected");
                CValue base = *v;
                TypeView element;
                std::uint16_t start;
                if (!base.type.dims.empty()) {
                    element = element_of(base.type);
                    start = base.address;
                } else if (base.type.depth > 0) {
                    element = pointee_of(base.type);
                    start = e_.scalar_of(base);
                } else {
                    return fail("[] needs an array or a pointer");
                }
                CValue r;
                r.lvalue = true;
                r.type = element;
                r.address = static_cast<std::uint16_t>(start + e_.number_of(*index) * e_.size_of(element));
                v = r;
            } else if (take("->")) {
                if (v->type.depth == 0 || !v->type.dims.empty())
                    return fail("-> needs a pointer to a structure");
                std::optional<CValue> target = deref(*v);
                if (!target)
                    return target;
                v = member(*target, "->");
            } else if (take(".")) {
                if (v->type.depth > 0 && v->type.dims.empty())
                    return fail(". needs a structure: this is a pointer, which takes ->");
                v = member(*v, ".");
            } else {
                break;
            }
        }
        return v;
    }

    std::optional<CValue> member(const CValue& object, const char* op)
    {
        std::string field = word();
        if (field.empty())
            return fail("member name expected");
        if (!object.lvalue || !is_structure(object.type))
            return fail(std::string(op) + field + " needs a structure");
        const Member* m = find_member(e_.info_, object.type.struct_id, field);
        if (!m)
            return fail("no member " + field);
        CValue r;
        r.lvalue = true;
        r.type = view_of(m->type);
        r.address = static_cast<std::uint16_t>(object.address + m->offset);
        return r;
    }

    // 'x' as the language reads it: escapes b f n r t, x and up to two hexadecimal digits, up
    // to three octal digits, else the character itself; several characters shift in by eight
    // bits each.
    std::optional<CValue> character()
    {
        ++pos_;
        std::uint16_t value = 0;
        for (;;) {
            if (pos_ >= text_.size())
                return fail("' expected");
            unsigned char c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '\'')
                break;
            if (c == '\\' && pos_ < text_.size()) {
                c = static_cast<unsigned char>(text_[pos_++]);
                unsigned code = c;
                switch (c) {
                case 'b': code = 8; break;
                case 'f': code = 12; break;
                case 'n': code = 10; break;
                case 'r': code = 13; break;
                case 't': code = 9; break;
                case 'x':
                    code = 0;
                    for (int i = 0; i < 2 && pos_ < text_.size() && digit_value(text_[pos_]) < 16; ++i)
                        code = code * 16 + static_cast<unsigned>(digit_value(text_[pos_++]));
                    break;
                default:
                    if (c >= '0' && c <= '7') {
                        code = c - '0';
                        for (int i = 0; i < 2 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++i)
                            code = code * 8 + static_cast<unsigned>(text_[pos_++] - '0');
                    }
                }
                c = static_cast<unsigned char>(code & 0xFF);
            }
            value = static_cast<std::uint16_t>(value << 8 | c);
        }
        return number(value);
    }

    std::optional<CValue> primary()
    {
        skip_blanks();
        if (take("(")) {
            std::optional<CValue> v = assignment();
            if (v && !take(")"))
                return fail(") expected");
            return v;
        }
        if (pos_ < text_.size() && text_[pos_] == '\'')
            return character();
        if (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            std::string digits = word();
            std::optional<std::uint16_t> value = number_word(digits, e_.hexadecimal_);
            if (!value)
                return fail("bad number " + digits);
            return number(*value, *value > 0x7FFF);  // beyond int: unsigned, as C makes 0xFFFF
        }
        std::string name = word();
        if (name.empty())
            return fail(pos_ < text_.size() ? "unexpected \"" + std::string(text_.substr(pos_)) + "\""
                                            : "expression expected");
        return lookup(name);
    }

    // C's scope: the frame's function, the statics of its module, the globals; then registers,
    // functions and other public symbols by name, and last another module's statics.
    std::optional<CValue> lookup(const std::string& name)
    {
        const Function* f = e_.frame_.function;
        if (f)
            for (const Variable& v : f->locals)
                if (v.name == name)
                    return variable(v);
        const Variable* other_static = nullptr;
        const Variable* global = nullptr;
        for (const Variable& v : e_.info_.globals) {
            if (v.name != name)
                continue;
            if (!(v.type.word & word_static)) {
                if (!global)
                    global = &v;
            } else if (f && v.module == f->module && v.module >= 0) {
                return variable(v);
            } else if (!other_static) {
                other_static = &v;
            }
        }
        if (global)
            return variable(*global);
        for (std::size_t i = 0; i < std::size(register_names); ++i)
            if (same_letters(name, register_names[i].name)) {
                CValue value = number(e_.registers_.*register_names[i].field, true);
                value.reg = static_cast<int>(i);
                return value;
            }
        std::optional<std::uint16_t> address;
        if (const Function* code = e_.info_.function_named(name))
            address = code->start;
        auto label = e_.info_.publics.find("_" + name);
        if (label == e_.info_.publics.end())
            label = e_.info_.publics.find(name);
        if (!address && label != e_.info_.publics.end())
            address = label->second;
        if (address) {
            CValue value = number(*address, true);
            value.type.code = true;
            return value;
        }
        if (other_static)
            return variable(*other_static);
        return fail("unknown name " + name);
    }

    CValue variable(const Variable& v)
    {
        CValue r;
        r.lvalue = true;
        r.type = view_of(v);
        r.address = v.in_frame ? static_cast<std::uint16_t>(e_.frame_.bp + v.offset) : v.address;
        return r;
    }

    const Evaluator& e_;
    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

std::optional<CValue> Evaluator::evaluate(std::string_view text, std::string& error) const
{
    Parser parser(*this, text);
    return parser.whole(error);
}

std::string Evaluator::format(const CValue& value) const { return format_at(value, 1); }

// The characters from `address` up to a NUL, at most `limit` of them (an array's length when
// `bounded`, else a cap on a string a pointer points at).
std::string Evaluator::string_at(std::uint16_t address, std::size_t limit, bool bounded) const
{
    std::string text = "\"";
    std::size_t shown = std::min(limit, max_string);
    for (std::size_t i = 0; i < shown; ++i) {
        std::uint8_t b = read_(static_cast<std::uint16_t>(address + i));
        if (b == 0)
            return text + "\"";
        text += escaped(b, '"');
    }
    return text + (bounded && limit <= max_string ? "\"" : "\"...");
}

// depth 1: one level is expanded; 0: aggregates are "{...}" and pointers only their value.
std::string Evaluator::format_at(const CValue& v, int depth) const
{
    const TypeView& t = v.type;
    if (t.code)
        return hex_word(v.scalar);
    if (is_char_array(t) && v.lvalue)
        return string_at(v.address, t.dims[0], true);
    if (!t.dims.empty()) {
        if (depth <= 0)
            return "{...}";
        TypeView element = element_of(t);
        std::uint16_t step = size_of(element);
        std::string text = "{";
        for (std::size_t i = 0; i < t.dims[0]; ++i) {
            if (i == max_elements) {
                text += ", ...";
                break;
            }
            CValue e;
            e.lvalue = true;
            e.type = element;
            e.address = static_cast<std::uint16_t>(v.address + i * step);
            text += (i ? ", " : "") + format_at(e, depth - 1);
        }
        return text + "}";
    }
    if (t.depth > 0) {
        std::uint16_t pointer = scalar_of(v);
        std::string text = hex_word(pointer);
        if (depth <= 0)
            return text;
        if (pointer == 0)
            return text + " (null)";
        TypeView target_type = pointee_of(t);
        if (target_type.depth == 0 && target_type.is_char && target_type.dims.empty() && !target_type.struct_id)
            return text + " -> " + string_at(pointer, max_string + 1, false);
        CValue target;
        target.lvalue = true;
        target.type = target_type;
        target.address = pointer;
        // A structure or array pointed at is shown one level deep; a pointer there by its value.
        return text + " -> " + format_at(target, target.type.depth > 0 ? 0 : depth);
    }
    if (t.struct_id) {
        if (depth <= 0 || !v.lvalue)
            return "{...}";
        auto s = info_.structs.find(t.struct_id);
        if (s == info_.structs.end())
            return "{?}";
        std::string text = "{";
        bool first = true;
        for (const Member& m : s->second.members) {
            CValue field;
            field.lvalue = true;
            field.type = view_of(m.type);
            field.address = static_cast<std::uint16_t>(v.address + m.offset);
            text += (first ? "" : ", ") + m.name + " = " + format_at(field, depth - 1);
            first = false;
        }
        return text + "}";
    }
    std::uint16_t value = scalar_of(v);
    if (t.is_char)
        return char_text(static_cast<std::uint8_t>(value), t.is_unsigned);
    if (t.is_unsigned)
        return std::to_string(value);
    return std::to_string(static_cast<std::int16_t>(value));
}

}  // namespace velta::debug
