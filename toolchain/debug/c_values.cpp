#include "c_values.h"

#include <cctype>
#include <cstdio>

namespace velta::debug {
namespace {

constexpr std::uint16_t word_argument = 0x2000;
constexpr std::size_t max_elements = 16;

std::string hex_word(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string char_text(std::uint8_t byte)
{
    std::string text = std::to_string(static_cast<int>(static_cast<std::int8_t>(byte))) + " '";
    switch (byte) {
    case 0: text += "\\0"; break;
    case '\n': text += "\\n"; break;
    case '\r': text += "\\r"; break;
    case '\t': text += "\\t"; break;
    case '\'': text += "\\'"; break;
    case '\\': text += "\\\\"; break;
    default:
        if (byte >= 32 && byte < 127) {
            text += static_cast<char>(byte);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            text += code;
        }
    }
    return text + "'";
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
    if (!v.type.dims.empty() || (v.type.depth == 0 && v.type.struct_id))
        return v.address;  // an array or structure stands for its address
    if (v.type.depth == 0 && v.type.is_char)
        return read_(v.address);
    return word_at(v.address);
}

// expression: unary
// unary:      "*" unary | "&" unary | "-" unary | postfix
// postfix:    primary { "[" expression "]" | "." name | "->" name }
// primary:    number | name | "(" expression ")"
class Parser {
public:
    Parser(const Evaluator& e, std::string_view text) : e_(e), text_(text) {}

    std::optional<CValue> whole(std::string& error)
    {
        std::optional<CValue> v = unary();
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
        while (pos_ < text_.size() && text_[pos_] == ' ')
            ++pos_;
    }
    bool take(std::string_view token)
    {
        skip_blanks();
        if (text_.substr(pos_, token.size()) != token)
            return false;
        pos_ += token.size();
        return true;
    }
    std::optional<CValue> fail(const std::string& message)
    {
        if (error_.empty())
            error_ = message;
        return std::nullopt;
    }
    std::string name()
    {
        skip_blanks();
        std::size_t start = pos_;
        while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
            ++pos_;
        return std::string(text_.substr(start, pos_ - start));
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
        if (take("-")) {
            std::optional<CValue> v = unary();
            if (!v)
                return v;
            CValue n;
            n.scalar = static_cast<std::uint16_t>(-e_.scalar_of(*v));
            return n;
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
                std::optional<CValue> index = unary();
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
                r.address = static_cast<std::uint16_t>(start + e_.scalar_of(*index) * e_.size_of(element));
                v = r;
            } else if (take("->")) {
                std::optional<CValue> target = deref(*v);
                if (!target)
                    return target;
                v = member(*target);
            } else if (take(".")) {
                v = member(*v);
            } else {
                break;
            }
        }
        return v;
    }

    std::optional<CValue> member(const CValue& object)
    {
        std::string field = name();
        if (field.empty())
            return fail("member name expected");
        if (!object.lvalue)
            return fail("." + field + " needs an object");
        const Member* m = find_member(e_.info_, object.type.struct_id, field);
        if (!m)
            return fail("no member " + field);
        CValue r;
        r.lvalue = true;
        r.type = view_of(m->type);
        r.address = static_cast<std::uint16_t>(object.address + m->offset);
        return r;
    }

    std::optional<CValue> primary()
    {
        skip_blanks();
        if (take("(")) {
            std::optional<CValue> v = unary();
            if (v && !take(")"))
                return fail(") expected");
            return v;
        }
        if (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            std::string digits = name();
            CValue n;
            unsigned long value = 0;
            try {
                value = std::stoul(digits, nullptr, digits.size() > 2 && (digits[1] == 'x' || digits[1] == 'X') ? 16 : 10);
            } catch (...) {
                return fail("bad number " + digits);
            }
            n.scalar = static_cast<std::uint16_t>(value);
            return n;
        }
        std::string word = name();
        if (word.empty())
            return fail(pos_ < text_.size() ? "unexpected \"" + std::string(text_.substr(pos_)) + "\"" : "name expected");
        if (e_.frame_.function)
            for (const Variable& v : e_.frame_.function->locals)
                if (v.name == word)
                    return variable(v);
        for (const Variable& v : e_.info_.globals)
            if (v.name == word)
                return variable(v);
        for (const RegisterName& r : register_names)
            if (word == r.name) {
                CValue value;
                value.type.is_unsigned = true;
                value.scalar = e_.registers_.*r.field;
                return value;
            }
        auto label = e_.info_.publics.find("_" + word);
        if (label == e_.info_.publics.end())
            label = e_.info_.publics.find(word);
        if (label != e_.info_.publics.end()) {
            CValue value;
            value.type.is_unsigned = true;
            value.scalar = label->second;
            return value;
        }
        return fail("unknown name " + word);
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

// depth 1: one level is expanded; 0: aggregates are "{...}" and pointers only their value.
std::string Evaluator::format_at(const CValue& v, int depth) const
{
    const TypeView& t = v.type;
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
        CValue target;
        target.lvalue = true;
        target.type = pointee_of(t);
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
        return t.is_unsigned ? std::to_string(value & 0xFF) + char_text(static_cast<std::uint8_t>(value)).substr(
                                                                   char_text(static_cast<std::uint8_t>(value)).find(' '))
                             : char_text(static_cast<std::uint8_t>(value));
    if (t.is_unsigned)
        return std::to_string(value);
    return std::to_string(static_cast<std::int16_t>(value));
}

}  // namespace velta::debug
