#include "macros.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "compiler.h"

namespace veltacc {
namespace {

// Bounds on one expansion, so that macros that multiply their text cannot exhaust memory or the
// machine stack: they are limits with their messages like the tables.
constexpr int EXPANSION_DEPTH = 200;  // argument replacements inside argument replacements
constexpr std::size_t EXPANSION_TOKENS = std::size_t{1} << 17;
constexpr std::size_t EXPANSION_TEXT = std::size_t{1} << 20;

constexpr std::uint32_t HASH_START = 2166136261u;
constexpr std::uint32_t hash_step(std::uint32_t hash, char ch)
{
    return (hash ^ static_cast<unsigned char>(ch)) * 16777619u;
}

std::uint32_t hash_name(std::string_view name)
{
    std::uint32_t hash = HASH_START;
    for (char ch : name)
        hash = hash_step(hash, ch);
    return hash;
}

// The length of the punctuator at p: 3, 2 or 1 (0: no punctuator starts there).
int punct_length(const char* p)
{
    char a = p[0], b = p[1];
    switch (a) {
    case '.':
        return b == '.' && p[2] == '.' ? 3 : 1;
    case '<':
    case '>':
        if (b == a)
            return p[2] == '=' ? 3 : 2;
        return b == '=' ? 2 : 1;
    case '-':
        return b == '>' || b == '-' || b == '=' ? 2 : 1;
    case '+':
    case '&':
    case '|':
        return b == a || b == '=' ? 2 : 1;
    case '#':
        return b == '#' ? 2 : 1;
    case '*':
    case '/':
    case '%':
    case '^':
    case '=':
    case '!':
        return b == '=' ? 2 : 1;
    case '[': case ']': case '(': case ')': case '{': case '}':
    case '~': case '?': case ':': case ',': case ';':
        return 1;
    default:
        return 0;
    }
}

ExpansionState& expansion(Compiler& c) { return c.pp.expansion; }
MacroTableX& table(Compiler& c) { return c.pp.macros_x; }

void check_size(Compiler& c)
{
    const auto& e = expansion(c);
    if (e.tokens.size() > EXPANSION_TOKENS || e.out.size() > EXPANSION_TOKENS || e.text.size() > EXPANSION_TEXT)
        report_fatal(c, "Macro expansion too long");
}

std::string spelled(const Compiler& c, const PpToken& token) { return std::string(token_spelling(c, token)); }

int find_hashed(Compiler& c, std::string_view name, std::uint32_t hash)
{
    auto& t = table(c);
    for (int i = t.buckets[hash & (MACRO_BUCKETS - 1)]; i >= 0; i = t.entries[i].next) {
        const MacroX& m = t.entries[i];
        if (m.hash != hash)
            continue;
        const char* stored = c.pp.macro_space + m.name;
        if (std::strncmp(stored, name.data(), name.size()) == 0 && stored[name.size()] == '\0')
            return i;
    }
    return -1;
}

// Copies text and a NUL to the end of macro space; returns its offset.
std::uint32_t store_text(Compiler& c, std::string_view text)
{
    auto& pp = c.pp;
    if (static_cast<std::size_t>(pp.macro_used) + text.size() + 1 >
        static_cast<std::size_t>(table(c).space_base) + MACRO_SPACE_X)
        report_fatal(c, "Macro space exhausted");
    auto at = static_cast<std::uint32_t>(pp.macro_used);
    std::memcpy(pp.macro_space + at, text.data(), text.size());
    pp.macro_space[at + text.size()] = '\0';
    pp.macro_used += static_cast<int>(text.size() + 1);
    return at;
}

int add_macro(Compiler& c, const MacroX& macro)
{
    auto& t = table(c);
    int index;
    if (t.free_list >= 0) {
        index = t.free_list;
        t.free_list = t.entries[index].next;
    } else {
        index = t.used_entries++;
    }
    MacroX& m = t.entries[index];
    m = macro;
    auto& bucket = t.buckets[m.hash & (MACRO_BUCKETS - 1)];
    m.next = bucket;
    bucket = static_cast<std::int16_t>(index);
    ++t.first_chars[static_cast<unsigned char>(c.pp.macro_space[m.name])];
    return index;
}

void remove_macro(Compiler& c, int index)
{
    auto& t = table(c);
    MacroX& m = t.entries[index];
    std::int16_t* link = &t.buckets[m.hash & (MACRO_BUCKETS - 1)];
    while (*link != index)
        link = &t.entries[*link].next;
    *link = m.next;
    --t.first_chars[static_cast<unsigned char>(c.pp.macro_space[m.name])];
    m.next = t.free_list;
    t.free_list = static_cast<std::int16_t>(index);
}

// The parameter names of a macro, each ended by a NUL.
std::string_view params_text(const Compiler& c, const MacroX& m)
{
    const char* start = c.pp.macro_space + m.params;
    const char* p = start;
    for (int i = 0; i < m.param_count; ++i)
        p += std::strlen(p) + 1;
    return {start, static_cast<std::size_t>(p - start)};
}

int param_index(const Compiler& c, const MacroX& m, std::string_view name)
{
    const char* p = c.pp.macro_space + m.params;
    for (int i = 0; i < m.param_count; ++i) {
        std::size_t n = std::strlen(p);
        if (n == name.size() && std::memcmp(p, name.data(), n) == 0)
            return i;
        p += n + 1;
    }
    return -1;
}

// "defined" and the predefined names are never the subject of #define or #undef.
bool may_define(Compiler& c, const std::string& name)
{
    int m = find_macro_x(c, name);
    if (name == "defined" || (m >= 0 && table(c).entries[m].predefined)) {
        report_error_text(c, "Improper macro name", name.c_str());
        return false;
    }
    return true;
}

void report_unterminated(Compiler& c, std::uint8_t kind)
{
    report_error(c, kind == PP_STRING ? "Unterminated string" : "Unterminated character constant");
}

// The token at p of the line read, input_ptr moved past it; a string or character constant
// without its end is reported and marked.
PpToken take_line_token(Compiler& c, const char* p, std::uint8_t flags)
{
    std::uint8_t kind;
    bool unterminated = false;
    const char* end = scan_pp_token(p, kind, unterminated);
    if (unterminated) {
        report_unterminated(c, kind);
        flags |= PP_UNTERMINATED;
    }
    c.lex.input_ptr = end;
    return make_token(c, kind, {p, static_cast<std::size_t>(end - p)}, flags);
}

// Skips a comment (input_ptr is after its opening) over further lines of the current file;
// false, after reporting it, when the file ends inside it.
bool skip_comment_in_text(Compiler& c)
{
    auto& lex = c.lex;
    for (;;) {
        if (const char* end = std::strstr(lex.input_ptr, "*/")) {
            lex.input_ptr = end + 2;
            return true;
        }
        if (!read_comment_line_x(c)) {
            report_error(c, "Unterminated comment");
            return false;
        }
    }
}

// Reads the token at input_ptr in source_line (white space and comments before it skipped),
// going on to the next lines of the file, and to the directives between them, as a call's
// arguments need. False at the end of the file.
bool read_source_token(Compiler& c, PpToken& token)
{
    auto& lex = c.lex;
    std::uint8_t flags = 0;
    for (;;) {
        const char* p = lex.input_ptr;
        while (is_blank(*p))
            ++p;
        if (p != lex.input_ptr)
            flags = PP_SPACE;
        lex.input_ptr = p;
        if (*p == '\0' || (p[0] == '/' && p[1] == '/')) {
            if (next_line_x(c, LINES_IN_FILE) == 0)
                return false;
            flags = PP_SPACE;
            continue;
        }
        if (p[0] == '/' && p[1] == '*') {
            lex.input_ptr = p + 2;
            if (!skip_comment_in_text(c))
                return false;
            flags = PP_SPACE;
            continue;
        }
        token = take_line_token(c, p, flags);
        return true;
    }
}

// After a function-like macro's name in the source text: is the next token a "("? It may stand
// on a later line; a directive line before it ends the search (the directive is carried out).
bool source_paren_follows(Compiler& c)
{
    auto& lex = c.lex;
    for (;;) {
        const char* p = lex.input_ptr;
        while (is_blank(*p))
            ++p;
        lex.input_ptr = p;
        if (*p == '\0' || (p[0] == '/' && p[1] == '/')) {
            if (next_line_x(c, LINES_UNTIL_DIRECTIVE) != 1)
                return false;
            continue;
        }
        if (p[0] == '/' && p[1] == '*') {
            lex.input_ptr = p + 2;
            if (!skip_comment_in_text(c))
                return false;
            continue;
        }
        if (*p != '(')
            return false;
        lex.input_ptr = p + 1;
        return true;
    }
}

void pop_context(Compiler& c)
{
    auto& e = expansion(c);
    int macro = e.contexts.back().macro;
    if (macro >= 0)
        table(c).entries[macro].active = false;
    e.contexts.pop_back();
}

// The next token to rescan: from the innermost context above the floor; below it, only when
// allowed, from the source text. A context is left (and its macro may be replaced again) when
// a token is asked for after its last one.
bool next_token(Compiler& c, PpToken& token, bool from_source)
{
    auto& e = expansion(c);
    while (e.contexts.size() > e.floor) {
        PpContext& cx = e.contexts.back();
        if (cx.pos < cx.end) {
            token = e.tokens[cx.pos++];
            return true;
        }
        pop_context(c);
    }
    return from_source && read_source_token(c, token);
}

// Is a function-like macro's name followed by "("? Consumes it if so.
bool paren_follows(Compiler& c, bool from_source)
{
    auto& e = expansion(c);
    while (e.contexts.size() > e.floor) {
        PpContext& cx = e.contexts.back();
        if (cx.pos < cx.end) {
            if (!is_punct(c, e.tokens[cx.pos], "("))
                return false;
            ++cx.pos;
            return true;
        }
        pop_context(c);
    }
    return from_source && source_paren_follows(c);
}

// Pre: the "(" was read. Collects the arguments onto e.args: a comma outside inner parentheses
// ends one. False (after the error) when the call is cut short or has the wrong number.
bool collect_args(Compiler& c, const MacroX& macro, const PpToken& name, bool from_source)
{
    auto& e = expansion(c);
    const std::size_t first = e.args.size();
    bool saved = c.pp.in_macro_call;
    c.pp.in_macro_call = true;
    int depth = 0;
    auto begin = static_cast<std::uint32_t>(e.tokens.size());
    bool complete = false;
    PpToken token;
    while (next_token(c, token, from_source)) {
        if (token.kind == PP_PUNCT && token.length == 1) {
            char ch = e.text[token.text];
            if (ch == '(') {
                ++depth;
            } else if (ch == ')' && depth > 0) {
                --depth;
            } else if ((ch == ')' || ch == ',') && depth == 0) {
                auto end = static_cast<std::uint32_t>(e.tokens.size());
                e.args.push_back({begin, end, 0, 0, false});
                begin = end;
                if (ch == ')') {
                    complete = true;
                    break;
                }
                continue;
            }
        }
        e.tokens.push_back(token);
        check_size(c);
    }
    c.pp.in_macro_call = saved;
    if (!complete) {
        report_error_text(c, "Unterminated macro call", spelled(c, name).c_str());
        return false;
    }
    std::size_t count = e.args.size() - first;
    // f() passes no argument to a macro without parameters, one empty argument to others.
    if (macro.param_count == 0 && count == 1 && e.args.back().begin == e.args.back().end)
        count = 0;
    if (static_cast<int>(count) != macro.param_count) {
        report_error_text(c, "Wrong number of macro arguments", spelled(c, name).c_str());
        return false;
    }
    return true;
}

void rescan(Compiler& c, bool to_text, bool from_source);

// Rescans tokens[begin, end) on their own (nothing after them can complete a call); the result
// is appended to the tokens. Returns the index of its first token.
std::uint32_t rescan_list(Compiler& c, std::uint32_t begin, std::uint32_t end)
{
    auto& e = expansion(c);
    if (++e.depth > EXPANSION_DEPTH)
        report_fatal(c, "Macro expansion to deep");
    std::size_t saved_floor = e.floor;
    e.floor = e.contexts.size();
    e.contexts.push_back({begin, end, -1});
    std::size_t out_base = e.out.size();
    rescan(c, false, false);
    auto first = static_cast<std::uint32_t>(e.tokens.size());
    e.tokens.insert(e.tokens.end(), e.out.begin() + static_cast<std::ptrdiff_t>(out_base), e.out.end());
    e.out.resize(out_base);
    e.floor = saved_floor;
    --e.depth;
    check_size(c);
    return first;
}

std::uint32_t tokenize_body(Compiler& c, const MacroX& macro)
{
    auto& e = expansion(c);
    auto first = static_cast<std::uint32_t>(e.tokens.size());
    const char* p = c.pp.macro_space + macro.body;
    std::uint8_t flags = 0;
    while (*p) {
        if (*p == ' ') {
            flags = PP_SPACE;
            ++p;
            continue;
        }
        std::uint8_t kind;
        bool unterminated = false;
        const char* end = scan_pp_token(p, kind, unterminated);
        std::string_view text{p, static_cast<std::size_t>(end - p)};
        PpToken token = make_token(c, kind, text, flags | (unterminated ? PP_UNTERMINATED : 0));
        if (kind == PP_IDENT && macro.param_count > 0)
            token.param = static_cast<std::int16_t>(param_index(c, macro, text));
        e.tokens.push_back(token);
        flags = 0;
        p = end;
    }
    return first;
}

// # of an argument: its spelling as a string literal, white space between tokens as one blank,
// and a backslash before each quote and backslash of its string literals and constants.
PpToken stringize(Compiler& c, const ArgRange& arg)
{
    auto& e = expansion(c);
    std::string s = "\"";
    for (std::uint32_t k = arg.begin; k < arg.end; ++k) {
        const PpToken& token = e.tokens[k];
        if (k > arg.begin && (token.flags & PP_SPACE))
            s += ' ';
        std::string_view text = token_spelling(c, token);
        if (token.kind == PP_STRING || token.kind == PP_CHAR) {
            for (char ch : text) {
                if (ch == '"' || ch == '\\')
                    s += '\\';
                s += ch;
            }
        } else {
            s += text;
        }
    }
    s += '"';
    return make_token(c, PP_STRING, s);
}

// Pushes left ## right: one token made of both spellings; an empty argument (placemarker) on
// either side gives the other.
void paste(Compiler& c, PpToken left, PpToken right)
{
    auto& e = expansion(c);
    if (left.kind == PP_PLACEMARKER) {
        right.flags = static_cast<std::uint8_t>((right.flags & ~PP_SPACE) | (left.flags & PP_SPACE));
        e.tokens.push_back(right);
        return;
    }
    if (right.kind == PP_PLACEMARKER) {
        e.tokens.push_back(left);
        return;
    }
    std::string joined = spelled(c, left);
    joined += token_spelling(c, right);
    std::uint8_t kind;
    bool unterminated = false;
    const char* end = scan_pp_token(joined.c_str(), kind, unterminated);
    if (end != joined.c_str() + joined.size() || unterminated) {
        report_error_text(c, "Invalid token paste", joined.c_str());
        e.tokens.push_back(left);
        e.tokens.push_back(right);
        return;
    }
    e.tokens.push_back(make_token(c, kind, joined, left.flags & PP_SPACE));
}

// The replacement list of a call: parameters replaced by their arguments (as written next to
// # and ##, fully replaced elsewhere), then every ## of the body carried out. Returns the index
// of its first token; it runs to the end of the tokens.
std::uint32_t substitute(Compiler& c, const MacroX& macro, std::uint32_t body, std::size_t arg_base,
                         std::uint8_t name_space)
{
    auto& e = expansion(c);
    const auto body_end = static_cast<std::uint32_t>(e.tokens.size());
    const bool function_like = macro.param_count >= 0;
    auto is_paste = [&](std::uint32_t i) {
        return i >= body && i < body_end && is_punct(c, e.tokens[i], "##");
    };
    auto is_stringized = [&](std::uint32_t i) {
        return function_like && i > body && is_punct(c, e.tokens[i - 1], "#") && !is_paste(i - 1);
    };
    // Arguments are replaced first, so that the list below grows in one piece.
    for (std::uint32_t i = body; i < body_end; ++i) {
        std::int16_t param = e.tokens[i].param;
        if (param >= 0 && !is_stringized(i) && !is_paste(i - 1) && !is_paste(i + 1)) {
            ArgRange& arg = e.args[arg_base + param];
            if (!arg.expanded) {
                std::uint32_t first = rescan_list(c, arg.begin, arg.end);
                ArgRange& done = e.args[arg_base + param];
                done.expanded_begin = first;
                done.expanded_end = static_cast<std::uint32_t>(e.tokens.size());
                done.expanded = true;
            }
        }
    }
    const auto list = static_cast<std::uint32_t>(e.tokens.size());
    bool pastes = false;
    for (std::uint32_t i = body; i < body_end; ++i) {
        PpToken token = e.tokens[i];
        auto space = static_cast<std::uint8_t>(i == body ? name_space : token.flags & PP_SPACE);
        if (function_like && is_punct(c, token, "#") && !is_paste(i) && i + 1 < body_end && e.tokens[i + 1].param >= 0) {
            PpToken s = stringize(c, e.args[arg_base + e.tokens[i + 1].param]);
            s.flags = space;
            e.tokens.push_back(s);
            ++i;
            continue;
        }
        if (is_paste(i)) {
            token.kind = PP_PASTE;
            token.flags = space;
            e.tokens.push_back(token);
            pastes = true;
            continue;
        }
        if (token.param >= 0) {
            const ArgRange& arg = e.args[arg_base + token.param];
            bool raw = is_paste(i - 1) || is_paste(i + 1);
            std::uint32_t from = raw ? arg.begin : arg.expanded_begin;
            std::uint32_t to = raw ? arg.end : arg.expanded_end;
            if (from == to && raw)
                e.tokens.push_back(make_token(c, PP_PLACEMARKER, "", space));
            for (std::uint32_t k = from; k < to; ++k) {
                PpToken copy = e.tokens[k];
                if (k == from)
                    copy.flags = static_cast<std::uint8_t>((copy.flags & ~PP_SPACE) | space);
                e.tokens.push_back(copy);
            }
            continue;
        }
        token.flags = static_cast<std::uint8_t>((token.flags & ~PP_SPACE) | space);
        token.param = -1;
        e.tokens.push_back(token);
    }
    if (!pastes)
        return list;
    const auto list_end = static_cast<std::uint32_t>(e.tokens.size());
    const auto pasted = list_end;
    for (std::uint32_t j = list; j < list_end; ++j) {
        PpToken token = e.tokens[j];
        if (token.kind == PP_PASTE && e.tokens.size() > pasted && j + 1 < list_end) {
            PpToken left = e.tokens.back();
            e.tokens.pop_back();
            paste(c, left, e.tokens[++j]);
            continue;
        }
        e.tokens.push_back(token);
    }
    auto kept = std::remove_if(e.tokens.begin() + pasted, e.tokens.end(),
                               [](const PpToken& t) { return t.kind == PP_PLACEMARKER; });
    e.tokens.erase(kept, e.tokens.end());
    return pasted;
}

// Replaces a macro whose name was just read (and for a function-like one its "("): its
// replacement becomes the innermost context, with the macro active while it is rescanned.
void replace_macro(Compiler& c, int index, const PpToken& name, bool from_source)
{
    auto& e = expansion(c);
    const MacroX macro = table(c).entries[index];  // a directive inside the call may change the entry
    const std::size_t arg_base = e.args.size();
    if (macro.param_count >= 0 && !collect_args(c, macro, name, from_source)) {
        e.args.resize(arg_base);
        return;
    }
    std::uint32_t body = tokenize_body(c, macro);
    std::uint32_t list = substitute(c, macro, body, arg_base, name.flags & PP_SPACE);
    e.args.resize(arg_base);
    check_size(c);
    e.contexts.push_back({list, static_cast<std::uint32_t>(e.tokens.size()), index});
    table(c).entries[index].active = true;
}

PpToken builtin_value(Compiler& c, std::uint8_t builtin, std::uint8_t flags)
{
    const auto& level = c.pp.levels[c.pp.level];
    if (builtin == MACRO_LINE)
        return make_token(c, PP_NUMBER, std::to_string(level.line), flags);
    // The name as diagnostics give it, without the quotes or brackets of an #include.
    std::string_view file = level.name;
    if (file.size() >= 2 && ((file.front() == '"' && file.back() == '"') || (file.front() == '<' && file.back() == '>')))
        file = file.substr(1, file.size() - 2);
    std::string name = "\"";
    for (char ch : file) {
        if (ch == '"' || ch == '\\')
            name += '\\';
        name += ch;
    }
    name += '"';
    return make_token(c, PP_STRING, name, flags);
}

void emit(Compiler& c, const PpToken& token, bool to_text)
{
    auto& e = expansion(c);
    if (token.kind == PP_PLACEMARKER)
        return;
    if (!to_text) {
        e.out.push_back(token);
        return;
    }
    if (!e.result.empty())
        e.result += ' ';
    std::string_view text = token_spelling(c, token);
    e.result += text;
    if (token.flags & PP_UNTERMINATED) {
        // Closed here (the error was given), so that the lexer reads no further than the token.
        if (!text.empty() && text.back() == '\\')
            e.result += ' ';
        e.result += token.kind == PP_STRING ? '"' : '\'';
    }
}

// Reads the contexts above the floor to their end, replacing macros; what is left goes to the
// result text or to e.out. With from_source the source text may complete a call.
void rescan(Compiler& c, bool to_text, bool from_source)
{
    PpToken token;
    while (next_token(c, token, false)) {
        if (token.kind == PP_IDENT && !(token.flags & PP_NOEXPAND)) {
            int m = find_macro_x(c, token_spelling(c, token));
            if (m >= 0) {
                const MacroX& macro = table(c).entries[m];
                if (macro.active) {
                    token.flags |= PP_NOEXPAND;
                } else if (macro.builtin != MACRO_PLAIN) {
                    token = builtin_value(c, macro.builtin, token.flags & PP_SPACE);
                } else if (macro.param_count < 0 || paren_follows(c, from_source)) {
                    replace_macro(c, m, token, from_source);
                    continue;
                }
            }
        }
        emit(c, token, to_text);
    }
    check_size(c);
}

}  // namespace

TokenScope::TokenScope(Compiler& c)
    : c_(c), tokens_(c.pp.expansion.tokens.size()), text_(c.pp.expansion.text.size())
{
}

TokenScope::~TokenScope()
{
    c_.pp.expansion.tokens.resize(tokens_);
    c_.pp.expansion.text.resize(text_);
}

std::string_view token_spelling(const Compiler& c, const PpToken& token)
{
    return {c.pp.expansion.text.data() + token.text, token.length};
}

bool is_punct(const Compiler& c, const PpToken& token, std::string_view text)
{
    if (token.kind != PP_PUNCT || token.length != text.size())
        return false;
    const char* spelling = c.pp.expansion.text.data() + token.text;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (spelling[i] != text[i])
            return false;
    return true;
}

PpToken make_token(Compiler& c, std::uint8_t kind, std::string_view spelling, std::uint8_t flags)
{
    auto& e = expansion(c);
    PpToken token{static_cast<std::uint32_t>(e.text.size()), static_cast<std::uint32_t>(spelling.size()), kind, flags, -1};
    e.text += spelling;
    return token;
}

const char* scan_pp_token(const char* p, std::uint8_t& kind, bool& unterminated)
{
    auto ch = static_cast<unsigned char>(*p);
    if (is_ident_start(ch)) {
        while (is_ident_char(*++p)) {
        }
        kind = PP_IDENT;
        return p;
    }
    if (is_digit(ch) || (ch == '.' && is_digit(p[1]))) {
        // A pp-number: digits, letters, underscores and dots, and a sign after an e or E.
        ++p;
        for (;;) {
            if ((*p == '+' || *p == '-') && (p[-1] == 'e' || p[-1] == 'E'))
                ++p;
            else if (is_ident_char(*p) || *p == '.')
                ++p;
            else
                break;
        }
        kind = PP_NUMBER;
        return p;
    }
    if (ch == '"' || ch == '\'') {
        ++p;
        while (*p && *p != static_cast<char>(ch)) {
            if (*p == '\\' && p[1])
                ++p;
            ++p;
        }
        if (*p)
            ++p;
        else
            unterminated = true;
        kind = ch == '"' ? PP_STRING : PP_CHAR;
        return p;
    }
    int length = punct_length(p);
    kind = length > 0 ? PP_PUNCT : PP_OTHER;
    return p + (length > 0 ? length : 1);
}

bool comment_open_after(const char* p, bool in_comment)
{
    for (;;) {
        if (in_comment) {
            const char* end = std::strstr(p, "*/");
            if (!end)
                return true;
            p = end + 2;
            in_comment = false;
        }
        p += std::strcspn(p, "/\"'");
        if (*p == '\0')
            return false;
        if (*p == '/') {
            if (p[1] == '/')
                return false;
            if (p[1] == '*') {
                in_comment = true;
                p += 2;
            } else {
                ++p;
            }
            continue;
        }
        // A string or character constant: a comment marker inside it is none. One left open
        // ends with the line.
        char quote = *p++;
        while (*p && *p != quote) {
            if (*p == '\\' && p[1])
                ++p;
            ++p;
        }
        if (*p == '\0')
            return false;
        ++p;
    }
}

int find_macro_x(Compiler& c, std::string_view name)
{
    return find_hashed(c, name, hash_name(name));
}

void start_macros_x(Compiler& c)
{
    auto& t = table(c);
    std::fill(std::begin(t.buckets), std::end(t.buckets), std::int16_t{-1});
    c.pp.macro_used = 0;
    // __DATE__ and __TIME__ tell when the compilation ran; SOURCE_DATE_EPOCH (seconds since
    // 1970, UTC) fixes them for reproducible output.
    std::time_t now = std::time(nullptr);
    std::tm when{};
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    char* end = nullptr;
    long long fixed = epoch ? std::strtoll(epoch, &end, 10) : 0;
    if (epoch && *epoch && end && *end == '\0' && fixed >= 0) {
        now = static_cast<std::time_t>(fixed);
        gmtime_r(&now, &when);
    } else {
        localtime_r(&now, &when);
    }
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char date[32], time_of_day[32];
    std::snprintf(date, sizeof date, "\"%s %2d %04d\"", months[when.tm_mon % 12], when.tm_mday % 100,
                  (when.tm_year + 1900) % 10000);
    std::snprintf(time_of_day, sizeof time_of_day, "\"%02d:%02d:%02d\"", when.tm_hour % 100, when.tm_min % 100,
                  when.tm_sec % 100);
    auto predefine = [&](std::string_view name, std::string_view body, std::uint8_t builtin) {
        MacroX m{};
        m.name = store_text(c, name);
        m.params = m.name;
        m.body = store_text(c, body);
        m.hash = hash_name(name);
        m.param_count = -1;
        m.builtin = builtin;
        m.predefined = true;
        add_macro(c, m);
    };
    // The space check counts from a base of 0 while these are stored.
    t.space_base = 0;
    predefine("__FILE__", "", MACRO_FILE);
    predefine("__LINE__", "", MACRO_LINE);
    predefine("__DATE__", date, MACRO_PLAIN);
    predefine("__TIME__", time_of_day, MACRO_PLAIN);
    predefine("__STDC__", "1", MACRO_PLAIN);
    predefine("__VELTA_X__", "1", MACRO_PLAIN);
    t.space_base = c.pp.macro_used;
    t.user_count = 0;
}

const char* expand_macro_here(Compiler& c)
{
    auto& lex = c.lex;
    const char* start = lex.input_ptr;
    const char* end = start;
    std::uint32_t hash = HASH_START;
    while (is_ident_char(*end))
        hash = hash_step(hash, *end++);
    std::string_view name{start, static_cast<std::size_t>(end - start)};
    int m = find_hashed(c, name, hash);
    if (m < 0)
        return nullptr;
    auto& e = expansion(c);
    e.tokens.clear();
    e.text.clear();
    e.contexts.clear();
    e.out.clear();
    e.args.clear();
    e.result.clear();
    e.floor = 0;
    e.depth = 0;
    e.tokens.push_back(make_token(c, PP_IDENT, name));
    e.contexts.push_back({0, 1, -1});
    lex.input_ptr = end;
    rescan(c, true, true);
    return e.result.c_str();
}

std::uint32_t tokenize_directive_rest(Compiler& c)
{
    auto& e = expansion(c);
    auto& lex = c.lex;
    auto first = static_cast<std::uint32_t>(e.tokens.size());
    std::uint8_t flags = 0;
    for (;;) {
        const char* p = lex.input_ptr;
        while (is_blank(*p))
            ++p;
        if (p != lex.input_ptr)
            flags = PP_SPACE;
        if (*p == '\0' || (p[0] == '/' && p[1] == '/')) {
            lex.input_ptr = p + std::strlen(p);
            break;
        }
        if (p[0] == '/' && p[1] == '*') {
            lex.input_ptr = p + 2;
            if (!skip_comment_in_text(c))
                break;
            flags = PP_SPACE;
            continue;
        }
        e.tokens.push_back(take_line_token(c, p, flags));
        check_size(c);
        flags = 0;
    }
    return first;
}

std::uint32_t replace_tokens(Compiler& c, std::uint32_t begin)
{
    return rescan_list(c, begin, static_cast<std::uint32_t>(expansion(c).tokens.size()));
}

void define_macro_x(Compiler& c, std::uint32_t begin)
{
    auto& e = expansion(c);
    auto& t = table(c);
    const auto end = static_cast<std::uint32_t>(e.tokens.size());
    if (begin == end || e.tokens[begin].kind != PP_IDENT) {
        report_error(c, "Macro name required");
        return;
    }
    const std::string name = spelled(c, e.tokens[begin]);
    if (!may_define(c, name))
        return;
    std::uint32_t i = begin + 1;
    int param_count = -1;
    std::string params;  // each name ended by a NUL
    // A "(" directly after the name (no blank between) opens the parameter list.
    if (i < end && !(e.tokens[i].flags & PP_SPACE) && is_punct(c, e.tokens[i], "(")) {
        param_count = 0;
        ++i;
        bool closed = false;
        if (i < end && is_punct(c, e.tokens[i], ")")) {
            ++i;
            closed = true;
        } else {
            while (i < end && e.tokens[i].kind == PP_IDENT) {
                std::string param = spelled(c, e.tokens[i]);
                bool duplicate = false;
                for (std::size_t at = 0; at < params.size(); at = params.find('\0', at) + 1)
                    duplicate |= params.compare(at, params.find('\0', at) - at, param) == 0;
                if (duplicate)
                    break;
                params += param;
                params += '\0';
                ++param_count;
                ++i;
                if (i < end && is_punct(c, e.tokens[i], ",")) {
                    ++i;
                    continue;
                }
                if (i < end && is_punct(c, e.tokens[i], ")")) {
                    ++i;
                    closed = true;
                }
                break;
            }
        }
        if (!closed) {
            report_error_text(c, "Bad macro parameters", name.c_str());
            return;
        }
    }
    auto names_param = [&](std::uint32_t k) {
        if (k >= end || e.tokens[k].kind != PP_IDENT)
            return false;
        std::string word = spelled(c, e.tokens[k]);
        for (std::size_t at = 0; at < params.size(); at = params.find('\0', at) + 1)
            if (params.compare(at, params.find('\0', at) - at, word) == 0)
                return true;
        return false;
    };
    std::string body;
    for (std::uint32_t k = i; k < end; ++k) {
        const PpToken& token = e.tokens[k];
        if (param_count >= 0 && is_punct(c, token, "#") && !names_param(k + 1)) {
            report_error_text(c, "Missing macro parameter after #", name.c_str());
            return;
        }
        if (is_punct(c, token, "##") && (k == i || k + 1 == end)) {
            report_error_text(c, "Misplaced ##", name.c_str());
            return;
        }
        if (k > i && (token.flags & PP_SPACE))
            body += ' ';
        body += token_spelling(c, token);
    }
    if (int existing = find_macro_x(c, name); existing >= 0) {
        MacroX& m = t.entries[existing];
        if (m.param_count == param_count && params_text(c, m) == params && body == c.pp.macro_space + m.body)
            return;  // the same definition again
        report_error_text(c, "Macro redefined", name.c_str());
        // The new definition holds from here on.
        m.params = store_text(c, params);
        m.body = store_text(c, body);
        m.param_count = static_cast<std::int16_t>(param_count);
        return;
    }
    if (t.user_count == MACRO_COUNT_X)
        report_fatal(c, "Too many defines");
    MacroX m{};
    m.name = store_text(c, name);
    m.params = store_text(c, params);
    m.body = store_text(c, body);
    m.hash = hash_name(name);
    m.param_count = static_cast<std::int16_t>(param_count);
    m.builtin = MACRO_PLAIN;
    m.predefined = false;
    m.active = false;
    add_macro(c, m);
    ++t.user_count;
}

void undefine_macro_x(Compiler& c, std::uint32_t begin)
{
    auto& e = expansion(c);
    const auto end = static_cast<std::uint32_t>(e.tokens.size());
    if (begin == end || e.tokens[begin].kind != PP_IDENT) {
        report_error(c, "Macro name required");
        return;
    }
    const std::string name = spelled(c, e.tokens[begin]);
    if (begin + 1 < end)
        report_error(c, "Extra text after #undef");
    if (!may_define(c, name))
        return;
    if (int m = find_macro_x(c, name); m >= 0) {
        remove_macro(c, m);
        --table(c).user_count;
    }
}

}  // namespace veltacc
