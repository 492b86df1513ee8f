// Splitting one source line of the assembler's dialect into tokens.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace velta::as {

enum class Tok : std::uint8_t {
    End,       // past the last token of the line
    Ident,     // names, mnemonics, directives, registers, operator words, "$"
    Number,
    String,    // quoted text; `text` holds the decoded characters
    Question,  // a lone "?": an uninitialised item
    Punct,     // one of , : [ ] ( ) + - * / = .
};

struct Token {
    std::string_view text;  // into the source for names; decoded string for strings
    Tok kind = Tok::End;
    char punct = 0;
    std::int16_t word = -1;  // keyword id of a name (any case), or -1
    // One or the other, by kind: 24 bytes a token, for the lines whose tokens are kept.
    union {
        // Of a name: the symbol it was found as in an earlier pass. Symbols are never removed,
        // so each name is looked up once per run instead of once per pass.
        mutable std::int32_t symbol = -1;
        std::uint32_t number;  // of a number, which never exceeds 0FFFFFFFFh
    };
};

// The words of all the stages (defined with the instruction table).
std::vector<std::string_view> all_keywords();

// Every word with a meaning of its own: registers, directives, operators, attributes and
// mnemonics. Ids index one table; lookups ignore case.
int keyword_id(std::string_view name);
std::string_view keyword_text(int id);  // upper case; "" for -1
inline std::string_view keyword_text(const Token& t) { return keyword_text(t.word); }

// Tokenizes `line` up to its comment. Returns false and sets `error` for a malformed number,
// an unterminated string or a stray character. Decoded strings are kept in `strings`, which
// must outlive the tokens (a deque, so stored strings never move).
bool tokenize_line(std::string_view line, std::vector<Token>& out, std::deque<std::string>& strings,
                   std::string& error);

// Case-insensitive comparison of a name with an upper-case keyword.
inline bool equals_keyword(std::string_view name, std::string_view upper)
{
    if (name.size() != upper.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i])
            return false;
    }
    return true;
}

}  // namespace velta::as
