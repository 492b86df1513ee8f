// The type table of the extended language (-x).
//
// The type word (veltacc.h) holds what code selection needs: a byte or a word, signed or
// unsigned, how deep a pointer is. Standard C needs more than its 16 bits can say: which
// structure an object is and how big, what a pointer points to, what a typedef name stands for,
// a function's result and parameters, long. With -x every symbol and every operand carries a
// type of this table beside its type word (Symbol::ctype, Operand::ctype), and the type word of
// a declared object is derived from it (type_word), so code selection goes on reading type
// words. Without -x no type is ever made and every ctype is 0.
//
// How it is built, for whoever extends it:
// - A type is an index into TypeTable::types; 0 is "none", an operand of the language's own
//   paths, whose type ctype_of_word reads off its type word. The basic types have fixed indexes
//   (CT_VOID to CT_ULONG); short is int, and plain char is signed.
// - Types are interned as bcc and lcc do: pointer_to(t), array_of(t, n) and function_of(r,
//   ...) return the one entry of that shape, so two types are the same type exactly when their
//   indexes are equal. compatible() adds C's two loose cases (an array of unknown size, a
//   function without prototype) and composite() merges them.
// - A structure or union is the exception: each definition, and each first mention of a tag,
//   makes a new entry, which is its identity; the tag symbol (CLASS_TAG, its name marked as in
//   the language) refers to it. Its members are a list in the member table, in declaration order,
//   each with its name, type and byte offset (no padding: the 8086 needs none), reached only
//   through the structure's own type, so each structure has its own member names.
// - Sizes come from one table of target metrics (type_metrics: char 1, int 2, long 4, a pointer
//   2); size_of() reads it for the basic types and works out the others. An incomplete type (a
//   structure before its body, an array of unknown size) has size 0 and is not complete.
// - Qualifiers (const, volatile) are accepted by the parser and not kept: nothing here depends
//   on them (cproc keeps them beside the type, which is where they would go).
// - A function type keeps its result, its parameter types (a run in the parameter table) and
//   whether it has a prototype and ends in "...". A function with "..." is called with its
//   argument count in AX, as the library's variadic functions expect (TYPE_REGISTER on its
//   symbol).
// - long and unsigned long exist as types with their size; the operations on them, function
//   pointers called through, structures as values and C's conversions are still to come: the
//   expression code reads type words, and a long needs more than a type word says.
//
// Where the rest of standard C meets this table: every operand's type is operand_ctype() (set
// by identifier_operand, indirection, member_x, subscripts_x, decay, casts and calls, kept by
// binary_operator for pointer results); the size of what a pointer points to is
// size_of(type_base(...)), which subscripts_x already scales by and + and - do not yet; a call's
// designator type is a function or a pointer to one (call_result_x); a structure's bytes are
// copied with gen_block_copy, which local initialisers use; DataImage writes static data item by
// item and is where a long constant's two words would go.
#pragma once

#include <cstdint>

#include "veltacc.h"

namespace veltacc {

struct Compiler;

enum : std::uint8_t {
    T_NONE, T_VOID, T_CHAR, T_SCHAR, T_UCHAR, T_INT, T_UINT, T_LONG, T_ULONG,
    T_POINTER, T_ARRAY, T_FUNCTION, T_STRUCT, T_UNION,
};

// The basic types, at fixed indexes.
enum : std::uint16_t {
    CT_NONE, CT_VOID, CT_CHAR, CT_SCHAR, CT_UCHAR, CT_INT, CT_UINT, CT_LONG, CT_ULONG,
    CT_BASIC_COUNT,
};

// Function type flags.
enum : std::uint8_t { TF_PROTOTYPE = 1, TF_VARIADIC = 2 };

struct TypeX {
    std::uint8_t kind;
    std::uint8_t flags;       // functions: TF_*; structures: complete
    std::uint16_t base;       // pointer: the type pointed to; array: element; function: result
    std::uint16_t count;      // array: elements (0 unknown); function: parameters
    std::uint16_t size;       // structures and unions, once complete
    std::uint16_t first;      // function: first parameter type; structure: first member
    std::uint16_t last;       // structure: last member (0xFFFF: none)
    std::uint16_t number;     // structure: its number in the debug information
    std::int16_t next;        // the next type of its hash chain
};

struct MemberX {
    char name[NAME_ROOM];
    std::uint16_t type;
    std::uint16_t offset;
    std::uint16_t next;       // the next member of its structure (0xFFFF: the last)
};

inline constexpr int TYPE_COUNT_X = 4096;    // types, besides the basic ones
inline constexpr int MEMBER_COUNT_X = 4096;  // structure and union members, all together
inline constexpr int PARAM_TYPES_X = 4096;   // parameter types of all prototypes together
inline constexpr std::uint16_t NO_MEMBER = 0xFFFF;

// Sizes of the target (the 8086's small C types) in bytes.
struct TypeMetrics {
    std::uint16_t char_size = 1, int_size = 2, long_size = 4, pointer_size = 2;
};
inline constexpr TypeMetrics type_metrics{};

// Left uninitialised until -x starts: the tables cost no memory in runs without it.
struct TypeTable {
    static constexpr int BUCKETS = 1024;
    TypeX types[CT_BASIC_COUNT + TYPE_COUNT_X];
    MemberX members[MEMBER_COUNT_X];
    std::uint16_t params[PARAM_TYPES_X];
    std::int16_t buckets[BUCKETS];
    int type_count = 0;
    int member_count = 0;
    int param_count = 0;
};

// With -x, before the first line: the basic types.
void start_types_x(Compiler& c);

std::uint16_t pointer_to(Compiler& c, std::uint16_t type);
std::uint16_t array_of(Compiler& c, std::uint16_t element, std::uint16_t count);
std::uint16_t function_of(Compiler& c, std::uint16_t result, const std::uint16_t* params, int count,
                          std::uint8_t flags);
// A new structure or union type, incomplete until complete_struct.
std::uint16_t new_struct(Compiler& c, bool is_union);
// Appends a member; false when the structure has one of that name already.
bool add_member(Compiler& c, std::uint16_t structure, const char* name, std::uint16_t type);
void complete_struct(Compiler& c, std::uint16_t structure);
// The member of that name, or nullptr.
const MemberX* find_member(Compiler& c, std::uint16_t structure, const char* name);

const TypeX& type_entry(const Compiler& c, std::uint16_t type);
int type_kind(const Compiler& c, std::uint16_t type);
std::uint16_t type_base(const Compiler& c, std::uint16_t type);
std::uint16_t array_count(const Compiler& c, std::uint16_t type);
bool is_struct_type(const Compiler& c, std::uint16_t type);
bool is_pointer_type(const Compiler& c, std::uint16_t type);
bool is_array_type(const Compiler& c, std::uint16_t type);
bool is_function_type(const Compiler& c, std::uint16_t type);
bool is_integer_type(const Compiler& c, std::uint16_t type);
bool is_scalar_type(const Compiler& c, std::uint16_t type);
bool is_char_type(const Compiler& c, std::uint16_t type);
// Complete: its size is known (a structure with its body, an array with its element count).
bool is_complete(const Compiler& c, std::uint16_t type);
// Size in bytes, in whole numbers (a 16-bit size would wrap); 0 for void, functions and
// incomplete types.
std::uint32_t size_of(const Compiler& c, std::uint16_t type);

// The type word of an object of the type: char, unsigned and void bits, the pointer depth (at
// most 7: deeper pointers, pointers to arrays and to functions are words) and TYPE_ARRAY for
// arrays and structures (a structure object is a byte array, as in the language).
std::uint16_t type_word(const Compiler& c, std::uint16_t type);
// The type of a value whose type word is `word` (no structure identity in it).
std::uint16_t ctype_of_word(Compiler& c, std::uint16_t word);
// The operand's type: its ctype, or the one its type word says.
std::uint16_t operand_ctype(Compiler& c, const Operand& operand);
// The type an array becomes as a value: a pointer to its first element.
std::uint16_t decayed(Compiler& c, std::uint16_t type);
// What is left of a declarator's type after the arrays: the element, and so on.
std::uint16_t innermost_element(const Compiler& c, std::uint16_t type);

bool compatible(const Compiler& c, std::uint16_t a, std::uint16_t b);
// Of two compatible types, the one that says more (an array's element count).
std::uint16_t composite(Compiler& c, std::uint16_t a, std::uint16_t b);

// The element counts of the arrays of a type, outermost first, and, when what is left is a
// structure, its size: the dimension list the language would keep for such an object.
int type_dimensions(const Compiler& c, std::uint16_t type, std::uint16_t* out, int room);

}  // namespace veltacc
