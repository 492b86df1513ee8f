// Symbol table and dimension table: definition, redeclaration and lookup rules; type specifiers.
#pragma once

#include <cstdint>

#include "veltacc.h"

namespace veltacc {

struct Compiler;

struct SymbolTable {
    Symbol entries[SYMBOL_COUNT];
    int global_count = 0;          // globals occupy 0 upward
    int first_local = SYMBOL_COUNT;  // locals occupy 999 downward
    std::uint16_t dims[DIM_TABLE_SIZE] = {};
    int dim_next = 0;
    int current = 0;               // the symbol found or defined last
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

}  // namespace veltacc
