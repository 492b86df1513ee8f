#include "asm_output.h"

#include <cstring>
#include <string>
#include <string_view>

#include "../front/compiler.h"

namespace veltacc {
namespace {

constexpr const char* segment_names[] = {"CSEG", "DSEG", "BSEG"};

void out_line(Compiler& c, const char* text)
{
    out_char(c, ' ');
    out_text(c, text);
    out_char(c, '\n');
}

// Symbol-information name: the member mark of the first character is not written.
void write_info_name(Compiler& c, int symbol)
{
    const Symbol& s = c.sym.entries[symbol];
    if (s.type & TYPE_STATIC) {
        out_char(c, '?');
        out_signed(c, s.value);
        if (s.instance) {
            out_char(c, '?');
            out_unsigned(c, s.instance);
        }
    } else {
        out_char(c, '_');
    }
    for (int i = 0; i < NAME_ROOM - 1 && s.name[i]; ++i)
        out_char(c, i == 0 ? (s.name[i] & 0x7F) : s.name[i]);
}

}  // namespace

void out_char(Compiler& c, int ch) { buffer_output_char(c.driver, static_cast<char>(ch)); }
void out_text(Compiler& c, const char* text) { buffer_output_text(c.driver, text); }
void out_unsigned(Compiler& c, std::uint16_t value) { put_number(c, TO_OUTPUT, value); }

void out_signed(Compiler& c, std::uint16_t value)
{
    if (value & 0x8000) {
        out_char(c, '-');
        value = static_cast<std::uint16_t>(-value);
    }
    out_unsigned(c, value);
}

void write_symbol_name(Compiler& c, int symbol)
{
    const Symbol& s = c.sym.entries[symbol];
    if (s.type & TYPE_STATIC) {
        out_char(c, '?');
        out_signed(c, s.value);
        if (s.instance) {  // -x: another static local of the same name in the function
            out_char(c, '?');
            out_unsigned(c, s.instance);
        }
    } else {
        out_char(c, '_');
    }
    char name[NAME_ROOM];
    std::memcpy(name, s.name, NAME_ROOM - 1);
    name[NAME_ROOM - 1] = '\0';
    out_text(c, name);
}

void set_segment(Compiler& c, int segment)
{
    auto& o = c.out;
    if (segment == o.current_segment)
        return;
    if (o.current_segment >= 0) {
        out_text(c, segment_names[o.current_segment]);
        out_line(c, "ENDS");
    }
    o.current_segment = segment;
    if (segment >= 0) {
        out_text(c, segment_names[segment]);
        out_line(c, "SEGMENT");
    }
}

void declare_symbol(Compiler& c, int symbol, int segment)
{
    set_segment(c, segment);
    if (!(c.sym.entries[symbol].type & TYPE_STATIC)) {
        out_text(c, " PUBLIC ");
        write_symbol_name(c, symbol);
        out_char(c, '\n');
    }
    write_symbol_name(c, symbol);
}

void write_symbol_info(Compiler& c, int symbol)
{
    const Symbol& s = c.sym.entries[symbol];
    write_info_name(c, symbol);
    out_char(c, ' ');
    out_unsigned(c, s.type);
    out_char(c, ' ');
    std::uint16_t cls = type_class(s.type);
    if (cls == CLASS_TAG || cls == CLASS_LABEL) {
        out_unsigned(c, s.aux);
    } else {
        out_unsigned(c, s.value);
        if (s.ctype) {
            std::uint16_t dims[DIM_TABLE_SIZE];
            int count = type_dimensions(c, s.ctype, dims, DIM_TABLE_SIZE);
            if (count) {
                out_char(c, ' ');
                out_unsigned(c, static_cast<std::uint16_t>(count));
                for (int k = 0; k < count; ++k) {
                    out_char(c, ' ');
                    out_unsigned(c, dims[k]);
                }
            }
        } else if ((s.type & TYPE_ARRAY) && s.aux < DIM_TABLE_SIZE) {
            int count = c.sym.dims[s.aux];
            out_char(c, ' ');
            out_unsigned(c, static_cast<std::uint16_t>(count));
            for (int k = 1; k <= count && s.aux + k < DIM_TABLE_SIZE; ++k) {
                out_char(c, ' ');
                out_unsigned(c, c.sym.dims[s.aux + k]);
            }
        }
    }
    out_char(c, '\n');
}

void gen_file_header(Compiler& c)
{
    out_text(c,
             "DGRP GROUP DSEG,BSEG\n"
             "DSEG SEGMENT BYTE PUBLIC 'IDATA'\n"
             "DSEG ENDS\n"
             "BSEG SEGMENT BYTE PUBLIC 'UDATA'\n"
             "BSEG ENDS\n"
             "CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
             " ASSUME CS:CSEG, DS:DGRP, SS:DGRP\n"
             " EXTRN ?eq:NEAR,?ne:NEAR,?lt:NEAR,?le:NEAR,?gt:NEAR\n"
             " EXTRN ?ge:NEAR,?ult:NEAR,?ule:NEAR,?ugt:NEAR,?uge:NEAR\n"
             " EXTRN ?not:NEAR,?switch:NEAR,?temp:WORD\n");
    c.out.current_segment = SEG_CODE;
}

void gen_comment(Compiler& c, const char* text)
{
    if (c.out.data_width != 0) {
        out_char(c, '\n');
        c.out.data_width = 0;
    }
    if (text) {
        out_char(c, ';');
        out_text(c, text);
        out_char(c, '\n');
    }
}

void gen_line(Compiler& c, const char* text)
{
    out_text(c, text);
    out_char(c, '\n');
}

void gen_data_begin(Compiler& c, int symbol)
{
    declare_symbol(c, symbol, SEG_DATA);
    c.out.data_open = true;
}

void gen_data_begin_label(Compiler& c, std::uint16_t label)
{
    set_segment(c, SEG_DATA);
    out_char(c, '?');
    out_signed(c, label);
    c.out.data_open = true;
}

void gen_data_address(Compiler& c, int symbol, std::uint16_t offset)
{
    auto& o = c.out;
    if (o.data_width == 0)
        out_text(c, " DW ");
    else
        out_char(c, ',');
    out_text(c, "OFFSET DGRP:");
    write_symbol_name(c, symbol);
    o.data_width += 20;
    if (offset != 0) {
        out_char(c, '+');
        out_unsigned(c, offset);
        o.data_width += 6;
    }
    if (o.data_width > 60) {
        out_char(c, '\n');
        o.data_width = 0;
    }
    ++o.data_items;
    o.data_open = true;
}

void gen_data_close(Compiler& c)
{
    if (c.out.data_open)
        gen_data_end(c);
}

void gen_data_item(Compiler& c, int kind, std::uint16_t value, bool is_word)
{
    auto& o = c.out;
    if (o.data_width == 0)
        out_text(c, is_word ? " DW " : " DB ");
    else
        out_char(c, ',');
    switch (kind) {
    case KIND_STRING:
        out_text(c, "OFFSET DGRP:?0+");
        out_signed(c, value);
        o.data_width += 19;
        break;
    case KIND_LABEL:
        out_text(c, "OFFSET ?");
        out_signed(c, value);
        o.data_width += 12;
        break;
    case KIND_SYMBOL:
        out_text(c, "OFFSET DGRP:");
        write_symbol_name(c, value);
        o.data_width += 20;
        break;
    default:
        out_signed(c, value);
        o.data_width += 6;
        break;
    }
    if (o.data_width > 60) {
        out_char(c, '\n');
        o.data_width = 0;
    }
    ++o.data_items;
    o.data_open = true;
}

void gen_data_end(Compiler& c)
{
    auto& o = c.out;
    if (o.data_width != 0)
        out_char(c, '\n');
    if (o.data_items == 0)
        out_line(c, "DS 0");
    o.data_width = 0;
    o.data_items = 0;
    o.data_open = false;
}

void gen_storage(Compiler& c, int symbol, std::uint16_t size)
{
    declare_symbol(c, symbol, SEG_BSS);
    if (is_byte_type(c.sym.entries[symbol].type)) {
        out_text(c, " DB ");
        out_unsigned(c, size);
    } else {
        out_text(c, " DW ");
        out_unsigned(c, static_cast<std::uint16_t>(size / 2));
    }
    out_text(c, " DUP(?)\n");
}

void gen_extern(Compiler& c, int symbol)
{
    set_segment(c, SEG_NONE);
    std::uint16_t type = c.sym.entries[symbol].type;
    out_text(c, " EXTRN ");
    write_symbol_name(c, symbol);
    out_char(c, ':');
    std::uint16_t cls = type_class(type);
    if (cls == CLASS_FUNCTION || cls == CLASS_LABEL)
        out_text(c, "NEAR");
    else if (is_byte_type(type))
        out_text(c, "BYTE");
    else
        out_text(c, "WORD");
    out_char(c, '\n');
}

void gen_function_entry(Compiler& c, int symbol, std::uint16_t frame_size)
{
    set_segment(c, SEG_CODE);
    if (c.driver.options.opt_symbols) {
        out_text(c, ";#fun ");
        write_symbol_name(c, symbol);
        out_char(c, ' ');
        out_unsigned(c, frame_size);
        out_char(c, ' ');
        out_signed(c, c.decl.function_number);
        out_char(c, '\n');
    }
    gen_debug_function_entry(c, symbol, frame_size);
    declare_symbol(c, symbol, SEG_CODE);
    out_text(c, ": PUSH BP\n MOV BP,SP\n");
    c.out.frame_size = frame_size;
    if (frame_size != 0) {
        out_text(c, " SUB SP,");
        out_signed(c, frame_size);
        out_char(c, '\n');
    }
}

void gen_function_exit(Compiler& c)
{
    gen_debug_function_end(c);
    if (c.out.frame_size != 0)
        out_line(c, "MOV SP,BP");
    out_line(c, "POP BP");
    out_line(c, "RET");
    if (c.driver.options.opt_symbols) {
        for (int i = c.sym.first_local; i < c.sym.capacity; ++i) {
            out_text(c, ";#lcl ");
            write_symbol_info(c, i);
        }
        gen_comment(c, "#end");
    }
    gen_debug_locals(c);
}

void gen_label(Compiler& c, std::uint16_t label)
{
    out_char(c, '?');
    out_signed(c, label);
    out_text(c, ":\n");
}

void gen_jump(Compiler& c, std::uint16_t label, bool is_near)
{
    out_text(c, is_near ? " JMP ?" : " JMP SHORT ?");
    out_signed(c, label);
    out_char(c, '\n');
}

namespace {

constexpr char short_jump_text[] = " JMP SHORT ?";
constexpr std::size_t near_prefix = 5;  // " JMP " stays; "SHORT " goes when the jump is made near
constexpr std::size_t short_word = 6;

bool starts_with(std::string_view line, std::string_view prefix)
{
    return line.substr(0, prefix.size()) == prefix;
}

bool is_register(std::string_view operand, bool& byte)
{
    static constexpr std::string_view words[] = {"AX", "BX", "CX", "DX", "SI", "DI", "BP", "SP"};
    static constexpr std::string_view bytes[] = {"AL", "AH", "BL", "BH", "CL", "CH", "DL", "DH"};
    for (auto name : words)
        if (operand == name) {
            byte = false;
            return true;
        }
    for (auto name : bytes)
        if (operand == name) {
            byte = true;
            return true;
        }
    return false;
}

// At most how many code bytes a line of the compiler's output assembles to, by the usual 8086
// forms: opcode and ModR/M, two for any address or displacement, one or two for an immediate;
// the short forms of the accumulator and of single registers where every assembler takes them.
// Labels and comments (-c) take none. A jump counts short (a JMP without SHORT three): every
// conditional jump of an expression lands inside that expression, so while the whole region
// measured fits a byte's reach, none of them has to be extended.
std::size_t line_bytes_bound(std::string_view line)
{
    if (line.empty() || line[0] == '?' || line[0] == ';')
        return 0;
    if (line[0] != ' ')
        return line.size() < 6 ? 6 : line.size();  // not expression code: text is longer than bytes
    line.remove_prefix(1);
    std::size_t space = line.find(' ');
    std::string_view mnemonic = line.substr(0, space);
    std::string_view operands = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (mnemonic == "JMP")
        return starts_with(operands, "SHORT ") ? 2 : 3;
    if (mnemonic[0] == 'J')
        return 2;
    if (mnemonic == "CALL")
        return 3;
    if (operands.empty())
        return 1;
    std::size_t comma = operands.find(',');
    std::string_view first = operands.substr(0, comma);
    std::string_view second = comma == std::string_view::npos ? std::string_view() : operands.substr(comma + 1);
    bool first_byte = false, second_byte = false;
    bool first_register = is_register(first, first_byte);
    bool second_register = is_register(second, second_byte);
    auto address = [](std::string_view operand) -> std::size_t {
        if (starts_with(operand, "OFFSET") || operand == "[SI]" || operand == "[BX]")
            return 0;
        return operand.find('[') != std::string_view::npos || operand.find("DGRP:") != std::string_view::npos ? 2 : 0;
    };
    if (second.empty()) {
        if (first_register && !first_byte &&
            (mnemonic == "PUSH" || mnemonic == "POP" || mnemonic == "INC" || mnemonic == "DEC"))
            return 1;
        return 2 + address(first);
    }
    std::size_t first_address = first_register ? 0 : address(first);
    std::size_t second_address = second_register ? 0 : address(second);
    bool immediate = !second_register && second_address == 0;
    bool accumulator = first == "AX" || first == "AL";
    bool byte = first_byte || starts_with(first, "BYTE PTR");
    if (mnemonic == "SAL" || mnemonic == "SHL" || mnemonic == "SHR")
        return 2;  // by 1 or by CL
    if (immediate) {
        if (first_register && (mnemonic == "MOV" || accumulator))
            return 1 + (byte ? 1 : 2);
        return 2 + first_address + (byte ? 1 : 2);
    }
    if (mnemonic == "MOV" && ((accumulator && second.find("DGRP:") == 0) || (second == "AX" || second == "AL")) &&
        (first.find("DGRP:") == 0 || second.find("DGRP:") == 0))
        return 3;
    return 2 + first_address + second_address;
}

std::size_t text_bytes_bound(std::string_view text)
{
    std::size_t total = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        total += line_bytes_bound(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return total;
}

}  // namespace

std::size_t gen_short_jump_forward(Compiler& c, std::uint16_t label)
{
    std::size_t at = begin_output_hold(c.driver);
    out_text(c, short_jump_text);
    out_signed(c, label);
    out_char(c, '\n');
    return at;
}

void gen_forward_label(Compiler& c, std::size_t jump, std::uint16_t label)
{
    std::string_view text = held_output(c.driver);
    std::size_t after = text.find('\n', jump);
    if (after != std::string_view::npos && text_bytes_bound(text.substr(after + 1)) > 127)
        erase_held_output(c.driver, jump + near_prefix, short_word);
    end_output_hold(c.driver);
    gen_label(c, label);
}

std::size_t gen_backward_label(Compiler& c, std::uint16_t label)
{
    std::size_t at = begin_output_hold(c.driver);
    gen_label(c, label);
    return at;
}

void gen_short_jump_backward(Compiler& c, std::size_t target, std::uint16_t label, std::size_t growth)
{
    std::string_view text = held_output(c.driver);
    // The displacement counts from the end of the two-byte jump.
    bool fits = text_bytes_bound(text.substr(target)) + growth + 2 <= 128;
    end_output_hold(c.driver);
    gen_jump(c, label, !fits);
}

void gen_branch(Compiler& c, bool on_true, std::uint16_t label, bool is_near)
{
    if (c.code.flags_invalid) {
        out_line(c, c.code.byte_pending ? "AND AL,AL" : "AND AX,AX");
        c.code.flags_invalid = false;
    }
    if (is_near) {
        std::uint16_t k = ++c.out.branch_counter;
        out_text(c, on_true ? " JZ ??" : " JNZ ??");
        out_signed(c, k);
        out_text(c, "\n JMP ?");
        out_signed(c, label);
        out_text(c, "\n??");
        out_signed(c, k);
        out_text(c, ":\n");
    } else {
        out_text(c, on_true ? " JNZ ?" : " JZ ?");
        out_signed(c, label);
        out_char(c, '\n');
    }
}

void gen_switch(Compiler& c, std::uint16_t table_label)
{
    out_text(c, " MOV BX,OFFSET ?");
    out_signed(c, table_label);
    out_text(c, "\n JMP ?switch\n");
}

void gen_literal_pool(Compiler& c, const unsigned char* bytes, std::uint16_t count)
{
    if (count == 0)
        return;
    set_segment(c, SEG_DATA);
    out_text(c, "?0");
    for (unsigned i = 0; i < count; ++i) {
        out_text(c, i % 16 == 0 ? " DB " : ",");
        out_unsigned(c, bytes[i]);
        if (i % 16 == 15 || i + 1 == count)
            out_char(c, '\n');
    }
}

void gen_file_end(Compiler& c)
{
    set_segment(c, SEG_NONE);
    gen_debug_globals(c);
    out_line(c, "END");
    if (c.driver.options.opt_symbols) {
        for (int i = 0; i < c.sym.global_count; ++i) {
            out_text(c, ";#gbl ");
            write_symbol_info(c, i);
        }
    }
}

}  // namespace veltacc
