#include "lexer.h"

#include <cctype>
#include <unordered_map>

namespace velta::as {

namespace {

bool is_name_start(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '?' || c == '@' || c == '$';
}

bool is_name_char(char c)
{
    return is_name_start(c) || std::isdigit(static_cast<unsigned char>(c));
}

int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// A number is a digit followed by letters and digits; its last letter may name the radix
// (H hex, B or Y binary, O or Q octal, D or T decimal), else it is decimal.
bool parse_number(std::string_view text, std::int64_t& value)
{
    int radix = 10;
    std::string_view digits = text;
    char last = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
    if (last == 'H')
        radix = 16;
    else if (last == 'B' || last == 'Y')
        radix = 2;
    else if (last == 'O' || last == 'Q')
        radix = 8;
    else if (last == 'D' || last == 'T')
        radix = 10;
    if (!std::isdigit(static_cast<unsigned char>(text.back()))) {
        if (std::string_view("HBYOQDT").find(last) == std::string_view::npos && radix == 10)
            return false;
        digits.remove_suffix(1);
    }
    if (digits.empty())
        return false;
    std::int64_t v = 0;
    for (char c : digits) {
        int d = digit_value(c);
        if (d >= radix)
            return false;
        v = v * radix + d;
        if (v > 0xFFFFFFFFLL)
            return false;
    }
    value = v;
    return true;
}

}  // namespace

namespace {

struct KeywordTable {
    std::vector<std::string_view> names;
    std::unordered_map<std::string_view, int> ids;
};

const KeywordTable& keywords()
{
    static const KeywordTable table = [] {
        KeywordTable t;
        for (std::string_view w : all_keywords()) {
            if (t.ids.emplace(w, static_cast<int>(t.names.size())).second)
                t.names.push_back(w);
        }
        return t;
    }();
    return table;
}

}  // namespace

int keyword_id(std::string_view name)
{
    char upper[12];
    if (name.empty() || name.size() > sizeof upper)
        return -1;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const KeywordTable& t = keywords();
    auto it = t.ids.find(std::string_view(upper, name.size()));
    return it == t.ids.end() ? -1 : it->second;
}

std::string_view keyword_text(int id)
{
    return id < 0 ? std::string_view() : keywords().names[static_cast<std::size_t>(id)];
}

bool tokenize_line(std::string_view line, std::vector<Token>& out, std::deque<std::string>& strings,
                   std::string& error)
{
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        char c = line[i];
        if (c == ';')
            break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        Token tok;
        if (std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t start = i;
            while (i < n && std::isalnum(static_cast<unsigned char>(line[i])))
                ++i;
            tok.kind = Tok::Number;
            tok.text = line.substr(start, i - start);
            if (!parse_number(tok.text, tok.number)) {
                error = "Bad number: " + std::string(tok.text);
                return false;
            }
        } else if (is_name_start(c)) {
            std::size_t start = i;
            while (i < n && is_name_char(line[i]))
                ++i;
            tok.text = line.substr(start, i - start);
            if (tok.text.size() > 255) {
                // Object files hold names of up to 255 characters.
                error = "Name too long";
                return false;
            }
            tok.kind = tok.text == "?" ? Tok::Question : Tok::Ident;
            if (tok.kind == Tok::Ident)
                tok.word = static_cast<std::int16_t>(keyword_id(tok.text));
        } else if (c == '\'' || c == '"') {
            // A quote inside is written twice.
            std::string text;
            ++i;
            for (;;) {
                if (i >= n) {
                    error = "Unterminated string";
                    return false;
                }
                if (line[i] == c) {
                    if (i + 1 < n && line[i + 1] == c) {
                        text += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += line[i++];
            }
            strings.push_back(std::move(text));
            tok.kind = Tok::String;
            tok.text = strings.back();
        } else if (std::string_view(",:[]()+-*/=.").find(c) != std::string_view::npos) {
            tok.kind = Tok::Punct;
            tok.punct = c;
            tok.text = line.substr(i, 1);
            ++i;
        } else {
            unsigned char uc = static_cast<unsigned char>(c);
            error = std::isprint(uc) ? std::string("Unexpected character '") + c + "'"
                                     : "Unexpected character code " + std::to_string(uc);
            return false;
        }
        out.push_back(tok);
    }
    return true;
}

}  // namespace velta::as
