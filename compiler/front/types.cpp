// The type table of the extended language: interned types, structures with their members,
// sizes from the target's metrics, and the type words that code selection reads.
#include "types.h"

#include <cstring>

#include "compiler.h"

namespace veltacc {
namespace {

TypeX& entry(Compiler& c, std::uint16_t type) { return c.types.types[type]; }

unsigned shape_hash(int kind, std::uint16_t base, std::uint16_t count, std::uint8_t flags)
{
    unsigned h = static_cast<unsigned>(kind) * 31u + base;
    h = h * 131u + count;
    h = h * 7u + flags;
    return h & (TypeTable::BUCKETS - 1);
}

// A new entry, not yet in any hash chain.
std::uint16_t make_type(Compiler& c, int kind)
{
    auto& t = c.types;
    if (t.type_count >= CT_BASIC_COUNT + TYPE_COUNT_X)
        report_fatal(c, "Type table full");
    auto index = static_cast<std::uint16_t>(t.type_count++);
    TypeX& x = t.types[index];
    x = {};
    x.kind = static_cast<std::uint8_t>(kind);
    x.last = NO_MEMBER;
    x.first = NO_MEMBER;
    x.next = -1;
    return index;
}

void chain(Compiler& c, std::uint16_t type, unsigned hash)
{
    c.types.types[type].next = c.types.buckets[hash];
    c.types.buckets[hash] = static_cast<std::int16_t>(type);
}

// A pointer, array or function type of this shape made before, or 0.
std::uint16_t find_shape(Compiler& c, unsigned hash, int kind, std::uint16_t base, std::uint16_t count,
                         std::uint8_t flags, const std::uint16_t* params)
{
    for (int i = c.types.buckets[hash]; i >= 0; i = c.types.types[i].next) {
        const TypeX& x = c.types.types[i];
        if (x.kind != kind || x.base != base || x.count != count || x.flags != flags)
            continue;
        if (kind == T_FUNCTION && count != 0 &&
            std::memcmp(c.types.params + x.first, params, count * sizeof(std::uint16_t)) != 0)
            continue;
        return static_cast<std::uint16_t>(i);
    }
    return 0;
}

}  // namespace

void start_types_x(Compiler& c)
{
    auto& t = c.types;
    for (auto& bucket : t.buckets)
        bucket = -1;
    t.type_count = 0;
    static constexpr std::uint8_t kinds[CT_BASIC_COUNT] = {T_NONE, T_VOID, T_CHAR, T_SCHAR, T_UCHAR,
                                                           T_INT,  T_UINT, T_LONG, T_ULONG};
    for (std::uint8_t kind : kinds)
        make_type(c, kind);
}

const TypeX& type_entry(const Compiler& c, std::uint16_t type) { return c.types.types[type]; }
int type_kind(const Compiler& c, std::uint16_t type) { return type ? c.types.types[type].kind : int{T_NONE}; }
std::uint16_t type_base(const Compiler& c, std::uint16_t type) { return type ? c.types.types[type].base : 0; }
std::uint16_t array_count(const Compiler& c, std::uint16_t type) { return c.types.types[type].count; }

bool is_struct_type(const Compiler& c, std::uint16_t type)
{
    int kind = type_kind(c, type);
    return kind == T_STRUCT || kind == T_UNION;
}
bool is_pointer_type(const Compiler& c, std::uint16_t type) { return type_kind(c, type) == T_POINTER; }
bool is_array_type(const Compiler& c, std::uint16_t type) { return type_kind(c, type) == T_ARRAY; }
bool is_function_type(const Compiler& c, std::uint16_t type) { return type_kind(c, type) == T_FUNCTION; }

bool is_integer_type(const Compiler& c, std::uint16_t type)
{
    int kind = type_kind(c, type);
    return kind >= T_CHAR && kind <= T_ULONG;
}

bool is_scalar_type(const Compiler& c, std::uint16_t type)
{
    return is_integer_type(c, type) || is_pointer_type(c, type);
}

bool is_char_type(const Compiler& c, std::uint16_t type)
{
    int kind = type_kind(c, type);
    return kind == T_CHAR || kind == T_SCHAR || kind == T_UCHAR;
}

bool is_complete(const Compiler& c, std::uint16_t type)
{
    const TypeX& x = c.types.types[type];
    switch (x.kind) {
    case T_VOID:
    case T_FUNCTION:
    case T_NONE:
        return false;
    case T_ARRAY:
        return x.count != 0 && is_complete(c, x.base);
    case T_STRUCT:
    case T_UNION:
        return x.flags != 0;
    default:
        return true;
    }
}

std::uint32_t size_of(const Compiler& c, std::uint16_t type)
{
    const TypeX& x = c.types.types[type];
    switch (x.kind) {
    case T_CHAR:
    case T_SCHAR:
    case T_UCHAR:
        return type_metrics.char_size;
    case T_INT:
    case T_UINT:
        return type_metrics.int_size;
    case T_LONG:
    case T_ULONG:
        return type_metrics.long_size;
    case T_POINTER:
        return type_metrics.pointer_size;
    case T_ARRAY:
        return std::uint32_t{x.count} * size_of(c, x.base);
    case T_STRUCT:
    case T_UNION:
        return x.flags ? x.size : 0;
    default:
        return 0;
    }
}

std::uint16_t pointer_to(Compiler& c, std::uint16_t type)
{
    unsigned hash = shape_hash(T_POINTER, type, 0, 0);
    if (std::uint16_t found = find_shape(c, hash, T_POINTER, type, 0, 0, nullptr))
        return found;
    std::uint16_t made = make_type(c, T_POINTER);
    entry(c, made).base = type;
    chain(c, made, hash);
    return made;
}

std::uint16_t array_of(Compiler& c, std::uint16_t element, std::uint16_t count)
{
    unsigned hash = shape_hash(T_ARRAY, element, count, 0);
    if (std::uint16_t found = find_shape(c, hash, T_ARRAY, element, count, 0, nullptr))
        return found;
    std::uint16_t made = make_type(c, T_ARRAY);
    entry(c, made).base = element;
    entry(c, made).count = count;
    chain(c, made, hash);
    return made;
}

std::uint16_t function_of(Compiler& c, std::uint16_t result, const std::uint16_t* params, int count,
                          std::uint8_t flags)
{
    auto n = static_cast<std::uint16_t>(count);
    unsigned hash = shape_hash(T_FUNCTION, result, n, flags);
    for (int k = 0; k < count; ++k)
        hash = (hash * 17u + params[k]) & (TypeTable::BUCKETS - 1);
    if (std::uint16_t found = find_shape(c, hash, T_FUNCTION, result, n, flags, params))
        return found;
    auto& t = c.types;
    if (t.param_count + count > PARAM_TYPES_X)
        report_fatal(c, "Type table full");
    std::uint16_t made = make_type(c, T_FUNCTION);
    TypeX& x = entry(c, made);
    x.base = result;
    x.count = n;
    x.flags = flags;
    x.first = static_cast<std::uint16_t>(t.param_count);
    for (int k = 0; k < count; ++k)
        t.params[t.param_count++] = params[k];
    chain(c, made, hash);
    return made;
}

std::uint16_t new_struct(Compiler& c, bool is_union)
{
    std::uint16_t made = make_type(c, is_union ? T_UNION : T_STRUCT);
    entry(c, made).number = 0;
    return made;
}

bool add_member(Compiler& c, std::uint16_t structure, const char* name, std::uint16_t type)
{
    if (name[0] && find_member(c, structure, name))
        return false;
    auto& t = c.types;
    if (t.member_count >= MEMBER_COUNT_X)
        report_fatal(c, "Type table full");
    TypeX& s = entry(c, structure);
    std::uint32_t size = size_of(c, type);
    auto index = static_cast<std::uint16_t>(t.member_count++);
    MemberX& m = t.members[index];
    std::memset(m.name, 0, sizeof m.name);
    std::strncpy(m.name, name, NAME_ROOM - 1);
    m.type = type;
    m.next = NO_MEMBER;
    std::uint32_t end;
    if (s.kind == T_UNION) {
        m.offset = 0;
        end = size;
    } else {
        m.offset = s.size;
        end = std::uint32_t{s.size} + size;
    }
    if (end > 0xFFFF) {
        report_error_text(c, "Structure over 65535 bytes", name);
        end = 0xFFFF;
    }
    if (end > s.size)
        s.size = static_cast<std::uint16_t>(end);
    if (s.last == NO_MEMBER)
        s.first = index;
    else
        t.members[s.last].next = index;
    s.last = index;
    return true;
}

void complete_struct(Compiler& c, std::uint16_t structure) { entry(c, structure).flags = 1; }

const MemberX* find_member(Compiler& c, std::uint16_t structure, const char* name)
{
    if (!is_struct_type(c, structure))
        return nullptr;
    for (std::uint16_t i = c.types.types[structure].first; i != NO_MEMBER; i = c.types.members[i].next)
        if (std::strncmp(c.types.members[i].name, name, NAME_ROOM - 1) == 0)
            return &c.types.members[i];
    return nullptr;
}

std::uint16_t type_word(const Compiler& c, std::uint16_t type)
{
    const TypeX& x = c.types.types[type];
    switch (x.kind) {
    case T_VOID:
        return TYPE_VOID;
    case T_CHAR:
    case T_SCHAR:
        return TYPE_CHAR;
    case T_UCHAR:
        return TYPE_CHAR | TYPE_UNSIGNED;
    case T_UINT:
    case T_ULONG:
        return TYPE_UNSIGNED;
    case T_POINTER: {
        std::uint16_t target = c.types.types[x.base].kind;
        // A pointer to an array or a function points to a word-sized thing as far as the type
        // word can tell; the depth stops at 7.
        std::uint16_t inner = target == T_ARRAY || target == T_FUNCTION ? 0 : type_word(c, x.base);
        if (target == T_STRUCT || target == T_UNION)
            inner = TYPE_CHAR;
        inner &= static_cast<std::uint16_t>(~(TYPE_ARRAY | TYPE_CLASS_MASK));
        int depth = pointer_depth(inner) < 7 ? pointer_depth(inner) + 1 : 7;
        return static_cast<std::uint16_t>((inner & ~TYPE_PTR_MASK) | depth);
    }
    case T_ARRAY:
        return static_cast<std::uint16_t>(type_word(c, x.base) | TYPE_ARRAY);
    case T_STRUCT:
    case T_UNION:
        return TYPE_CHAR | TYPE_ARRAY;
    case T_FUNCTION:
        return type_word(c, x.base);
    default:
        return 0;
    }
}

std::uint16_t ctype_of_word(Compiler& c, std::uint16_t word)
{
    std::uint16_t type;
    if (word & TYPE_VOID)
        type = CT_VOID;
    else if (word & TYPE_CHAR)
        type = (word & TYPE_UNSIGNED) ? CT_UCHAR : CT_CHAR;
    else
        type = (word & TYPE_UNSIGNED) ? CT_UINT : CT_INT;
    for (int depth = pointer_depth(word); depth > 0; --depth)
        type = pointer_to(c, type);
    return type;
}

std::uint16_t operand_ctype(Compiler& c, const Operand& operand)
{
    return operand.ctype ? operand.ctype : ctype_of_word(c, operand.type);
}

std::uint16_t decayed(Compiler& c, std::uint16_t type)
{
    if (is_array_type(c, type))
        return pointer_to(c, type_base(c, type));
    if (is_function_type(c, type))
        return pointer_to(c, type);
    return type;
}

std::uint16_t innermost_element(const Compiler& c, std::uint16_t type)
{
    while (is_array_type(c, type))
        type = type_base(c, type);
    return type;
}

bool compatible(const Compiler& c, std::uint16_t a, std::uint16_t b)
{
    if (a == b)
        return true;
    const TypeX& x = c.types.types[a];
    const TypeX& y = c.types.types[b];
    if (x.kind != y.kind)
        return false;
    switch (x.kind) {
    case T_POINTER:
        return compatible(c, x.base, y.base);
    case T_ARRAY:
        return (x.count == 0 || y.count == 0 || x.count == y.count) && compatible(c, x.base, y.base);
    case T_FUNCTION:
        if (!compatible(c, x.base, y.base))
            return false;
        if (!(x.flags & TF_PROTOTYPE) || !(y.flags & TF_PROTOTYPE))
            return true;
        if (x.count != y.count || (x.flags & TF_VARIADIC) != (y.flags & TF_VARIADIC))
            return false;
        for (int k = 0; k < x.count; ++k)
            if (!compatible(c, c.types.params[x.first + k], c.types.params[y.first + k]))
                return false;
        return true;
    default:
        return false;
    }
}

std::uint16_t composite(Compiler& c, std::uint16_t a, std::uint16_t b)
{
    if (a == b)
        return a;
    const TypeX x = c.types.types[a];
    const TypeX y = c.types.types[b];
    if (x.kind == T_ARRAY && y.kind == T_ARRAY) {
        std::uint16_t element = composite(c, x.base, y.base);
        return array_of(c, element, x.count ? x.count : y.count);
    }
    if (x.kind == T_FUNCTION && !(x.flags & TF_PROTOTYPE))
        return b;
    return a;
}

int type_dimensions(const Compiler& c, std::uint16_t type, std::uint16_t* out, int room)
{
    int n = 0;
    while (is_array_type(c, type)) {
        if (n < room)
            out[n] = array_count(c, type);
        ++n;
        type = type_base(c, type);
    }
    if (is_struct_type(c, type)) {
        if (n < room)
            out[n] = static_cast<std::uint16_t>(size_of(c, type));
        ++n;
    }
    return n < room ? n : room;
}

}  // namespace veltacc
