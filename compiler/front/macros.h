// Macros of the extended language (-x): the macro table, preprocessing tokens, and the
// replacement of macro calls as C89 describes it (arguments, # and ##, rescanning).
//
// An expansion is done whole before the lexer sees any of it: a macro name in the source text
// is replaced, the result is rescanned (reading on into the source where a call's arguments
// continue), and the tokens that remain are handed to the lexer as one text, which it reads as
// it reads a macro body of the language, without looking for macros in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "veltacc.h"

namespace veltacc {

struct Compiler;

// Kinds of preprocessing tokens. PP_PLACEMARKER stands for an empty argument next to ##, and
// PP_PASTE for a ## of a macro body while its replacement is built.
enum : std::uint8_t { PP_IDENT, PP_NUMBER, PP_CHAR, PP_STRING, PP_PUNCT, PP_OTHER, PP_PLACEMARKER, PP_PASTE };
// Token flags: white space before it; painted (the name of a macro that was being replaced when
// it was met: never replaced again); a character constant or string without its closing quote.
enum : std::uint8_t { PP_SPACE = 1, PP_NOEXPAND = 2, PP_UNTERMINATED = 4 };

struct PpToken {
    std::uint32_t text;    // offset of the spelling in ExpansionState::text
    std::uint32_t length;
    std::uint8_t kind;
    std::uint8_t flags;
    std::int16_t param;    // in a macro body being replaced: the parameter it names, or -1
};

// Values made at each use rather than read from a body.
enum : std::uint8_t { MACRO_PLAIN = 0, MACRO_FILE = 1, MACRO_LINE = 2 };

// A macro; its texts live in macro_space: the name, the parameter names one after the other,
// and the body (its tokens, with one blank wherever the definition had white space between two).
// Left uninitialised until it is taken: the table costs no memory in runs without -x.
struct MacroX {
    std::uint32_t name;
    std::uint32_t params;
    std::uint32_t body;
    std::uint32_t hash;
    std::int16_t param_count;  // -1: object-like
    std::int16_t next;         // the next macro of its hash chain, or of the free list
    std::uint8_t builtin;
    bool predefined;           // neither #define nor #undef may name it
    bool active;               // its replacement is being rescanned
};

inline constexpr int PREDEFINED_MACROS = 6;
inline constexpr int PREDEFINED_SPACE = 128;  // their texts, before the MACRO_SPACE_X of the source
inline constexpr int MACRO_BUCKETS = 1024;

struct MacroTableX {
    MacroX entries[MACRO_COUNT_X + PREDEFINED_MACROS];
    std::int16_t buckets[MACRO_BUCKETS];  // filled when -x starts
    std::int16_t free_list = -1;
    int used_entries = 0;  // entries ever taken; undefined ones wait in the free list
    int user_count = 0;    // macros the source defined and has not undefined
    int space_base = 0;    // macro space the predefined macros take
    // Live macros by the first character of their name: the lexer asks the table only for
    // identifiers that start with one of them.
    std::uint16_t first_chars[256] = {};
};

// One token list being rescanned: tokens[pos, end), and the macro whose replacement it is.
struct PpContext {
    std::uint32_t pos, end;
    int macro;  // -1 for an argument or a directive's line
};

struct ArgRange {
    std::uint32_t begin, end;                  // the argument as written
    std::uint32_t expanded_begin, expanded_end;  // fully replaced, once asked for
    bool expanded;
};

// The work of one expansion. Everything in it is given back when the next one starts; a
// directive met inside a macro call gives back what it took when it ends.
struct ExpansionState {
    std::vector<PpToken> tokens;      // every token list, by index (they grow while in use)
    std::string text;                 // the spellings
    std::vector<PpContext> contexts;  // innermost last
    std::vector<PpToken> out;         // the result of replacing an argument, while it grows
    std::vector<ArgRange> args;       // the arguments of the calls being replaced
    std::string result;               // the whole expansion as text, for the lexer
    std::size_t floor = 0;            // contexts below it belong to an enclosing rescan
    int depth = 0;                    // nested argument replacements
};

// Gives back, at the end of a scope, the tokens and text taken in it.
class TokenScope {
public:
    explicit TokenScope(Compiler& c);
    ~TokenScope();
    TokenScope(const TokenScope&) = delete;
    TokenScope& operator=(const TokenScope&) = delete;

private:
    Compiler& c_;
    std::size_t tokens_, text_;
};

// With -x: the predefined macros, before the first line is read.
void start_macros_x(Compiler& c);

// Pre: input_ptr is at the start of an identifier in source_line, no expansion is being read.
// When it names a macro, replaces it (and the call's arguments, which may run over further lines
// of the file) and returns the text to read in its place, with input_ptr past what the call
// took; otherwise returns nullptr with nothing moved.
const char* expand_macro_here(Compiler& c);

// Tokens of the directive line from input_ptr to its end, appended to the expansion's tokens
// (a comment left open continues the line); returns the index of the first.
std::uint32_t tokenize_directive_rest(Compiler& c);
// Replaces macros in tokens[begin, end of the list) as in text (a directive's line); the result
// is appended, and the index of its first token returned.
std::uint32_t replace_tokens(Compiler& c, std::uint32_t begin);

// #define and #undef with their tokens at tokens[begin, end of the list).
void define_macro_x(Compiler& c, std::uint32_t begin);
void undefine_macro_x(Compiler& c, std::uint32_t begin);
// The macro of that name, or -1.
int find_macro_x(Compiler& c, std::string_view name);

std::string_view token_spelling(const Compiler& c, const PpToken& token);
bool is_punct(const Compiler& c, const PpToken& token, std::string_view text);
// Appends a token with its own spelling; returns it.
PpToken make_token(Compiler& c, std::uint8_t kind, std::string_view spelling, std::uint8_t flags = 0);
// Scans the preprocessing token that starts at `p` (no blank, comment or NUL); returns its end.
const char* scan_pp_token(const char* p, std::uint8_t& kind, bool& unterminated);
// Follows comments through a line that is not read as tokens; true when one is open at its end.
bool comment_open_after(const char* p, bool in_comment);

}  // namespace veltacc
