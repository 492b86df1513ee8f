#include "symbol_file.h"

#include <algorithm>
#include <deque>
#include <set>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "debug_file.h"
#include "debug_info.h"
#include "linker.h"

namespace velta::link {
namespace {

using debug::CType;
using debug::DebugInfo;

// The DWARF and ELF numbers this writer uses.
enum : std::uint16_t {
    TAG_array_type = 0x01, TAG_formal_parameter = 0x05, TAG_member = 0x0d, TAG_pointer_type = 0x0f,
    TAG_compile_unit = 0x11, TAG_structure_type = 0x13, TAG_union_type = 0x17, TAG_subrange_type = 0x21,
    TAG_base_type = 0x24, TAG_subprogram = 0x2e, TAG_variable = 0x34,
};
enum : std::uint16_t {
    AT_location = 0x02, AT_name = 0x03, AT_byte_size = 0x0b, AT_stmt_list = 0x10, AT_low_pc = 0x11,
    AT_high_pc = 0x12, AT_language = 0x13, AT_comp_dir = 0x1b, AT_producer = 0x25, AT_upper_bound = 0x2f,
    AT_data_member_location = 0x38, AT_encoding = 0x3e, AT_external = 0x3f, AT_frame_base = 0x40, AT_type = 0x49,
};
enum : std::uint8_t {
    FORM_addr = 0x01, FORM_data2 = 0x05, FORM_data4 = 0x06, FORM_string = 0x08, FORM_data1 = 0x0b,
    FORM_ref4 = 0x13, FORM_sec_offset = 0x17, FORM_exprloc = 0x18, FORM_flag_present = 0x19,
};
enum : std::uint8_t { ATE_signed = 0x05, ATE_signed_char = 0x06, ATE_unsigned = 0x08 };
enum : std::uint8_t {
    OP_addr = 0x03, OP_minus = 0x1c, OP_lit0 = 0x30, OP_breg0 = 0x70, OP_fbreg = 0x91, OP_deref_size = 0x94,
};
enum : std::uint8_t {
    CFA_advance_loc = 0x40, CFA_advance_loc2 = 0x03, CFA_same_value = 0x08, CFA_def_cfa = 0x0c,
    CFA_def_cfa_register = 0x0d, CFA_def_cfa_offset = 0x0e, CFA_val_expression = 0x16, CFA_nop = 0x00,
};
constexpr std::uint16_t LANG_C89 = 0x0001;
// Registers as gdb numbers them in DWARF for i386.
constexpr unsigned reg_sp = 4, reg_bp = 5, reg_ip = 8;

// Type word bits (veltacc(1), DEBUG INFORMATION).
constexpr std::uint16_t word_depth = 0x0007, word_char = 0x0080, word_unsigned = 0x0100, word_void = 0x0200,
                        word_extern = 0x1000, word_argument = 0x2000;

class Bytes {
public:
    void u8(unsigned v) { data_.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v)
    {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void uleb(std::uint64_t v)
    {
        do {
            std::uint8_t byte = v & 0x7F;
            v >>= 7;
            u8(v ? byte | 0x80 : byte);
        } while (v);
    }
    void sleb(std::int64_t v)
    {
        for (;;) {
            std::uint8_t byte = v & 0x7F;
            v >>= 7;  // arithmetic: the sign stays
            bool done = (v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40));
            u8(done ? byte : byte | 0x80);
            if (done)
                return;
        }
    }
    void text(const std::string& s)
    {
        data_.insert(data_.end(), s.begin(), s.end());
        u8(0);
    }
    void append(const Bytes& other) { data_.insert(data_.end(), other.data_.begin(), other.data_.end()); }
    void append(const std::uint8_t* from, std::size_t count) { data_.insert(data_.end(), from, from + count); }
    void put_u32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void pad(std::size_t alignment, std::uint8_t fill = 0)
    {
        while (data_.size() % alignment)
            u8(fill);
    }
    std::size_t size() const { return data_.size(); }
    const std::vector<std::uint8_t>& data() const { return data_; }

private:
    std::vector<std::uint8_t> data_;
};

std::size_t uleb_size(std::uint64_t v)
{
    std::size_t n = 1;
    while (v >>= 7)
        ++n;
    return n;
}

// ---- .debug_info and .debug_abbrev ----

struct Die;

struct Attribute {
    std::uint16_t name;
    std::uint8_t form;
    Bytes value;               // the encoded value, for every form but ref4
    const Die* ref = nullptr;  // FORM_ref4
};

struct Die {
    std::uint16_t tag = 0;
    std::vector<Attribute> attributes;
    std::vector<Die*> children;
    std::uint32_t offset = 0;  // from the unit's start
    std::uint32_t abbrev = 0;
};

class Abbreviations {
public:
    std::uint32_t code_of(const Die& die)
    {
        std::vector<unsigned> key{die.tag, die.children.empty() ? 0u : 1u};
        for (const Attribute& a : die.attributes) {
            key.push_back(a.name);
            key.push_back(a.form);
        }
        auto [it, added] = codes_.emplace(key, static_cast<std::uint32_t>(codes_.size() + 1));
        if (added) {
            table_.uleb(it->second);
            table_.uleb(die.tag);
            table_.u8(die.children.empty() ? 0 : 1);
            for (const Attribute& a : die.attributes) {
                table_.uleb(a.name);
                table_.uleb(a.form);
            }
            table_.u8(0);
            table_.u8(0);
        }
        return it->second;
    }
    // Pre: every unit that uses it has been laid out.
    Bytes finish()
    {
        Bytes done = table_;
        done.u8(0);
        return done;
    }

private:
    std::map<std::vector<unsigned>, std::uint32_t> codes_;
    Bytes table_;
};

Bytes expression(std::initializer_list<std::uint8_t> ops)
{
    Bytes e;
    for (std::uint8_t op : ops)
        e.u8(op);
    return e;
}

Bytes frame_offset(std::int16_t offset)
{
    Bytes e;
    e.u8(OP_fbreg);
    e.sleb(offset);
    return e;
}

Bytes absolute(std::uint32_t address)
{
    Bytes e;
    e.u8(OP_addr);
    e.u32(address);
    return e;
}

// The DIEs of one compile unit (one module), laid out and written once complete.
class Unit {
public:
    Unit() { root_ = make(TAG_compile_unit, nullptr); }

    Die* root() { return root_; }

    Die* make(std::uint16_t tag, Die* parent)
    {
        dies_.emplace_back();
        Die* die = &dies_.back();
        die->tag = tag;
        if (parent)
            parent->children.push_back(die);
        return die;
    }

    static void string(Die* die, std::uint16_t name, const std::string& value)
    {
        Attribute a{name, FORM_string, {}, nullptr};
        a.value.text(value);
        die->attributes.push_back(std::move(a));
    }
    static void data(Die* die, std::uint16_t name, std::uint32_t value, std::uint8_t form)
    {
        Attribute a{name, form, {}, nullptr};
        if (form == FORM_data1)
            a.value.u8(value);
        else if (form == FORM_data2)
            a.value.u16(value);
        else
            a.value.u32(value);
        die->attributes.push_back(std::move(a));
    }
    static void flag(Die* die, std::uint16_t name) { die->attributes.push_back({name, FORM_flag_present, {}, nullptr}); }
    static void reference(Die* die, std::uint16_t name, const Die* to)
    {
        if (to)
            die->attributes.push_back({name, FORM_ref4, {}, to});
    }
    static void location(Die* die, std::uint16_t name, const Bytes& expr)
    {
        Attribute a{name, FORM_exprloc, {}, nullptr};
        a.value.uleb(expr.size());
        a.value.append(expr);
        die->attributes.push_back(std::move(a));
    }

    // The unit with its header (DWARF 4, 4-byte addresses), its abbreviations added to `abbrev`.
    Bytes write(Abbreviations& abbrev)
    {
        std::uint32_t end = lay_out(*root_, 11, abbrev);
        Bytes out;
        out.u32(end - 4);
        out.u16(4);
        out.u32(0);  // the one abbreviation table
        out.u8(4);
        emit(*root_, out);
        return out;
    }

private:
    std::uint32_t lay_out(Die& die, std::uint32_t at, Abbreviations& abbrev)
    {
        die.offset = at;
        die.abbrev = abbrev.code_of(die);
        at += static_cast<std::uint32_t>(uleb_size(die.abbrev));
        for (const Attribute& a : die.attributes)
            at += a.form == FORM_ref4 ? 4 : static_cast<std::uint32_t>(a.value.size());
        for (Die* child : die.children)
            at = lay_out(*child, at, abbrev);
        return die.children.empty() ? at : at + 1;
    }
    void emit(const Die& die, Bytes& out)
    {
        out.uleb(die.abbrev);
        for (const Attribute& a : die.attributes) {
            if (a.form == FORM_ref4)
                out.u32(a.ref->offset);
            else
                out.append(a.value);
        }
        for (const Die* child : die.children)
            emit(*child, out);
        if (!die.children.empty())
            out.u8(0);
    }

    std::deque<Die> dies_;
    Die* root_;
};

// C types of one module as DIEs, each made once.
class Types {
public:
    Types(Unit& unit, const DebugInfo& info) : unit_(unit), info_(info) {}

    // A variable's type; an array parameter holds a pointer to its first element.
    const Die* of(const CType& type, bool parameter = false)
    {
        std::uint16_t word = type.word;
        std::vector<std::uint16_t> dims = type.dims;
        int depth = word & word_depth;
        if (type.struct_id != 0 && depth == 0 && !dims.empty())
            dims.pop_back();  // a structure object is a char array of the structure's size
        const Die* base = base_of(word, type.struct_id);
        std::string key = base_key(word, type.struct_id);
        for (int i = 0; i < depth; ++i)
            base = pointer(base, key);
        if (parameter && !dims.empty()) {
            dims.erase(dims.begin());
            return pointer(array(base, key, dims), key);
        }
        return array(base, key, dims);
    }

private:
    static std::string base_key(std::uint16_t word, int struct_id)
    {
        if (struct_id)
            return "s" + std::to_string(struct_id);
        if ((word & word_void) && !(word & word_char))
            return "v";
        return std::string(word & word_unsigned ? "u" : "") + (word & word_char ? "c" : "i");
    }

    const Die* base_of(std::uint16_t word, int struct_id)
    {
        if (struct_id)
            return structure(struct_id);
        if ((word & word_void) && !(word & word_char))
            return nullptr;
        bool is_unsigned = word & word_unsigned;
        if (word & word_char)
            return named(is_unsigned ? "unsigned char" : "char", 1, is_unsigned ? ATE_unsigned : ATE_signed_char);
        return named(is_unsigned ? "unsigned int" : "int", 2, is_unsigned ? ATE_unsigned : ATE_signed);
    }

    const Die* named(const std::string& name, unsigned size, std::uint8_t encoding)
    {
        Die*& die = made_[name];
        if (!die) {
            die = unit_.make(TAG_base_type, unit_.root());
            Unit::string(die, AT_name, name);
            Unit::data(die, AT_byte_size, size, FORM_data1);
            Unit::data(die, AT_encoding, encoding, FORM_data1);
        }
        return die;
    }

    // Pre: key names `to`; it becomes the key of the result.
    const Die* pointer(const Die* to, std::string& key)
    {
        key = "*" + key;
        Die*& die = made_[key];
        if (!die) {
            die = unit_.make(TAG_pointer_type, unit_.root());
            Unit::data(die, AT_byte_size, 2, FORM_data1);
            Unit::reference(die, AT_type, to);
        }
        return die;
    }

    const Die* array(const Die* of, std::string& key, const std::vector<std::uint16_t>& dims)
    {
        if (dims.empty())
            return of;
        for (std::uint16_t d : dims)
            key = "[" + std::to_string(d) + "]" + key;
        Die*& die = made_[key];
        if (!die) {
            die = unit_.make(TAG_array_type, unit_.root());
            Unit::reference(die, AT_type, of);
            const Die* index = named("unsigned int", 2, ATE_unsigned);
            for (std::uint16_t d : dims) {
                Die* range = unit_.make(TAG_subrange_type, die);
                Unit::reference(range, AT_type, index);
                if (d > 0)
                    Unit::data(range, AT_upper_bound, d - 1u, FORM_data2);
            }
        }
        return die;
    }

    // Unions are not told apart in the debug file: a body whose members all start at 0 (two or
    // more of them) is one.
    const Die* structure(int id)
    {
        std::string key = "s" + std::to_string(id);
        if (Die* done = made_[key])
            return done;
        auto found = info_.structs.find(id);
        if (found == info_.structs.end())
            return named("char", 1, ATE_signed_char);
        const debug::StructInfo& body = found->second;
        bool is_union = body.members.size() >= 2 &&
                        std::all_of(body.members.begin(), body.members.end(),
                                    [](const debug::Member& m) { return m.offset == 0; });
        Die* die = unit_.make(is_union ? TAG_union_type : TAG_structure_type, unit_.root());
        made_[key] = die;  // before the members: they may point back at it
        Unit::data(die, AT_byte_size, body.size, FORM_data2);
        for (const debug::Member& m : body.members) {
            const Die* type = of(m.type);
            Die* member = unit_.make(TAG_member, die);
            Unit::string(member, AT_name, m.name);
            Unit::reference(member, AT_type, type);
            Unit::data(member, AT_data_member_location, m.offset, FORM_data2);
        }
        return die;
    }

    Unit& unit_;
    const DebugInfo& info_;
    std::map<std::string, Die*> made_;
};

// ---- .debug_line ----

constexpr int line_base = -5, line_range = 14, opcode_base = 13;

class LineProgram {
public:
    void set_address(std::uint32_t address)
    {
        ops_.u8(0);
        ops_.uleb(5);
        ops_.u8(0x02);  // DW_LNE_set_address
        ops_.u32(address);
        address_ = address;
    }
    void row(std::uint32_t address, int file, int line, bool prologue_end)
    {
        if (address != address_) {
            ops_.u8(0x02);  // DW_LNS_advance_pc
            ops_.uleb(address - address_);
            address_ = address;
        }
        if (file != file_) {
            ops_.u8(0x04);  // DW_LNS_set_file
            ops_.uleb(static_cast<std::uint64_t>(file));
            file_ = file;
        }
        if (line != line_) {
            ops_.u8(0x03);  // DW_LNS_advance_line
            ops_.sleb(line - line_);
            line_ = line;
        }
        if (prologue_end)
            ops_.u8(0x0a);  // DW_LNS_set_prologue_end
        ops_.u8(0x01);      // DW_LNS_copy
    }
    void end(std::uint32_t address)
    {
        if (address != address_) {
            ops_.u8(0x02);
            ops_.uleb(address - address_);
        }
        ops_.u8(0);
        ops_.uleb(1);
        ops_.u8(0x01);  // DW_LNE_end_sequence
        address_ = 0;
        file_ = 1;
        line_ = 1;
    }

    // The unit's whole line table, DWARF 4, with its file names.
    Bytes write(const std::vector<std::string>& files) const
    {
        Bytes header;
        header.u8(1);  // minimum instruction length
        header.u8(1);  // maximum operations per instruction
        header.u8(1);  // default is_stmt
        header.u8(static_cast<std::uint8_t>(line_base));
        header.u8(line_range);
        header.u8(opcode_base);
        for (unsigned n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1})
            header.u8(n);
        header.u8(0);  // no include directories: names are as the compiler was given them
        for (const std::string& file : files) {
            header.text(file);
            header.uleb(0);
            header.uleb(0);
            header.uleb(0);
        }
        header.u8(0);
        Bytes out;
        out.u32(static_cast<std::uint32_t>(2 + 4 + header.size() + ops_.size()));
        out.u16(4);
        out.u32(static_cast<std::uint32_t>(header.size()));
        out.append(header);
        out.append(ops_);
        return out;
    }

private:
    Bytes ops_;
    std::uint32_t address_ = 0;
    int file_ = 1, line_ = 1;
};

// ---- .debug_frame ----

Bytes saved_word(int below_cfa)
{
    // The value at CFA - below_cfa, a 16-bit word: gdb's registers are 32 bits wide.
    return expression({static_cast<std::uint8_t>(OP_lit0 + below_cfa), OP_minus, OP_deref_size, 2});
}

void val_expression(Bytes& out, unsigned reg, const Bytes& expr)
{
    out.u8(CFA_val_expression);
    out.uleb(reg);
    out.uleb(expr.size());
    out.append(expr);
}

// One CIE for every function: at entry the return address is the word at SP, the CFA above it.
Bytes common_frame_entry()
{
    Bytes body;
    body.u32(0xFFFFFFFF);
    body.u8(3);  // version
    body.u8(0);  // no augmentation
    body.uleb(1);
    body.sleb(-2);
    body.uleb(reg_ip);
    body.u8(CFA_def_cfa);
    body.uleb(reg_sp);
    body.uleb(2);
    val_expression(body, reg_ip, saved_word(2));
    while ((body.size() + 4) % 4)
        body.u8(CFA_nop);
    Bytes out;
    out.u32(static_cast<std::uint32_t>(body.size()));
    out.append(body);
    return out;
}

void advance(Bytes& out, std::uint32_t delta)
{
    if (delta < 64) {
        out.u8(CFA_advance_loc | delta);
    } else {
        out.u8(CFA_advance_loc2);
        out.u16(delta);
    }
}

// The frame of a function veltacc made: PUSH BP; MOV BP,SP at its start, POP BP; RET at its end.
// Nothing for code of another shape, which gdb then reads as best it can.
void frame_description(Bytes& frames, const debug::Function& f, const std::vector<std::uint8_t>& image)
{
    auto byte_at = [&](std::uint32_t address) -> int {
        return address >= image_origin && address - image_origin < image.size() ? image[address - image_origin] : -1;
    };
    std::uint32_t start = f.start, end = f.end;
    bool prologue = end >= start + 5 && byte_at(start) == 0x55 &&
                    ((byte_at(start + 1) == 0x8B && byte_at(start + 2) == 0xEC) ||
                     (byte_at(start + 1) == 0x89 && byte_at(start + 2) == 0xE5));
    if (!prologue)
        return;
    Bytes body;
    body.u32(0);  // the CIE at the start of the section
    body.u32(start);
    body.u32(end - start);
    advance(body, 1);  // past PUSH BP
    body.u8(CFA_def_cfa_offset);
    body.uleb(4);
    val_expression(body, reg_bp, saved_word(4));
    advance(body, 2);  // past MOV BP,SP
    body.u8(CFA_def_cfa_register);
    body.uleb(reg_bp);
    if (byte_at(end - 2) == 0x5D && byte_at(end - 1) == 0xC3) {
        advance(body, end - 1 - (start + 3));  // past POP BP, at the RET
        body.u8(CFA_def_cfa);
        body.uleb(reg_sp);
        body.uleb(2);
        body.u8(CFA_same_value);
        body.uleb(reg_bp);
    }
    while ((body.size() + 4) % 4)
        body.u8(CFA_nop);
    frames.u32(static_cast<std::uint32_t>(body.size()));
    frames.append(body);
}

// ---- one module ----

std::string unit_name(const Module& module, const DebugInfo& info)
{
    for (const std::string& file : info.files) {
        if (file.size() > 2) {
            std::string tail = file.substr(file.size() - 2);
            if (tail == ".c" || tail == ".C")
                return file;
        }
    }
    if (info.files.empty())
        return module.name;
    const std::string& first = info.files.front();  // an included file, as "name" or <name>
    bool enclosed = first.size() > 2 && (first.front() == '"' || first.front() == '<');
    return enclosed ? first.substr(1, first.size() - 2) : first;
}

bool is_file(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The product's include directory, as veltacc finds it: ../include beside this program's.
std::string product_include_directory()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "";
    std::string program(buffer, static_cast<std::size_t>(n));
    return program.substr(0, program.rfind('/') + 1) + "../include/";
}

// An included file is named as the #include line had it, "name" or <name>: the file, from the
// link's directory, is where the compiler's search finds it now (a quoted name beside the
// module's source first, then from the current directory, then in the product's directory).
std::string source_path(const std::string& name, const std::string& unit)
{
    bool quoted = name.size() > 2 && name.front() == '"' && name.back() == '"';
    bool bracketed = name.size() > 2 && name.front() == '<' && name.back() == '>';
    if (!quoted && !bracketed)
        return name;
    std::string bare = name.substr(1, name.size() - 2);
    if (bare.front() == '/')
        return bare;
    std::string beside = unit.substr(0, unit.rfind('/') + 1) + bare;
    if (quoted && is_file(beside))
        return beside;
    if (is_file(bare))
        return bare;
    std::string product = product_include_directory();
    if (!product.empty() && is_file(product + bare))
        return product + bare;
    return quoted ? beside : bare;
}

struct Sections {
    Abbreviations abbrev;
    Bytes info, line, frame;
    std::set<std::string> globals_done;  // defined in a unit already
};

void write_unit(const Module& module, const DebugInfo& info, const std::set<std::string>& defined_globals,
                const std::vector<std::uint8_t>& image, const std::string& source_directory, Sections& out)
{
    if (info.functions.empty() && info.globals.empty())
        return;
    Unit unit;
    Die* root = unit.root();
    Unit::string(root, AT_producer, "veltacc");
    Unit::data(root, AT_language, LANG_C89, FORM_data2);
    Unit::string(root, AT_name, unit_name(module, info));
    if (!source_directory.empty())
        Unit::string(root, AT_comp_dir, source_directory);
    std::uint32_t low = 0, high = 0;
    if (!info.functions.empty()) {
        low = info.functions.front().start;
        for (const debug::Function& f : info.functions)
            high = std::max<std::uint32_t>(high, f.end);
        Unit::data(root, AT_low_pc, low, FORM_addr);
        Unit::data(root, AT_high_pc, high - low, FORM_data4);
    }
    Unit::data(root, AT_stmt_list, static_cast<std::uint32_t>(out.line.size()), FORM_sec_offset);
    Types types(unit, info);

    LineProgram lines;
    for (const debug::Function& f : info.functions) {
        Die* function = unit.make(TAG_subprogram, root);
        Unit::string(function, AT_name, f.name);
        if (info.publics.count(f.label))
            Unit::flag(function, AT_external);
        Unit::data(function, AT_low_pc, f.start, FORM_addr);
        Unit::data(function, AT_high_pc, static_cast<std::uint32_t>(f.end - f.start), FORM_data4);
        Unit::location(function, AT_frame_base, expression({static_cast<std::uint8_t>(OP_breg0 + reg_bp), 0}));
        for (const debug::Variable& v : f.locals) {
            bool parameter = (v.type.word & word_argument) != 0;
            const Die* type = types.of(v.type, parameter);
            Die* die = unit.make(parameter ? TAG_formal_parameter : TAG_variable, function);
            Unit::string(die, AT_name, v.name);
            Unit::reference(die, AT_type, type);
            Unit::location(die, AT_location, v.in_frame ? frame_offset(v.offset) : absolute(v.address));
        }

        // The prologue gets the first statement's line, so that gdb finds the statement after
        // it (marked as the prologue's end) and stops there for "break FUNCTION".
        std::vector<const debug::LineEntry*> body;
        for (const debug::LineEntry& e : info.lines)
            if (e.address >= f.start && e.address < f.end)
                body.push_back(&e);
        if (!body.empty()) {
            lines.set_address(f.start);
            bool after_prologue = body.front()->address > f.start;
            if (after_prologue)
                lines.row(f.start, body.front()->file + 1, body.front()->line, false);
            for (std::size_t i = 0; i < body.size(); ++i)
                lines.row(body[i]->address, body[i]->file + 1, body[i]->line, i == 0 && after_prologue);
            lines.end(f.end);
        }
        frame_description(out.frame, f, image);
    }

    for (const debug::Variable& v : info.globals) {
        // A global is described once, by the module that defines it when one does.
        bool declared_only = (v.type.word & word_extern) != 0;
        auto found = info.publics.find("_" + v.name);
        bool external = found != info.publics.end() && found->second == v.address;
        if (declared_only && defined_globals.count(v.name))
            continue;
        if (external && !out.globals_done.insert(v.name).second)
            continue;
        const Die* type = types.of(v.type);
        Die* die = unit.make(TAG_variable, root);
        Unit::string(die, AT_name, v.name);
        Unit::reference(die, AT_type, type);
        if (external)
            Unit::flag(die, AT_external);
        Unit::location(die, AT_location, absolute(v.address));
    }

    std::vector<std::string> paths;
    for (const std::string& file : info.files)
        paths.push_back(source_path(file, unit_name(module, info)));
    out.line.append(lines.write(paths));
    out.info.append(unit.write(out.abbrev));
}

// ---- ELF ----

constexpr std::uint16_t SHN_ABS = 0xFFF1;
enum : std::uint32_t { SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3, SHT_NOBITS = 8 };
enum : std::uint32_t { SHF_WRITE = 1, SHF_ALLOC = 2, SHF_EXECINSTR = 4 };
enum : std::uint8_t { STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2, STB_GLOBAL = 1 };

struct Section {
    std::string name;
    std::uint32_t type = SHT_PROGBITS;
    std::uint32_t flags = 0;
    std::uint32_t address = 0;
    Bytes contents;
    std::uint32_t size = 0;  // of a NOBITS section
    std::uint32_t link = 0, info = 0, alignment = 1, entry_size = 0;
};

// C names are the publics with their leading underscore taken off.
std::string symbol_name(const std::string& public_name)
{
    return public_name.size() > 1 && public_name[0] == '_' ? public_name.substr(1) : public_name;
}

std::vector<std::uint8_t> elf_file(std::vector<Section> sections, std::uint32_t entry)
{
    Bytes names;
    names.u8(0);
    std::vector<std::uint32_t> name_offsets;
    sections.push_back({".shstrtab", SHT_STRTAB, 0, 0, {}, 0, 0, 0, 1, 0});
    for (const Section& s : sections) {
        name_offsets.push_back(static_cast<std::uint32_t>(names.size()));
        names.text(s.name);
    }
    sections.back().contents = names;

    Bytes file;
    constexpr std::uint32_t header_size = 52;
    std::vector<std::uint32_t> offsets;
    Bytes body;
    for (const Section& s : sections) {
        while ((header_size + body.size()) % s.alignment)
            body.u8(0);
        offsets.push_back(static_cast<std::uint32_t>(header_size + body.size()));
        body.append(s.contents);
    }
    body.pad(4);
    std::uint32_t section_table = static_cast<std::uint32_t>(header_size + body.size());

    for (unsigned b : {0x7Fu, unsigned('E'), unsigned('L'), unsigned('F'), 1u, 1u, 1u, 0u})  // 32-bit, little-endian, version 1
        file.u8(b);
    for (int i = 0; i < 8; ++i)
        file.u8(0);
    file.u16(2);  // ET_EXEC
    file.u16(3);  // EM_386
    file.u32(1);
    file.u32(entry);
    file.u32(0);  // no program headers
    file.u32(section_table);
    file.u32(0);
    file.u16(header_size);
    file.u16(32);
    file.u16(0);
    file.u16(40);
    file.u16(static_cast<unsigned>(sections.size() + 1));
    file.u16(static_cast<unsigned>(sections.size()));  // .shstrtab is the last one
    file.append(body);

    for (int i = 0; i < 10; ++i)
        file.u32(0);  // the null section
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        file.u32(name_offsets[i]);
        file.u32(s.type);
        file.u32(s.flags);
        file.u32(s.address);
        file.u32(offsets[i]);
        file.u32(s.type == SHT_NOBITS ? s.size : static_cast<std::uint32_t>(s.contents.size()));
        file.u32(s.link);
        file.u32(s.info);
        file.u32(s.alignment);
        file.u32(s.entry_size);
    }
    return file.data();
}

}  // namespace

std::string symbol_file_name(const std::string& program)
{
    std::string name = debug_file_name(program);
    return name.substr(0, name.size() - 4) + ".elf";
}

std::vector<std::uint8_t> symbol_file(const std::vector<Module>& modules,
                                      const std::vector<std::vector<std::uint32_t>>& base_of,
                                      const std::map<std::string, std::uint32_t>& publics,
                                      const std::vector<std::uint8_t>& image, const ProgramLayout& layout,
                                      const std::string& source_directory)
{
    // Each module's notes as the debug file gives them, read back: the symbols say what the
    // IDE's debugger says.
    std::vector<DebugInfo> infos(modules.size());
    std::set<std::string> defined_globals;
    for (std::size_t m = 0; m < modules.size(); ++m) {
        if (modules[m].debug.empty())
            continue;
        std::string error;
        std::string text = debug_file_text({modules[m]}, {base_of[m]}, publics);
        if (!debug::parse_debug_info(text, infos[m], error))
            infos[m] = DebugInfo{};
        for (const debug::Variable& v : infos[m].globals)
            if (!(v.type.word & word_extern))
                defined_globals.insert(v.name);
    }
    Sections dwarf;
    dwarf.frame.append(common_frame_entry());
    std::map<std::uint32_t, std::uint32_t> function_size;
    for (std::size_t m = 0; m < modules.size(); ++m) {
        write_unit(modules[m], infos[m], defined_globals, image, source_directory, dwarf);
        for (const debug::Function& f : infos[m].functions)
            function_size[f.start] = static_cast<std::uint32_t>(f.end - f.start);
    }

    std::vector<Section> sections;
    auto add = [&](Section s) {
        sections.push_back(std::move(s));
        return static_cast<std::uint16_t>(sections.size());  // the null section is index 0
    };
    std::uint32_t code_end = std::clamp(layout.code_end, image_origin, layout.file_end);
    std::uint32_t file_end = std::min<std::uint32_t>(layout.file_end, image_origin + static_cast<std::uint32_t>(image.size()));
    std::uint16_t text_index = 0, data_index = 0, bss_index = 0;
    if (code_end > image_origin) {
        Section text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, image_origin, {}, 0, 0, 0, 16, 0};
        text.contents.append(image.data(), code_end - image_origin);
        text_index = add(std::move(text));
    }
    if (file_end > code_end) {
        Section data{".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, code_end, {}, 0, 0, 0, 1, 0};
        data.contents.append(image.data() + (code_end - image_origin), file_end - code_end);
        data_index = add(std::move(data));
    }
    if (layout.memory_end > file_end)
        bss_index = add({".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE, file_end, {}, layout.memory_end - file_end, 0, 0, 1, 0});
    if (dwarf.info.size() > 0) {
        add({".debug_abbrev", SHT_PROGBITS, 0, 0, dwarf.abbrev.finish(), 0, 0, 0, 1, 0});
        add({".debug_info", SHT_PROGBITS, 0, 0, dwarf.info, 0, 0, 0, 1, 0});
        add({".debug_line", SHT_PROGBITS, 0, 0, dwarf.line, 0, 0, 0, 1, 0});
        add({".debug_frame", SHT_PROGBITS, 0, 0, dwarf.frame, 0, 0, 0, 4, 0});
    }

    Bytes symbols, strings;
    symbols.append(std::vector<std::uint8_t>(16, 0).data(), 16);
    strings.u8(0);
    for (const auto& [name, address] : publics) {
        std::uint16_t index = SHN_ABS;
        std::uint8_t type = STT_NOTYPE;
        if (address >= image_origin && address < code_end) {
            index = text_index;
            type = STT_FUNC;
        } else if (address >= code_end && address < file_end) {
            index = data_index;
            type = STT_OBJECT;
        } else if (address >= file_end && address < layout.memory_end) {
            index = bss_index;
            type = STT_OBJECT;
        }
        auto size = function_size.find(address);
        symbols.u32(static_cast<std::uint32_t>(strings.size()));
        symbols.u32(address);
        symbols.u32(type == STT_FUNC && size != function_size.end() ? size->second : 0);
        symbols.u8((STB_GLOBAL << 4) | type);
        symbols.u8(0);
        symbols.u16(index);
        strings.text(symbol_name(name));
    }
    std::uint16_t strings_index = static_cast<std::uint16_t>(sections.size() + 2);
    add({".symtab", SHT_SYMTAB, 0, 0, symbols, 0, strings_index, 1, 4, 16});
    add({".strtab", SHT_STRTAB, 0, 0, strings, 0, 0, 0, 1, 0});
    return elf_file(std::move(sections), image_origin);
}

}  // namespace velta::link
