#include "lexer.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace velta::as {

namespace {

// Character classes by table: the lexer asks for every character of the source.
enum : std::uint8_t { C_DIGIT = 1, C_ALPHA = 2, C_NAME = 4, C_PUNCT = 8, C_BLANK = 16 };

constexpr std::array<std::uint8_t, 256> char_classes = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = '0'; c <= '9'; ++c)
        t[c] = C_DIGIT | C_NAME;
    for (int c = 'A'; c <= 'Z'; ++c) {
        t[c] = C_ALPHA | C_NAME;
        t[c - 'A' + 'a'] = C_ALPHA | C_NAME;
    }
    for (char c : {'_', '?', '@', '$'})
        t[static_cast<unsigned char>(c)] = C_NAME;
    for (char c : std::string_view(",:[]()+-*/=."))
        t[static_cast<unsigned char>(c)] = C_PUNCT;
    for (char c : {' ', '\t', '\r', '\f', '\v'})
        t[static_cast<unsigned char>(c)] = C_BLANK;
    return t;
}();

bool has_class(char c, std::uint8_t cls) { return (char_classes[static_cast<unsigned char>(c)] & cls) != 0; }
bool is_digit(char c) { return has_class(c, C_DIGIT); }
bool is_name_char(char c) { return has_class(c, C_NAME); }
bool is_alnum(char c) { return has_class(c, C_DIGIT | C_ALPHA); }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = ascii_upper(c);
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
    char last = ascii_upper(text.back());
    if (last == 'H')
        radix = 16;
    else if (last == 'B' || last == 'Y')
        radix = 2;
    else if (last == 'O' || last == 'Q')
        radix = 8;
    else if (last == 'D' || last == 'T')
        radix = 10;
    if (!is_digit(text.back())) {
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

// Open addressing on a hash of the upper-cased name: a name is looked up once per token and
// most names are not keywords, so a miss must be cheap. A name of up to 12 characters is packed,
// upper-cased and padded with zeros (no name holds one), into a key of two words that is
// compared at once.
constexpr std::size_t keyword_slots = 512;  // a power of two, well above twice the words
constexpr std::size_t keyword_max = 12;     // longer names are never keywords

struct KeywordKey {
    std::uint64_t low = 0;
    std::uint32_t high = 0;
    bool operator==(const KeywordKey&) const = default;
};

// Character `at` (below keyword_max) of the key, upper-cased; built in registers, since bytes
// stored one by one and read back as words would stall the load.
void add_to_key(KeywordKey& k, std::size_t at, char c)
{
    const std::uint8_t u = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (at < 8)
        k.low |= std::uint64_t{u} << (8 * at);
    else
        k.high |= std::uint32_t{u} << (8 * (at - 8));
}

std::size_t key_slot(const KeywordKey& k)
{
    std::uint64_t h = (k.low ^ (std::uint64_t{k.high} << 17)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> 40) & (keyword_slots - 1);
}

struct KeywordSlot {
    KeywordKey key;
    std::int16_t id = -1;
};

struct KeywordTable {
    std::vector<std::string_view> names;
    std::array<KeywordSlot, keyword_slots> slots;
};

// Pre: name.size() <= keyword_max.
KeywordKey key_of(std::string_view name)
{
    KeywordKey k;
    for (std::size_t i = 0; i < name.size(); ++i)
        add_to_key(k, i, name[i]);
    return k;
}

// Built apart from its lookup, so that the lookup stays small enough to be inlined.
[[gnu::noinline]] KeywordTable keyword_table()
{
    KeywordTable t;
    for (std::string_view w : all_keywords()) {
        KeywordKey key = key_of(w);
        std::size_t at = key_slot(key);
        bool known = false;
        while (t.slots[at].id >= 0) {
            if (t.slots[at].key == key) {
                known = true;
                break;
            }
            at = (at + 1) & (keyword_slots - 1);
        }
        if (known)
            continue;
        t.slots[at].key = key;
        t.slots[at].id = static_cast<std::int16_t>(t.names.size());
        t.names.push_back(w);
    }
    return t;
}

[[gnu::always_inline]] inline const KeywordTable& keywords()
{
    static const KeywordTable table = keyword_table();
    return table;
}

int find_keyword(const KeywordKey& key)
{
    const KeywordTable& t = keywords();
    for (std::size_t at = key_slot(key);; at = (at + 1) & (keyword_slots - 1)) {
        const KeywordSlot& slot = t.slots[at];
        if (slot.id < 0 || slot.key == key)
            return slot.id;
    }
}

}  // namespace

int keyword_id(std::string_view name)
{
    // A zero would end the key early.
    if (name.empty() || name.size() > keyword_max || name.find('\0') != std::string_view::npos)
        return -1;
    return find_keyword(key_of(name));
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
    const char* p = line.data();
    while (i < n) {
        const char c = p[i];
        const std::uint8_t cls = char_classes[static_cast<unsigned char>(c)];
        if (cls & C_BLANK) {
            ++i;
            continue;
        }
        if (c == ';')
            break;
        Token& tok = out.emplace_back();
        if (cls & C_DIGIT) {
            std::size_t start = i;
            tok.kind = Tok::Number;
            // Decimal digits alone, as most numbers are, are taken as they are read.
            std::uint64_t decimal = 0;
            while (i < n && is_digit(p[i]) && decimal <= 0xFFFFFFFFu)
                decimal = decimal * 10 + static_cast<unsigned>(p[i++] - '0');
            if ((i >= n || !is_alnum(p[i])) && decimal <= 0xFFFFFFFFu) {
                tok.text = std::string_view(p + start, i - start);
                tok.number = static_cast<std::uint32_t>(decimal);
                continue;
            }
            while (i < n && is_alnum(p[i]))
                ++i;
            tok.text = std::string_view(p + start, i - start);
            std::int64_t value = 0;
            if (!parse_number(tok.text, value)) {
                error = "Bad number: " + std::string(tok.text);
                return false;
            }
            tok.number = static_cast<std::uint32_t>(value);
        } else if (cls & C_NAME) {
            const std::size_t start = i;
            if (cls & C_ALPHA) {
                // Every keyword starts with a letter: such a name is upper-cased as it is read,
                // for the keyword lookup. Compiler output names start with _ or ? instead.
                KeywordKey key;
                const std::size_t head = std::min(n, start + keyword_max);
                for (; i < head && is_name_char(p[i]); ++i)
                    add_to_key(key, i - start, p[i]);
                while (i < n && is_name_char(p[i]))
                    ++i;
                if (i - start <= keyword_max)
                    tok.word = static_cast<std::int16_t>(find_keyword(key));
            } else {
                while (i < n && is_name_char(p[i]))
                    ++i;
            }
            const std::size_t length = i - start;
            tok.text = std::string_view(p + start, length);
            if (length > 255) {
                // Object files hold names of up to 255 characters.
                error = "Name too long";
                return false;
            }
            tok.kind = length == 1 && c == '?' ? Tok::Question : Tok::Ident;
        } else if (cls & C_PUNCT) {
            tok.kind = Tok::Punct;
            tok.punct = c;
            tok.text = std::string_view(p + i, 1);
            ++i;
        } else if (c == '\'' || c == '"') {
            // A quote inside is written twice.
            std::string text;
            ++i;
            for (;;) {
                if (i >= n) {
                    error = "Unterminated string";
                    return false;
                }
                if (p[i] == c) {
                    if (i + 1 < n && p[i + 1] == c) {
                        text += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += p[i++];
            }
            strings.push_back(std::move(text));
            tok.kind = Tok::String;
            tok.text = strings.back();
        } else {
            unsigned char uc = static_cast<unsigned char>(c);
            error = std::isprint(uc) ? std::string("Unexpected character '") + c + "'"
                                     : "Unexpected character code " + std::to_string(uc);
            return false;
        }
    }
    return true;
}

}  // namespace velta::as
