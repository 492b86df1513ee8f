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
    Tok kind = Tok::End;
    char punct = 0;
    std::int64_t number = 0;
    std::string_view text;  // into the source for names; decoded string for strings
};

// Tokenizes `line` up to its comment. Returns false and sets `error` for a malformed number,
// an unterminated string or a stray character. Decoded strings are kept in `strings`, which
// must outlive the tokens (a deque, so stored strings never move).
bool tokenize_line(std::string_view line, std::vector<Token>& out, std::deque<std::string>& strings,
                   std::string& error);

// Case-insensitive comparison of a name with an upper-case keyword.
bool equals_keyword(std::string_view name, std::string_view upper);

}  // namespace velta::as
