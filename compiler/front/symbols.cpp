#include "symbols.h"

#include <cstring>

#include "compiler.h"

namespace veltacc {
namespace {

unsigned hash_name(const char* name)
{
    unsigned h = 2166136261u;
    for (int i = 0; i < NAME_ROOM - 1 && name[i]; ++i)
        h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
    return h & (SymbolTable::HASH_SIZE - 1);
}

bool same_name(const Symbol& s, const char* name) { return std::strncmp(s.name, name, NAME_ROOM - 1) == 0; }

constexpr unsigned next_slot(unsigned h) { return (h + 1) & (SymbolTable::HASH_SIZE - 1); }

// -x: the newest local of the name in ident_buffer that is still in scope, a label or not
// (labels have a name space of their own); -1 when there is none.
int find_local_x(Compiler& c, bool label, const char* name)
{
    auto& t = c.sym;
    if (t.first_local >= t.capacity)
        return -1;
    int best = -1;
    for (unsigned h = hash_name(name); t.local_generation[h] == t.generation && t.local_hash[h] >= 0; h = next_slot(h)) {
        int index = t.local_hash[h];
        if (index < t.first_local || !same_name(t.entries[index], name))
            continue;
        const Symbol& s = t.entries[index];
        if ((type_class(s.type) == CLASS_LABEL) != label || s.hidden)
            continue;
        if (best < 0 || index < best)
            best = index;
    }
    return best;
}

void found(SymbolTable& t, int index)
{
    t.entries[index].type |= TYPE_REFERENCED;
    t.current = index;
}

void index_global(SymbolTable& t, int index)
{
    unsigned h = hash_name(t.entries[index].name);
    while (t.global_hash[h] >= 0)
        h = (h + 1) & (SymbolTable::HASH_SIZE - 1);
    t.global_hash[h] = static_cast<std::int16_t>(index);
}

void index_local(SymbolTable& t, int index)
{
    unsigned h = hash_name(t.entries[index].name);
    while (t.local_generation[h] == t.generation && t.local_hash[h] >= 0)
        h = (h + 1) & (SymbolTable::HASH_SIZE - 1);
    t.local_hash[h] = static_cast<std::int16_t>(index);
    t.local_generation[h] = t.generation;
}

// The local region was abandoned: older local index entries belong to another function.
void start_locals(SymbolTable& t)
{
    t.first_local = t.capacity;
    if (++t.generation == 0) {
        for (auto& g : t.local_generation)
            g = 0;
        t.generation = 1;
    }
}

// Pre: the current symbol is the existing entry. An error leaves it as it was.
void redeclare(Compiler& c, std::uint16_t type, std::uint16_t aux, const char* message, bool local)
{
    auto& t = c.sym;
    Symbol& s = t.entries[t.current];
    if (type_class(type) == CLASS_MEMBER) {
        message = "Inconsistent member type/offset";
        if (s.type != type || s.value != c.decl.member_offset) {
            report_error_name(c, message);
            return;
        }
    } else {
        if (!(s.type & TYPE_EXTERN) || local) {
            report_error_name(c, message);
            return;
        }
        message = "Inconsistent re-declaration";
        constexpr std::uint16_t ignored = TYPE_EXTERN | TYPE_INITIALISED | TYPE_REFERENCED;
        if ((s.type & ~ignored) != (type & ~ignored)) {
            report_error_name(c, message);
            return;
        }
    }
    bool fill_first = false;
    if (type & TYPE_ARRAY) {
        // Both lists lie inside the table: declare_variable and earlier definitions checked it.
        int old_list = s.aux, new_list = aux;
        if (old_list >= DIM_TABLE_SIZE || new_list >= DIM_TABLE_SIZE) {
            report_error_name(c, message);
            return;
        }
        int count = t.dims[old_list];
        if (count != t.dims[new_list] || old_list + count >= DIM_TABLE_SIZE ||
            new_list + count >= DIM_TABLE_SIZE) {
            report_error_name(c, message);
            return;
        }
        for (int k = 1; k <= count; ++k) {
            std::uint16_t old_size = t.dims[old_list + k], new_size = t.dims[new_list + k];
            if (old_size == new_size)
                continue;
            if (k == 1 && old_size == 0) {
                fill_first = true;
                continue;
            }
            report_error_name(c, message);
            return;
        }
        if (fill_first)
            t.dims[old_list + 1] = t.dims[new_list + 1];
    }
    if (type_class(type) != CLASS_MEMBER)
        s.type = static_cast<std::uint16_t>(type | (s.type & TYPE_REFERENCED));
}

// Writes the name in ident_buffer and the rest into the entry `index` just taken from the global
// or the local end of the table, and makes it the current symbol, found by its name.
void place_symbol(Compiler& c, int index, std::uint16_t type, std::uint16_t ctype, std::uint16_t value,
                  std::uint16_t aux, bool local)
{
    auto& t = c.sym;
    if (t.global_count > t.first_local)
        report_fatal(c, "Symbol table full");
    Symbol& s = t.entries[index];
    std::memcpy(s.name, c.lex.ident_buffer, NAME_ROOM);
    s.name[NAME_ROOM - 1] = '\0';
    s.type = type;
    s.value = value;
    s.aux = aux;
    s.ctype = ctype;
    s.block = local ? c.decl.block : 0;
    s.instance = 0;
    s.hidden = false;
    t.current = index;
    if (local)
        index_local(t, index);
    else
        index_global(t, index);
}

}  // namespace

std::uint16_t parse_type_specifiers(Compiler& c, int token, std::uint16_t type)
{
    for (;;) {
        switch (token) {
        case TOK_INT: type &= static_cast<std::uint16_t>(~TYPE_CHAR); break;
        case TOK_CHAR: type |= TYPE_CHAR; break;
        case TOK_UNSIGNED: type |= TYPE_UNSIGNED; break;
        case TOK_STATIC: type |= TYPE_STATIC; break;
        case TOK_EXTERN: type |= TYPE_EXTERN; break;
        case TOK_REGISTER: type |= TYPE_REGISTER; break;
        case TOK_VOID: type |= TYPE_VOID; break;
        case TOK_STAR:
            do {
                type = static_cast<std::uint16_t>((type & ~TYPE_PTR_MASK) | ((type + 1) & TYPE_PTR_MASK));
                if (pointer_depth(type) == 0)
                    report_error(c, "Too many pointer levels");
            } while (test_token(c, TOK_STAR));
            return type;
        default:
            unget_token(c, token);
            return type;
        }
        token = get_token(c);
    }
}

bool find_local(Compiler& c)
{
    auto& t = c.sym;
    if (c.extended()) {
        int index = find_local_x(c, false, c.lex.ident_buffer);
        if (index >= 0)
            found(t, index);
        return index >= 0;
    }
    if (t.first_local >= t.capacity)
        return false;
    const char* name = c.lex.ident_buffer;
    for (unsigned h = hash_name(name); t.local_generation[h] == t.generation && t.local_hash[h] >= 0;
         h = (h + 1) & (SymbolTable::HASH_SIZE - 1)) {
        int index = t.local_hash[h];
        if (index >= t.first_local && same_name(t.entries[index], name)) {
            found(t, index);
            return true;
        }
    }
    return false;
}

bool find_global(Compiler& c)
{
    auto& t = c.sym;
    const char* name = c.lex.ident_buffer;
    for (unsigned h = hash_name(name); t.global_hash[h] >= 0; h = (h + 1) & (SymbolTable::HASH_SIZE - 1)) {
        int index = t.global_hash[h];
        if (same_name(t.entries[index], name)) {
            found(t, index);
            return true;
        }
    }
    return false;
}

bool find_symbol(Compiler& c) { return find_local(c) || find_global(c); }

bool find_label(Compiler& c)
{
    if (!c.extended())
        return find_local(c);
    int index = find_local_x(c, true, c.lex.ident_buffer);
    if (index >= 0)
        found(c.sym, index);
    return index >= 0;
}

int find_in_scope_x(Compiler& c, bool global)
{
    auto& t = c.sym;
    if (global) {
        const char* name = c.lex.ident_buffer;
        for (unsigned h = hash_name(name); t.global_hash[h] >= 0; h = next_slot(h))
            if (same_name(t.entries[t.global_hash[h]], name))
                return t.global_hash[h];
        return -1;
    }
    int index = find_local_x(c, false, c.lex.ident_buffer);
    return index >= 0 && t.entries[index].block == c.decl.block ? index : -1;
}

int lookup_x(Compiler& c, const char* name)
{
    int index = find_local_x(c, false, name);
    if (index >= 0)
        return index;
    auto& t = c.sym;
    for (unsigned h = hash_name(name); t.global_hash[h] >= 0; h = next_slot(h))
        if (same_name(t.entries[t.global_hash[h]], name))
            return t.global_hash[h];
    return -1;
}

int enter_symbol_x(Compiler& c, std::uint16_t type, std::uint16_t ctype, std::uint16_t value, std::uint16_t aux,
                   bool global)
{
    auto& t = c.sym;
    int index;
    if (global) {
        index = t.global_count++;
    } else {
        if (t.first_local >= t.capacity)
            start_locals(t);
        index = --t.first_local;
    }
    place_symbol(c, index, type, ctype, value, aux, !global);
    return index;
}

void close_block_x(Compiler& c, int first_local_before)
{
    auto& t = c.sym;
    for (int i = t.first_local; i < first_local_before && i < t.capacity; ++i)
        if (type_class(t.entries[i].type) != CLASS_LABEL)
            t.entries[i].hidden = true;
}

void define_symbol(Compiler& c, std::uint16_t type, std::uint16_t aux)
{
    auto& t = c.sym;
    auto& d = c.decl;
    std::uint16_t value = 0;
    int index;
    bool local = d.fn_state != FN_OUTSIDE;
    if (local && (type & TYPE_EXTERN) && type_class(type) == CLASS_VARIABLE && !(type & TYPE_ARGUMENT)) {
        // A local extern names the global: the entry goes there, so the end of the file
        // writes its EXTRN line when it is used.
        if (find_local(c)) {
            redeclare(c, type, aux, "Duplicate Local", true);
            return;
        }
        int before = -1;
        for (unsigned h = hash_name(c.lex.ident_buffer); t.global_hash[h] >= 0; h = (h + 1) & (SymbolTable::HASH_SIZE - 1))
            if (same_name(t.entries[t.global_hash[h]], c.lex.ident_buffer))
                before = t.global_hash[h];
        if (before >= 0) {
            Symbol& s = t.entries[before];
            t.current = before;
            constexpr std::uint16_t ignored = TYPE_EXTERN | TYPE_INITIALISED | TYPE_REFERENCED;
            if ((s.type & ~ignored) != (type & ~ignored))
                report_error_name(c, "Inconsistent re-declaration");
            return;
        }
        local = false;
    }
    if (local) {
        // With -x a label is looked for in its own name space by the caller.
        bool label_x = c.extended() && type_class(type) == CLASS_LABEL;
        if (!label_x && find_local(c)) {
            redeclare(c, type, aux, "Duplicate Local", true);
            return;
        }
        if (t.first_local >= t.capacity)
            start_locals(t);
        index = --t.first_local;
        bool placed = false;
        if (type & TYPE_ARGUMENT) {
            for (int i = 0; i < d.param_count && i < PARAM_COUNT; ++i) {
                if (std::strncmp(d.param_names[i], c.lex.ident_buffer, NAME_ROOM - 1) == 0) {
                    value = static_cast<std::uint16_t>(i);
                    placed = true;
                    break;
                }
            }
            if (!placed)
                report_error_name(c, "Not an argument");
        }
        if (!placed)
            value = (type & TYPE_STATIC) ? d.function_number : d.frame_size;
    } else {
        if (find_global(c)) {
            redeclare(c, type, aux, "Duplicate global", false);
            return;
        }
        index = t.global_count++;
    }
    if (type_class(type) == CLASS_MEMBER)
        value = d.member_offset;
    place_symbol(c, index, type, 0, value, aux, local);
    if (!local && (type & TYPE_ARRAY) && aux < DIM_TABLE_SIZE && aux + t.dims[aux] + 1 > t.global_dim_end)
        t.global_dim_end = aux + t.dims[aux] + 1;
}

void mark_member_name(Compiler& c)
{
    c.lex.ident_buffer[0] = static_cast<char>(static_cast<unsigned char>(c.lex.ident_buffer[0]) | MEMBER_MARK);
}

void check_class(Compiler& c, std::uint16_t cls)
{
    if (type_class(c.sym.entries[c.sym.current].type) != cls)
        report_error_name(c, "Improper type of symbol");
}

void member_lookup(Compiler& c, std::uint16_t cls)
{
    expect_identifier(c);
    mark_member_name(c);
    if (find_symbol(c))
        check_class(c, cls);
    else
        report_error_name(c, "Unknown structure/member");
}

std::uint16_t symbol_size(Compiler& c, int index)
{
    const Symbol& s = c.sym.entries[index];
    if (s.ctype) {
        std::uint32_t size = size_of(c, s.ctype);
        return static_cast<std::uint16_t>(size > 0xFFFF ? 0xFFFF : size);
    }
    std::uint16_t size = is_byte_type(s.type) ? 1 : 2;
    if (s.type & TYPE_ARRAY) {
        int list = s.aux;
        if (list >= DIM_TABLE_SIZE)
            return size;
        int count = c.sym.dims[list];
        for (int k = 1; k <= count && list + k < DIM_TABLE_SIZE; ++k)
            size = static_cast<std::uint16_t>(unsigned{size} * c.sym.dims[list + k]);
    }
    return size;
}

}  // namespace veltacc
