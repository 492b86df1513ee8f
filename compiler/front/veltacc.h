// Vocabulary shared by every stage of veltacc: token codes and their table, the type word,
// operand kinds, code-generator operation codes and the symbol-table entry.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace veltacc {

// Token codes 0-67 index token_table; 0-42 also carry a binary precedence.
enum : int {
    TOK_SEMI, TOK_COMMA, TOK_COLON, TOK_LBRACE, TOK_RBRACE, TOK_LPAREN, TOK_RPAREN,
    TOK_LBRACKET, TOK_RBRACKET, TOK_INC, TOK_DEC, TOK_DOT, TOK_ARROW,
    TOK_ADD_ASSIGN, TOK_SUB_ASSIGN, TOK_MUL_ASSIGN, TOK_DIV_ASSIGN, TOK_MOD_ASSIGN,
    TOK_AND_ASSIGN, TOK_OR_ASSIGN, TOK_XOR_ASSIGN, TOK_SHL_ASSIGN, TOK_SHR_ASSIGN,
    TOK_LOG_AND, TOK_LOG_OR, TOK_PLUS, TOK_MINUS, TOK_STAR, TOK_SLASH, TOK_PERCENT,
    TOK_AMP, TOK_BAR, TOK_CARET, TOK_SHL, TOK_SHR, TOK_LE, TOK_GE, TOK_LT, TOK_GT,
    TOK_EQ, TOK_NE, TOK_ASSIGN, TOK_QUESTION, TOK_NOT, TOK_TILDE,
    TOK_INT, TOK_UNSIGNED, TOK_CHAR, TOK_STATIC, TOK_EXTERN, TOK_REGISTER,
    TOK_IF, TOK_ELSE, TOK_WHILE, TOK_DO, TOK_FOR, TOK_SWITCH, TOK_CASE, TOK_DEFAULT,
    TOK_RETURN, TOK_BREAK, TOK_CONTINUE, TOK_GOTO, TOK_SIZEOF, TOK_ASM,
    TOK_STRUCT, TOK_UNION, TOK_VOID,
    TOKEN_TABLE_SIZE,
    // Keywords of the extended language only (-x): identifiers in the language.
    TOK_TYPEDEF = TOKEN_TABLE_SIZE, TOK_ENUM, TOK_SHORT, TOK_SIGNED, TOK_CONST, TOK_VOLATILE,
    TOK_AUTO, TOK_LONG, TOK_FLOAT, TOK_DOUBLE,
    TOKEN_TABLE_SIZE_X,
    TOK_NUMBER = 100,
    TOK_STRING = 101,
    TOK_IDENT = 103,
    TOK_UNKNOWN = -1,
};

struct TokenEntry {
    std::string_view text;
    std::uint8_t precedence;   // binary precedence; meaningful for codes 0-42 only
};

// Searched from code 0 upward: every multi-character operator stands before its prefixes,
// so the first complete match is the longest one.
inline constexpr std::array<TokenEntry, TOKEN_TABLE_SIZE> token_table{{
    {";", 0}, {",", 0}, {":", 0}, {"{", 0}, {"}", 0}, {"(", 0}, {")", 0}, {"[", 0}, {"]", 0},
    {"++", 15}, {"--", 15}, {".", 15}, {"->", 15},
    {"+=", 2}, {"-=", 2}, {"*=", 2}, {"/=", 2}, {"%=", 2},
    {"&=", 2}, {"|=", 2}, {"^=", 2}, {"<<=", 2}, {">>=", 2},
    {"&&", 5}, {"||", 4}, {"+", 12}, {"-", 12}, {"*", 13}, {"/", 13}, {"%", 13},
    {"&", 8}, {"|", 6}, {"^", 7}, {"<<", 11}, {">>", 11},
    {"<=", 10}, {">=", 10}, {"<", 10}, {">", 10}, {"==", 9}, {"!=", 9},
    {"=", 2}, {"?", 3}, {"!", 0}, {"~", 0},
    {"int", 0}, {"unsigned", 0}, {"char", 0}, {"static", 0}, {"extern", 0}, {"register", 0},
    {"if", 0}, {"else", 0}, {"while", 0}, {"do", 0}, {"for", 0}, {"switch", 0},
    {"case", 0}, {"default", 0}, {"return", 0}, {"break", 0}, {"continue", 0},
    {"goto", 0}, {"sizeof", 0}, {"asm", 0}, {"struct", 0}, {"union", 0}, {"void", 0},
}};

// Texts of the extended language's own keywords, from TOK_TYPEDEF on.
inline constexpr std::array<std::string_view, TOKEN_TABLE_SIZE_X - TOKEN_TABLE_SIZE> keyword_table_x{{
    "typedef", "enum", "short", "signed", "const", "volatile", "auto", "long", "float", "double",
}};

// Precedence of a binary operator code 0-42 (0 for punctuation).
constexpr int precedence(int code) { return code >= 0 && code <= TOK_QUESTION ? token_table[code].precedence : 0; }

// Type word: one 16-bit word per symbol and per expression value.
enum : std::uint16_t {
    TYPE_PTR_MASK = 0x0007,
    TYPE_ARRAY = 0x0008,
    TYPE_CLASS_MASK = 0x0070,
    CLASS_VARIABLE = 0x0000,
    CLASS_MEMBER = 0x0010,
    CLASS_TAG = 0x0020,
    CLASS_FUNCTION = 0x0030,
    CLASS_LABEL = 0x0040,
    CLASS_TYPEDEF = 0x0050,     // -x: a typedef name
    CLASS_ENUM = 0x0060,        // -x: an enumeration constant; its value word is the value
    TYPE_CHAR = 0x0080,
    TYPE_UNSIGNED = 0x0100,
    TYPE_VOID = 0x0200,
    TYPE_REGISTER = 0x0400,
    TYPE_STATIC = 0x0800,
    TYPE_EXTERN = 0x1000,
    TYPE_ARGUMENT = 0x2000,
    TYPE_INITIALISED = 0x4000,
    TYPE_REFERENCED = 0x8000,
};

constexpr int pointer_depth(std::uint16_t type) { return type & TYPE_PTR_MASK; }
constexpr std::uint16_t type_class(std::uint16_t type) { return type & TYPE_CLASS_MASK; }
// A byte type is char with pointer depth 0: such objects and elements take one byte.
constexpr bool is_byte_type(std::uint16_t type) { return (type & TYPE_CHAR) && pointer_depth(type) == 0; }

// Operand kinds; 100, 101 and 103 equal the token codes of numbers, strings and identifiers.
enum : int {
    KIND_CONST = 100,
    KIND_STRING = 101,
    KIND_LABEL = 102,
    KIND_SYMBOL = 103,
    KIND_ACC = 104,
    KIND_TEMP = 105,
    KIND_SI_REF = 106,
    KIND_STACKED = 107,
    KIND_STACKED_REF = 108,
    KIND_BX_REF = 109,
};

struct Operand {
    std::uint8_t kind = KIND_CONST;
    std::uint16_t value = 0;
    std::uint16_t type = 0;
    // With -x: the operand's type in the type table (types.h); 0: the type word says it all.
    std::uint16_t ctype = 0;
    // With -x: the array type an operand had before it became the address of its first
    // element (and a string literal's); sizeof reads it.
    std::uint16_t array_ctype = 0;
    // An unsigned word only because an unsigned char took part (uc - i), where C computes an
    // int. Only the warnings read it.
    bool uc_promoted = false;
    // With -x: a structure (or a member or element of one) in a called function's static copy,
    // which the next call of that function overwrites: it is read or copied before any call.
    bool temporary = false;
    // A constant's value in whole numbers, which the 16 bits lose: a dimension of 40000 is
    // 40000, one of -2 is -2. Only the checks of declarations and the warnings read it.
    std::int32_t exact = 0;
};
// Copied whole all the time: it is kept to 16 bytes.
static_assert(sizeof(Operand) == 16);

// Operations of gen_operation.
enum : int {
    OP_LOAD, OP_STORE, OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD, OP_AND, OP_OR, OP_XOR,
    OP_SHL, OP_SHR, OP_EQ, OP_NE, OP_LT, OP_LE, OP_GT, OP_GE, OP_ULT, OP_ULE, OP_UGT, OP_UGE,
    OP_SAR,  // -x: >> of a signed value
};

// Operations of gen_acc_op.
enum : int {
    ACC_PUSH, ACC_PUSH_SI, ACC_TO_TEMP, ACC_FROM_SI, ACC_NOT, ACC_NEG, ACC_LOGICAL_NOT,
    ACC_INCREMENT, ACC_DECREMENT, ACC_INDEX,
};

// Function state of the declaration parser.
enum : std::uint8_t { FN_OUTSIDE = 0, FN_PARAMS = 1, FN_DECLS = 2, FN_CODE = 3 };

// Segments of the output file.
enum : int { SEG_NONE = -1, SEG_CODE = 0, SEG_DATA = 1, SEG_BSS = 2 };

// Fixed limits; they are behaviour, not tuning.
inline constexpr int SYMBOL_COUNT = 1000;
inline constexpr int NAME_SIZE = 16;          // 15 characters and a NUL
inline constexpr int DIM_TABLE_SIZE = 500;
inline constexpr int LINE_SIZE = 250;         // 249 characters and a NUL
inline constexpr int POOL_SIZE = 20000;
inline constexpr int MACRO_DEPTH = 5;
inline constexpr int MACRO_COUNT = 150;
inline constexpr int MACRO_SPACE = 2000;
inline constexpr int INCLUDE_LEVELS = 6;      // level 0 is the main file
inline constexpr int PARAM_COUNT = 25;
inline constexpr int LOOP_DEPTH = 10;
inline constexpr int CASE_WORDS = 100;        // 50 (value, label) pairs
inline constexpr int EXPR_STACK_SIZE = 20;

// The extended language (-x) has larger tables; each is still a limit with its message.
inline constexpr int LINE_SIZE_X = 16384;      // a logical line: 16383 characters and a NUL
inline constexpr int MACRO_COUNT_X = 1024;     // besides the predefined macros
inline constexpr int MACRO_SPACE_X = 32768;    // names, parameters and bodies
inline constexpr int INCLUDE_LEVELS_X = 9;     // the main file and 8 nested includes
inline constexpr int SYMBOL_COUNT_X = 2000;
inline constexpr int NAME_SIZE_X = 32;         // 31 characters and a NUL
inline constexpr int CASE_WORDS_X = 1000;      // 500 (value, label) pairs

// Room for either language: names and per-symbol tables are sized for the larger limits.
inline constexpr int NAME_ROOM = NAME_SIZE_X;
inline constexpr int SYMBOL_ROOM = SYMBOL_COUNT_X;

// Bit 7 of the first name character puts member and tag names in a name space of their own.
inline constexpr unsigned char MEMBER_MARK = 0x80;

struct Symbol {
    char name[NAME_ROOM] = {};
    std::uint16_t type = 0;
    std::uint16_t value = 0;
    std::uint16_t aux = 0;
    // With -x only (all 0 otherwise): the type in the type table; the block a local belongs
    // to; for a static local that shares its name with another of the function, a number that
    // keeps their assembly names apart; set once the local's block has ended.
    std::uint16_t ctype = 0;
    std::uint16_t block = 0;
    std::uint16_t instance = 0;
    bool hidden = false;
};

}  // namespace veltacc
