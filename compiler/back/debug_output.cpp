#include "debug_output.h"

#include <algorithm>

#include "../front/compiler.h"

namespace veltacc {
namespace {

bool debugging(Compiler& c) { return c.options().opt_debug; }

void write_plain_name(Compiler& c, int symbol)
{
    const Symbol& s = c.sym.entries[symbol];
    for (int i = 0; i < NAME_ROOM - 1 && s.name[i]; ++i)
        out_char(c, i == 0 ? (s.name[i] & 0x7F) : s.name[i]);
}

// The number of the structure a type is made of (through its pointers and arrays), or 0.
std::uint16_t struct_number_x(Compiler& c, std::uint16_t type)
{
    while (is_pointer_type(c, type) || is_array_type(c, type))
        type = type_base(c, type);
    return is_struct_type(c, type) ? type_entry(c, type).number : 0;
}

// With -x: type word, structure number, dimension count and sizes, from the type.
void write_type_x(Compiler& c, std::uint16_t word, std::uint16_t type)
{
    out_unsigned(c, word);
    out_char(c, ' ');
    out_unsigned(c, struct_number_x(c, type));
    std::uint16_t dims[DIM_TABLE_SIZE];
    int count = type_dimensions(c, type, dims, DIM_TABLE_SIZE);
    out_char(c, ' ');
    out_unsigned(c, static_cast<std::uint16_t>(count));
    for (int k = 0; k < count; ++k) {
        out_char(c, ' ');
        out_unsigned(c, dims[k]);
    }
}

// Type word, structure number, dimension count and sizes.
void write_type(Compiler& c, int symbol)
{
    const Symbol& s = c.sym.entries[symbol];
    if (s.ctype) {
        write_type_x(c, s.type, s.ctype);
        return;
    }
    out_unsigned(c, s.type);
    out_char(c, ' ');
    out_unsigned(c, c.dbg.struct_of[symbol]);
    int count = 0;
    if ((s.type & TYPE_ARRAY) && s.aux < DIM_TABLE_SIZE)
        count = c.sym.dims[s.aux];
    out_char(c, ' ');
    out_unsigned(c, static_cast<std::uint16_t>(count));
    for (int k = 1; k <= count && s.aux + k < DIM_TABLE_SIZE; ++k) {
        out_char(c, ' ');
        out_unsigned(c, c.sym.dims[s.aux + k]);
    }
}

// ";@var NAME STORAGE WHERE TYPE STRUCT N DIMS...": STORAGE g (WHERE: the public label),
// s (the module's own label), b (a signed offset from BP).
void write_variable(Compiler& c, int symbol)
{
    const Symbol& s = c.sym.entries[symbol];
    if (type_class(s.type) != CLASS_VARIABLE)
        return;
    bool global = symbol < c.sym.global_count;
    out_text(c, ";@var ");
    write_plain_name(c, symbol);
    if (global || (s.type & TYPE_STATIC)) {
        out_text(c, (s.type & TYPE_STATIC) ? " s " : " g ");
        write_symbol_name(c, symbol);
    } else {
        out_text(c, " b ");
        std::uint16_t offset = (s.type & TYPE_ARGUMENT) ? static_cast<std::uint16_t>(s.value + 4)
                               : c.extended()            ? static_cast<std::uint16_t>(-s.value)
                                                         : static_cast<std::uint16_t>(s.value - c.out.frame_size);
        out_signed(c, offset);
    }
    out_char(c, ' ');
    write_type(c, symbol);
    out_char(c, '\n');
}

// The line of the code that follows; once per line unless `again` (a loop's test, reached
// again and again after the lines of its body).
void mark_line(Compiler& c, bool again = false)
{
    auto& d = c.dbg;
    const auto& level = c.pp.levels[c.pp.level];
    if (!d.marked || d.file != level.name) {
        out_text(c, ";@file ");
        out_text(c, level.name.c_str());
        out_char(c, '\n');
        d.file = level.name;
    } else if (d.line == level.line && !again) {
        return;
    }
    d.marked = true;
    d.line = level.line;
    out_text(c, ";@line ");
    out_unsigned(c, level.line);
    out_char(c, '\n');
}

}  // namespace

DebugStructScope::DebugStructScope(Compiler& compiler) : c(compiler), saved(compiler.dbg.declaring_struct)
{
    c.dbg.declaring_struct = 0;
}

DebugStructScope::~DebugStructScope() { c.dbg.declaring_struct = saved; }

void debug_tag_opens(Compiler& c, int tag) { c.dbg.struct_of[tag] = static_cast<std::uint16_t>(c.dbg.struct_count + 1); }

void debug_struct_open(Compiler& c)
{
    auto& d = c.dbg;
    d.open_members.emplace_back();
    d.open_numbers.push_back(++d.struct_count);
}

void debug_struct_close(Compiler& c, std::uint16_t size)
{
    auto& d = c.dbg;
    std::uint16_t number = d.open_numbers.back();
    std::vector<int> members = std::move(d.open_members.back());
    d.open_members.pop_back();
    d.open_numbers.pop_back();
    d.closed_struct = number;
    if (!debugging(c))
        return;
    gen_comment(c, nullptr);
    out_text(c, ";@struct ");
    out_unsigned(c, number);
    out_char(c, ' ');
    out_unsigned(c, size);
    out_char(c, '\n');
    for (int member : members) {
        out_text(c, ";@member ");
        write_plain_name(c, member);
        out_char(c, ' ');
        out_unsigned(c, c.sym.entries[member].value);
        out_char(c, ' ');
        write_type(c, member);
        out_char(c, '\n');
    }
}

void debug_struct_x(Compiler& c, std::uint16_t type)
{
    auto& d = c.dbg;
    std::uint16_t number = ++d.struct_count;
    c.types.types[type].number = number;
    if (!debugging(c))
        return;
    gen_comment(c, nullptr);
    out_text(c, ";@struct ");
    out_unsigned(c, number);
    out_char(c, ' ');
    out_unsigned(c, static_cast<std::uint16_t>(size_of(c, type)));
    out_char(c, '\n');
    for (std::uint16_t i = type_entry(c, type).first; i != NO_MEMBER; i = c.types.members[i].next) {
        const MemberX& m = c.types.members[i];
        out_text(c, ";@member ");
        out_text(c, m.name);
        out_char(c, ' ');
        out_unsigned(c, m.offset);
        out_char(c, ' ');
        write_type_x(c, type_word(c, m.type), m.type);
        out_char(c, '\n');
    }
}

void debug_declared(Compiler& c)
{
    auto& d = c.dbg;
    int symbol = c.sym.current;
    if (symbol < 0 || symbol >= c.sym.capacity)
        return;
    std::uint16_t cls = type_class(c.sym.entries[symbol].type);
    if (cls == CLASS_TAG)
        return;
    if (cls == CLASS_MEMBER && !d.open_members.empty()) {
        auto& list = d.open_members.back();
        if (std::find(list.begin(), list.end(), symbol) == list.end())
            list.push_back(symbol);
        // A member shared with an earlier structure keeps the first structure number it had.
        if (d.struct_of[symbol] != 0)
            return;
    }
    d.struct_of[symbol] = d.declaring_struct;
}

void gen_debug_statement(Compiler& c, int token)
{
    if (!debugging(c) || c.decl.fn_state == FN_OUTSIDE)
        return;
    switch (token) {
    case TOK_SEMI:
    case TOK_LBRACE:
    case TOK_INT:
    case TOK_UNSIGNED:
    case TOK_CHAR:
    case TOK_STATIC:
    case TOK_EXTERN:
    case TOK_REGISTER:
    case TOK_STRUCT:
    case TOK_UNION:
    case TOK_VOID:
    case TOK_CASE:
    case TOK_DEFAULT:
        return;
    default:
        break;
    }
    // Each of the remaining statements starts with begin_code: the prologue comes before the mark.
    begin_code(c);
    mark_line(c);
}

void gen_debug_line(Compiler& c)
{
    if (debugging(c) && c.decl.fn_state != FN_OUTSIDE)
        mark_line(c);
}

void gen_debug_loop_test(Compiler& c)
{
    if (debugging(c) && c.decl.fn_state != FN_OUTSIDE)
        mark_line(c, true);
}

void gen_debug_function_entry(Compiler& c, int symbol, std::uint16_t frame_size)
{
    if (!debugging(c))
        return;
    c.dbg.marked = false;
    out_text(c, ";@func ");
    write_plain_name(c, symbol);
    out_char(c, ' ');
    write_symbol_name(c, symbol);
    out_char(c, ' ');
    out_unsigned(c, frame_size);
    out_char(c, '\n');
}

void gen_debug_function_end(Compiler& c)
{
    if (debugging(c))
        mark_line(c);
}

void gen_debug_locals(Compiler& c)
{
    if (!debugging(c))
        return;
    for (int i = c.sym.capacity - 1; i >= c.sym.first_local; --i)
        write_variable(c, i);
    out_text(c, ";@endf\n");
}

void gen_debug_globals(Compiler& c)
{
    if (!debugging(c))
        return;
    for (int i = 0; i < c.sym.global_count; ++i)
        if (!(c.sym.entries[i].type & TYPE_EXTERN) || (c.sym.entries[i].type & TYPE_REFERENCED))
            write_variable(c, i);
}

}  // namespace veltacc
