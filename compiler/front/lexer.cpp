#include "lexer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "compiler.h"

namespace veltacc {

int scan_token(Compiler& c);

namespace {

// For each first character, the table codes that start with it, in table order; -1 ends a list.
// Searching only these gives the same first match as the full scan from code 0.
struct FirstCharIndex {
    std::array<std::array<signed char, 8>, 128> codes{};
    constexpr FirstCharIndex()
    {
        for (auto& list : codes)
            list.fill(-1);
        for (int code = 0; code < TOKEN_TABLE_SIZE; ++code) {
            auto& list = codes[static_cast<unsigned char>(token_table[code].text[0])];
            int n = 0;
            while (list[n] != -1)
                ++n;
            list[n] = static_cast<signed char>(code);
        }
    }
};
constexpr FirstCharIndex first_char_index;

// Tries the token table at input_ptr. Returns the code, or -1 when no entry applies.
int match_table(LexerState& lex)
{
    const char* p = lex.input_ptr;
    auto first = static_cast<unsigned char>(*p);
    if (first >= 128)
        return -1;
    for (signed char code : first_char_index.codes[first]) {
        if (code < 0)
            break;
        std::string_view text = token_table[code].text;
        std::size_t k = 1;
        while (k < text.size() && p[k] == text[k])
            ++k;
        if (k < text.size())
            continue;
        if (is_ident_char(text.back()) && is_ident_char(p[text.size()]))
            return -1;  // a keyword that is only the start of a longer word
        lex.input_ptr = p + text.size();
        return code;
    }
    return -1;
}

// Drops the literal just read if an earlier one holds the same bytes (opt_fold).
void fold_string_literal(LexerState& lex, std::uint16_t start)
{
    // The earliest byte offset holding the same bytes, the NUL included; the literal itself is
    // the last candidate, so a hit before it is an older copy (possibly the tail of one).
    const unsigned char* begin = lex.pool;
    const unsigned char* end = lex.pool + lex.pool_used;
    const unsigned char* found = std::search(begin, end, begin + start, end);
    if (found - begin < start) {
        lex.pool_used = start;
        lex.token_value = static_cast<std::uint16_t>(found - begin);
    }
}

// -x: the code of an extended-language keyword spelt by name (length n), or -1. Called for
// every identifier: most are rejected by their first character.
int keyword_x(const char* name, int n)
{
    int code;
    switch (name[0]) {
    case 't': code = TOK_TYPEDEF; break;
    case 'e': code = TOK_ENUM; break;
    case 's': code = n == 5 ? TOK_SHORT : TOK_SIGNED; break;
    case 'c': code = TOK_CONST; break;
    case 'v': code = TOK_VOLATILE; break;
    case 'a': code = TOK_AUTO; break;
    case 'l': code = TOK_LONG; break;
    case 'f': code = TOK_FLOAT; break;
    case 'd': code = TOK_DOUBLE; break;
    default: return -1;
    }
    std::string_view word = keyword_table_x[code - TOKEN_TABLE_SIZE];
    return static_cast<int>(word.size()) == n && std::memcmp(word.data(), name, n) == 0 ? code : -1;
}

void read_string_literal(Compiler& c)
{
    auto& lex = c.lex;
    ++lex.input_ptr;  // the opening quote
    std::uint16_t start = lex.pool_used;
    lex.token_value = start;
    lex.in_literal = '"';
    bool line_end_warned = false;
    for (;;) {
        if (lex.pool_used >= POOL_SIZE)
            report_fatal(c, "String space exausted");
        if (*lex.input_ptr == '\0' && lex.macro_depth == 0 && !line_end_warned) {
            warn_line_end_in_string(c, false);
            line_end_warned = true;
        }
        int ch = scan_char(c, '"');
        lex.pool[lex.pool_used++] = static_cast<unsigned char>(ch & 0xFF);
        if (ch > 255)
            break;
    }
    lex.in_literal = 0;
    if (!c.driver.options.opt_fold || c.extended())
        return;
    fold_string_literal(lex, start);
}

// Keeps the token just scanned, with what it set, among the tokens read ahead: behind them, or
// in front of them (the tokens read while it was scanned come after it).
void save_ahead(LexerState& lex, int code, bool in_front)
{
    lex.idle_pushback = PUSHBACK_AHEAD;
    if (lex.pushback == 0)
        lex.pushback = PUSHBACK_AHEAD;
    if (in_front && lex.ahead_count > 0)
        lex.ahead[1] = lex.ahead[0];
    auto& a = lex.ahead[in_front ? 0 : lex.ahead_count];
    ++lex.ahead_count;
    a.code = code;
    a.value = lex.token_value;
    a.length = lex.literal_length;
    a.high = lex.token_high;
    std::memcpy(a.ident, lex.ident_buffer, NAME_ROOM);
    a.unknown = lex.unknown_char;
}

// -x: the "x" "y" that follow one another are one literal. Pre: a literal was just read.
void join_string_literals(Compiler& c)
{
    auto& lex = c.lex;
    std::uint16_t start = lex.token_value;
    char ident[NAME_ROOM];
    std::memcpy(ident, lex.ident_buffer, NAME_ROOM);
    char unknown = lex.unknown_char;
    lex.joining_strings = true;
    for (;;) {
        int next;
        try {
            next = scan_token(c);
        } catch (const EndOfInputAhead&) {
            lex.end_pending = true;
            lex.idle_pushback = PUSHBACK_AHEAD;
            if (lex.pushback == 0)
                lex.pushback = PUSHBACK_AHEAD;
            break;
        }
        if (next != TOK_STRING) {
            save_ahead(lex, next, false);
            break;
        }
        // The new literal lies right after the NUL of the ones before: that NUL goes.
        std::uint16_t second = lex.token_value;
        std::memmove(lex.pool + second - 1, lex.pool + second, lex.pool_used - second);
        --lex.pool_used;
    }
    lex.joining_strings = false;
    lex.token_value = start;
    std::memcpy(lex.ident_buffer, ident, NAME_ROOM);
    lex.unknown_char = unknown;
    lex.literal_length = static_cast<std::uint16_t>(lex.pool_used - start);
    if (c.driver.options.opt_fold)
        fold_string_literal(lex, start);
}

}  // namespace

const char* token_text(int code)
{
    if (code >= TOKEN_TABLE_SIZE && code < TOKEN_TABLE_SIZE_X)
        return keyword_table_x[code - TOKEN_TABLE_SIZE].data();
    if (code < 0 || code >= TOKEN_TABLE_SIZE)
        return "";
    return token_table[code].text.data();
}

void clear_line(Compiler& c)
{
    c.lex.source_line[0] = '\0';
    c.lex.input_ptr = c.lex.source_line;
}

int peek_char(Compiler& c) { return static_cast<signed char>(*c.lex.input_ptr); }

namespace {

// The end of a line or macro body: the next character comes from the saved position or the
// next line. Kept apart so that the common case below stays small enough to be inlined.
[[gnu::noinline]] int next_char_at_end(Compiler& c)
{
    auto& lex = c.lex;
    for (;;) {
        char ch = *lex.input_ptr;
        if (ch != '\0') {
            ++lex.input_ptr;
            return static_cast<signed char>(ch);
        }
        if (lex.macro_depth > 0)
            lex.input_ptr = lex.macro_stack[--lex.macro_depth];
        else
            preprocess_line(c);
    }
}

[[gnu::always_inline]] inline int read_char(Compiler& c)
{
    char ch = *c.lex.input_ptr;
    if (ch != '\0') {
        ++c.lex.input_ptr;
        return static_cast<signed char>(ch);
    }
    return next_char_at_end(c);
}

// With -x, a macro name at input_ptr in the source text: its expansion becomes the text read.
[[gnu::noinline]] bool enter_macro_x(Compiler& c)
{
    auto& lex = c.lex;
    const char* text = expand_macro_here(c);
    if (!text)
        return false;
    lex.macro_stack[lex.macro_depth++] = lex.input_ptr;
    lex.input_ptr = text;
    return true;
}

}  // namespace

int next_char(Compiler& c) { return read_char(c); }

// Kept apart so that the common path of unget_token needs no frame.
[[gnu::noinline, gnu::cold]] void report_illegal_character(Compiler& c)
{
    report_error_text(c, "Illegal character", character_text(c.lex.unknown_char).c_str());
}

void unget_token(Compiler& c, int code)
{
    // The push-back slot cannot hold it (code plus one is 0): the character is reported here,
    // on its own line, instead of vanishing.
    if (code == TOK_UNKNOWN) {
        report_illegal_character(c);
        c.lex.pushback = c.lex.idle_pushback;  // 0, or the mark of the tokens read ahead
        return;
    }
    c.lex.pushback = code + 1;
}

std::string character_text(char ch)
{
    auto byte = static_cast<unsigned char>(ch);
    if (byte > ' ' && byte < 0x7F)
        return std::string(1, ch);
    static constexpr char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[byte >> 4] + digits[byte & 15];
}

bool test_token(Compiler& c, int code)
{
    int token = get_token(c);
    if (token == code)
        return true;
    unget_token(c, token);
    return false;
}

void scan_number_x(Compiler& c);

// The scanning part of get_token, kept apart so that the frequent push-back path stays cheap.
[[gnu::noinline]] int scan_token(Compiler& c)
{
    auto& lex = c.lex;
    for (;;) {
        while (is_blank(*lex.input_ptr))
            ++lex.input_ptr;
        int ch;
        do
            ch = read_char(c);
        while (is_blank(ch));
        if (ch == '/' && *lex.input_ptr == '*') {
            ++lex.input_ptr;
            skip_comment(c);
            continue;
        }
        if (ch == '/' && *lex.input_ptr == '/') {
            // The rest of the line (or macro body) is dropped; the text itself stays intact.
            lex.input_ptr += std::strlen(lex.input_ptr);
            continue;
        }
        --lex.input_ptr;
        // With -x a macro name is replaced before keywords are looked for (it may be one); the
        // table has names only in -x runs, and none is looked for in an expansion being read.
        if (lex.macro_depth == 0 && c.pp.macros_x.first_chars[static_cast<unsigned char>(ch)] != 0 &&
            enter_macro_x(c))
            continue;
        int code = match_table(lex);
        if (code >= 0)
            return code;
        lex.token_value = 0;
        if (ch == '"') {
            read_string_literal(c);
            if (c.extended() && !lex.joining_strings)
                join_string_literals(c);
            return TOK_STRING;
        }
        if (ch == '\'') {
            ++lex.input_ptr;
            lex.in_literal = '\'';
            int count = 0;
            for (;;) {
                int value = scan_char(c, '\'');
                if (value > 255)
                    break;
                lex.token_value = static_cast<std::uint16_t>(lex.token_value * 256 + value);
                ++count;
            }
            lex.in_literal = 0;
            // -x: a char is signed, and so is the value of a constant of one character ('\377'
            // is -1), as with gcc.
            if (c.extended() && count == 1)
                lex.token_value = static_cast<std::uint16_t>(static_cast<std::int8_t>(lex.token_value & 0xFF));
            lex.literal_length = CT_INT;
            return TOK_NUMBER;
        }
        if (is_digit(ch)) {
            if (c.extended()) [[unlikely]] {
                scan_number_x(c);
                return TOK_NUMBER;
            }
            if (ch == '0') {
                ++lex.input_ptr;
                if (*lex.input_ptr == 'x') {
                    ++lex.input_ptr;
                    lex.token_value = scan_number(c, 16, 0);
                } else {
                    lex.token_value = scan_number(c, 8, 0);
                }
            } else {
                lex.token_value = scan_number(c, 10, 0);
            }
            return TOK_NUMBER;
        }
        if (is_ident_char(ch)) {
            const char* saved = lex.input_ptr;
            if (const char* body = find_macro(c)) {
                if (lex.macro_depth == MACRO_DEPTH) {
                    lex.input_ptr = saved;
                    report_fatal(c, "Macro expansion to deep");
                }
                lex.macro_stack[lex.macro_depth++] = lex.input_ptr;
                lex.input_ptr = body;
                continue;
            }
            int kept = 0;
            const int room = c.extended() ? NAME_SIZE_X - 1 : NAME_SIZE - 1;
            while (is_ident_char(*lex.input_ptr)) {
                if (kept < room)
                    lex.ident_buffer[kept++] = *lex.input_ptr;
                ++lex.input_ptr;
            }
            lex.ident_buffer[kept] = '\0';
            lex.token_value = static_cast<std::uint16_t>(kept);
            if (c.extended()) [[unlikely]] {
                if (int code = keyword_x(lex.ident_buffer, kept); code >= 0)
                    return code;
            }
            warn_identifier(c);
            return TOK_IDENT;
        }
        lex.unknown_char = *lex.input_ptr++;
        return TOK_UNKNOWN;
    }
}

// -x: the first of the tokens read ahead, or the end of the run that waited behind them.
[[gnu::noinline, gnu::cold]] int token_read_ahead(Compiler& c)
{
    auto& lex = c.lex;
    if (lex.ahead_count == 0)
        end_of_main_file(c);
    auto& a = lex.ahead[0];
    int token = a.code;
    lex.token_value = a.value;
    lex.literal_length = a.length;
    lex.token_high = a.high;
    std::memcpy(lex.ident_buffer, a.ident, NAME_ROOM);
    lex.unknown_char = a.unknown;
    if (--lex.ahead_count > 0)
        lex.ahead[0] = lex.ahead[1];
    if (lex.ahead_count == 0 && !lex.end_pending)
        lex.idle_pushback = 0;
    lex.pushback = lex.idle_pushback;
    lex.at_boundary = false;
    return token;
}

int get_token(Compiler& c)
{
    auto& lex = c.lex;
    if (lex.pushback != 0) {
        if (lex.pushback == PUSHBACK_AHEAD) [[unlikely]]
            return token_read_ahead(c);
        int token = lex.pushback - 1;
        lex.pushback = lex.idle_pushback;
        lex.at_boundary = false;
        return token;
    }
    int token = scan_token(c);
    lex.at_boundary = false;
    return token;
}

const char* peeked_ident(const Compiler& c)
{
    const auto& lex = c.lex;
    return lex.pushback != 0 && lex.pushback != PUSHBACK_AHEAD ? lex.ident_buffer : lex.ahead[0].ident;
}

int peek_token(Compiler& c)
{
    auto& lex = c.lex;
    if (lex.pushback != 0 && lex.pushback != PUSHBACK_AHEAD)
        return lex.pushback - 1;
    if (lex.ahead_count > 0)
        return lex.ahead[0].code;
    if (lex.end_pending)
        end_of_main_file(c);
    // What the token just read set is kept while the next one is scanned.
    std::uint16_t value = lex.token_value;
    std::uint16_t length = lex.literal_length;
    std::uint16_t high = lex.token_high;
    char ident[NAME_ROOM];
    std::memcpy(ident, lex.ident_buffer, NAME_ROOM);
    char unknown = lex.unknown_char;
    int next = scan_token(c);
    save_ahead(lex, next, true);
    lex.token_value = value;
    lex.literal_length = length;
    lex.token_high = high;
    std::memcpy(lex.ident_buffer, ident, NAME_ROOM);
    lex.unknown_char = unknown;
    return next;
}

std::uint16_t scan_number(Compiler& c, int base, int max_digits)
{
    auto& lex = c.lex;
    std::uint16_t result = 0;
    for (int count = 0; max_digits == 0 || count < max_digits; ++count) {
        int ch = static_cast<signed char>(*lex.input_ptr);
        int value;
        if (is_digit(ch))
            value = ch - '0';
        else if (ch >= 'a')
            value = ch - 87;
        else if (ch >= 'A')
            value = ch - 55;
        else
            break;
        if (value >= base)
            break;
        ++lex.input_ptr;
        result = static_cast<std::uint16_t>(result * base + value);
    }
    return result;
}

// -x: a constant of 32 bits and the type C gives it: a decimal one is int, else long, else
// unsigned long; an octal or hexadecimal one may also be unsigned int or unsigned long; u and l
// start the list further on. Pre: at its first digit.
[[gnu::noinline]] void scan_number_x(Compiler& c)
{
    auto& lex = c.lex;
    int base = 10;
    if (*lex.input_ptr == '0') {
        ++lex.input_ptr;
        base = 8;
        if ((*lex.input_ptr == 'x' || *lex.input_ptr == 'X') && std::isxdigit(static_cast<unsigned char>(lex.input_ptr[1]))) {
            ++lex.input_ptr;
            base = 16;
        }
    }
    std::uint64_t value = 0;
    bool too_big = false;
    for (;;) {
        int ch = static_cast<unsigned char>(*lex.input_ptr);
        int digit;
        if (is_digit(ch))
            digit = ch - '0';
        else if (base == 16 && (ch | 0x20) >= 'a' && (ch | 0x20) <= 'f')
            digit = (ch | 0x20) - 87;
        else
            break;
        if (digit >= base)
            break;
        ++lex.input_ptr;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFu) {
            too_big = true;
            value &= 0xFFFFFFFFu;
        }
    }
    bool is_unsigned = false, is_long = false;
    for (char ch = *lex.input_ptr; (ch | 0x20) == 'u' || (ch | 0x20) == 'l'; ch = *++lex.input_ptr) {
        if ((ch | 0x20) == 'u' && !is_unsigned)
            is_unsigned = true;
        else if ((ch | 0x20) == 'l' && !is_long)
            is_long = true;
        else
            break;
    }
    if (too_big)
        report_error(c, "Constant too large");
    std::uint16_t type;
    if (!is_long && !is_unsigned && value <= 0x7FFF)
        type = CT_INT;
    else if (!is_long && (is_unsigned || base != 10) && value <= 0xFFFF)
        type = CT_UINT;
    else if (!is_unsigned && value <= 0x7FFFFFFF)
        type = CT_LONG;
    else
        type = CT_ULONG;
    lex.token_value = static_cast<std::uint16_t>(value);
    lex.token_high = static_cast<std::uint16_t>(value >> 16);
    lex.literal_length = type;
}

int scan_char(Compiler& c, int terminator)
{
    int ch = read_char(c);
    if (ch == terminator)
        return 256;
    if (ch != '\\')
        return ch & 0xFF;
    if (*c.lex.input_ptr == '\0' && c.lex.macro_depth == 0 && terminator == '"')
        warn_line_end_in_string(c, true);
    ch = read_char(c);
    int result;
    switch (ch) {
    case 'b': result = 8; break;
    case 'f': result = 12; break;
    case 'n': result = 10; break;
    case 'r': result = 13; break;
    case 't': result = 9; break;
    case 'a':
        if (!c.extended())
            return 'a';
        result = 7;
        break;
    case 'v':
        if (!c.extended())
            return 'v';
        result = 11;
        break;
    case 'x': result = scan_number(c, 16, c.extended() ? 0 : 2); break;
    default:
        if (is_digit(ch)) {
            --c.lex.input_ptr;
            result = scan_number(c, 8, 3);
        } else {
            result = ch;
        }
    }
    return result & 0xFF;
}

// Comments nest in the language (not in standard C); a depth counter stands in for recursion
// so that deep nesting cannot exhaust the machine stack.
void skip_comment(Compiler& c)
{
    int depth = 1;
    unsigned pair = 0;
    const bool nesting = !c.extended();
    c.lex.in_comment = true;
    while (depth > 0) {
        pair = ((pair << 8) | (read_char(c) & 0xFF)) & 0xFFFF;
        if (nesting && pair == ('/' << 8 | '*')) {
            ++depth;
            pair = 0;
        } else if (pair == ('*' << 8 | '/')) {
            --depth;
            pair = 0;
        }
    }
    c.lex.in_comment = false;
}

}  // namespace veltacc
