// Symbol table and dimension table: definition, redeclaration and lookup rules; type specifiers.
#pragma once

#include <cstdint>

#include "veltacc.h"

namespace veltacc {

struct Compiler;

struct SymbolTable {
    Symbol entries[SYMBOL_ROOM];
    // SYMBOL_COUNT entries, SYMBOL_COUNT_X with -x: locals start at the top and grow down.
    int capacity = SYMBOL_COUNT;
    int global_count = 0;          // globals occupy 0 upward
    int first_local = SYMBOL_COUNT;  // locals occupy capacity - 1 downward
    std::uint16_t dims[DIM_TABLE_SIZE] = {};
    int dim_next = 0;
    int global_dim_end = 0;        // dimension lists of globals end here; a function keeps them
    int current = 0;               // the symbol found or defined last

    // Hash indexes over the names. Names are unique within each region, so a hash hit is the
    // same entry that the linear search (oldest first) would find.
    static constexpr int HASH_SIZE = 4096;
    std::int16_t global_hash[HASH_SIZE];
    std::int16_t local_hash[HASH_SIZE];
    std::uint16_t local_generation[HASH_SIZE] = {};
    std::uint16_t generation = 1;  // local_hash slots of other generations are empty

    SymbolTable()
    {
        for (auto& slot : global_hash)
            slot = -1;
        for (auto& slot : local_hash)
            slot = -1;
    }
};

std::uint16_t parse_type_specifiers(Compiler& c, int token, std::uint16_t type);
void define_symbol(Compiler& c, std::uint16_t type, std::uint16_t aux);
bool find_local(Compiler& c);
bool find_global(Compiler& c);
bool find_symbol(Compiler& c);
void mark_member_name(Compiler& c);
void check_class(Compiler& c, std::uint16_t cls);
void member_lookup(Compiler& c, std::uint16_t cls);
std::uint16_t symbol_size(Compiler& c, int index);

// Labels: in the language the locals' name space, with -x their own.
bool find_label(Compiler& c);

// The extended language's scopes. Locals belong to a block (Symbol::block, DeclState::block);
// a lookup finds the newest local still in scope, so an inner declaration hides an outer one.
// The entry of the name in ident_buffer declared in the current scope (globals, or the current
// block), or -1.
int find_in_scope_x(Compiler& c, bool global);
// The symbol a name stands for where it is used now (a tag's name marked), or -1; nothing is
// marked as referenced.
int lookup_x(Compiler& c, const char* name);
// A new entry for the name in ident_buffer; its value and aux words as given. The current symbol
// is the new entry.
int enter_symbol_x(Compiler& c, std::uint16_t type, std::uint16_t ctype, std::uint16_t value, std::uint16_t aux,
                   bool global);
// The block ends: the locals entered since first_local_before leave scope (labels stay).
void close_block_x(Compiler& c, int first_local_before);

}  // namespace veltacc
