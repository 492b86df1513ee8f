// The words every stage knows before the mnemonics, and their keyword ids as constants, so that
// a stage tests a token's id instead of comparing its text.
#pragma once

#include <array>
#include <string_view>

namespace velta::as {

// Registers come first, so that their ids are their register codes.
inline constexpr std::array<std::string_view, 20> register_words = {
    "AL", "CL", "DL", "BL", "AH", "CH", "DH", "BH",
    "AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI",
    "ES", "CS", "SS", "DS",
};

inline constexpr std::array<std::string_view, 45> reserved_words = {
    "SEGMENT", "ENDS", "GROUP", "ASSUME", "PUBLIC", "EXTRN", "EXTERN", "EQU", "DB", "DW", "DD",
    "DS", "END", "ORG", "EVEN", "LABEL", "PROC", "ENDP", "NOTHING", "OFFSET", "SEG", "PTR",
    "BYTE", "WORD", "DWORD", "NEAR", "FAR", "SHORT", "DUP", "MOD", "SHL", "SHR", "AND", "OR",
    "XOR", "NOT", "HIGH", "LOW", "TYPE", "EQ", "NE", "LT", "LE", "GT", "GE",
};

// The id the keyword table gives `upper`: it numbers the words in this order and a word listed
// twice keeps its first id (DS is a register first).
constexpr int fixed_word_id(std::string_view upper)
{
    int id = 0;
    for (std::string_view w : register_words) {
        if (w == upper)
            return id;
        ++id;
    }
    for (std::size_t i = 0; i < reserved_words.size(); ++i) {
        bool again = false;
        for (std::string_view r : register_words)
            again = again || r == reserved_words[i];
        for (std::size_t j = 0; j < i; ++j)
            again = again || reserved_words[j] == reserved_words[i];
        if (again)
            continue;
        if (reserved_words[i] == upper)
            return id;
        ++id;
    }
    return -1;
}

namespace kw {
#define VELTA_KEYWORD(name) inline constexpr int name = fixed_word_id(#name); static_assert(name >= 0);
VELTA_KEYWORD(SEGMENT) VELTA_KEYWORD(ENDS) VELTA_KEYWORD(GROUP) VELTA_KEYWORD(ASSUME)
VELTA_KEYWORD(PUBLIC) VELTA_KEYWORD(EXTRN) VELTA_KEYWORD(EXTERN) VELTA_KEYWORD(EQU)
VELTA_KEYWORD(DB) VELTA_KEYWORD(DW) VELTA_KEYWORD(DD) VELTA_KEYWORD(DS) VELTA_KEYWORD(END)
VELTA_KEYWORD(ORG) VELTA_KEYWORD(EVEN) VELTA_KEYWORD(LABEL) VELTA_KEYWORD(PROC) VELTA_KEYWORD(ENDP)
VELTA_KEYWORD(NOTHING) VELTA_KEYWORD(OFFSET) VELTA_KEYWORD(SEG) VELTA_KEYWORD(PTR)
VELTA_KEYWORD(BYTE) VELTA_KEYWORD(WORD) VELTA_KEYWORD(DWORD) VELTA_KEYWORD(NEAR) VELTA_KEYWORD(FAR)
VELTA_KEYWORD(SHORT) VELTA_KEYWORD(DUP) VELTA_KEYWORD(MOD) VELTA_KEYWORD(SHL) VELTA_KEYWORD(SHR)
VELTA_KEYWORD(AND) VELTA_KEYWORD(OR) VELTA_KEYWORD(XOR) VELTA_KEYWORD(NOT) VELTA_KEYWORD(HIGH)
VELTA_KEYWORD(LOW) VELTA_KEYWORD(TYPE) VELTA_KEYWORD(EQ) VELTA_KEYWORD(NE) VELTA_KEYWORD(LT)
VELTA_KEYWORD(LE) VELTA_KEYWORD(GT) VELTA_KEYWORD(GE)
#undef VELTA_KEYWORD
// The comparison operators have consecutive ids, in this order.
static_assert(NE == EQ + 1 && LT == EQ + 2 && LE == EQ + 3 && GT == EQ + 4 && GE == EQ + 5);
}  // namespace kw

}  // namespace velta::as
