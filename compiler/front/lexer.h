// Lexical analysis: characters of the current line or macro body to tokens; the literal pool.
#pragma once

#include <cstdint>
#include <string>

#include "veltacc.h"

namespace veltacc {

struct Compiler;

struct LexerState {
    // LINE_SIZE in the language, LINE_SIZE_X with -x; only what is read is written.
    char source_line[LINE_SIZE_X] = {};
    // Read position, inside source_line or inside a macro body in macro space.
    const char* input_ptr = source_line;
    const char* macro_stack[MACRO_DEPTH] = {};
    int macro_depth = 0;
    int pushback = 0;  // pushed-back code plus one; 0 = empty; PUSHBACK_AHEAD: see ahead
    // What the push-back slot holds once emptied: 0, or with -x PUSHBACK_AHEAD while tokens
    // wait ahead, so that the one test of the slot that every token passes finds them too.
    int idle_pushback = 0;
    std::uint16_t token_value = 0;
    // -x: after TOK_STRING, the literal's size in bytes, its NUL included (sizeof "ab" is 3);
    // after TOK_NUMBER, the constant's type (CT_INT, CT_UINT, CT_LONG or CT_ULONG), its high
    // word in token_high.
    std::uint16_t literal_length = 0;
    std::uint16_t token_high = 0;
    char ident_buffer[NAME_ROOM] = {};
    // -x: tokens read ahead, in order, behind the push-back slot, each with what it set; and
    // whether the string literals that follow one are being joined to it.
    struct AheadToken {
        int code;
        std::uint16_t value;
        std::uint16_t length;
        std::uint16_t high;
        char ident[NAME_ROOM];
        char unknown;
    };
    AheadToken ahead[2];
    int ahead_count = 0;
    bool joining_strings = false;
    // The main file ended while the token after a string literal was looked for: the run ends
    // when the next token is asked for.
    bool end_pending = false;
    unsigned char pool[POOL_SIZE] = {};
    std::uint16_t pool_used = 0;
    char unknown_char = 0;  // the character of the last TOK_UNKNOWN
    // Where the end of the main file may come: between top-level declarations. Set by the
    // compile loop and after a function body, cleared once the next token is read.
    bool at_boundary = false;
    bool in_comment = false;
    int in_literal = 0;  // the quote of the string or character constant being read
};

// The push-back slot's mark for "no token pushed back, but tokens read ahead wait".
inline constexpr int PUSHBACK_AHEAD = 0x7FFF;

// Thrown by the line reader at the end of the main file while string literals are being joined.
struct EndOfInputAhead {};

int next_char(Compiler& c);
int get_token(Compiler& c);
void unget_token(Compiler& c, int code);
// "Illegal character" for the TOK_UNKNOWN just read.
void report_illegal_character(Compiler& c);
bool test_token(Compiler& c, int code);
// -x: the token after the one just read, without taking it; what the one just read set is kept.
int peek_token(Compiler& c);
// The name of the identifier that peek_token returned.
const char* peeked_ident(const Compiler& c);
std::uint16_t scan_number(Compiler& c, int base, int max_digits);
int scan_char(Compiler& c, int terminator);  // 0-255, or a value above 255 at the terminator
void skip_comment(Compiler& c);

// The character at the read position, not consumed (0 at the end of a line or body).
int peek_char(Compiler& c);
// Empties source_line so that the next read asks the line reader for a line.
void clear_line(Compiler& c);

const char* token_text(int code);  // text of codes 0-67
// A source character as a diagnostic shows it: itself when printable, else 0x and two digits.
std::string character_text(char ch);
struct IdentCharTable {
    bool is[256] = {};
    constexpr IdentCharTable()
    {
        for (int ch = 0; ch < 256; ++ch)
            is[ch] = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' || (ch >= '0' && ch <= '9');
    }
};
inline constexpr IdentCharTable ident_char_table;
// Characters are signed bytes; 0x80 to 0xFF belong to no class.
constexpr bool is_ident_char(int ch) { return ident_char_table.is[ch & 0xFF]; }
constexpr bool is_blank(int ch) { return ch == ' ' || ch == '\t'; }
constexpr bool is_digit(int ch) { return ch >= '0' && ch <= '9'; }
constexpr bool is_ident_start(int ch) { return is_ident_char(ch) && !is_digit(ch); }

}  // namespace veltacc
