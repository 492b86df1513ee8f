#include "preprocessor.h"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compiler.h"

namespace veltacc {
namespace {

std::string directory_of(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The product's include directory: ../include beside the directory of the veltacc program.
std::string product_include_dir(Compiler& c)
{
    std::string program = c.driver.program_path;
    if (program.find('/') == std::string::npos) {
        char buffer[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0)
            return std::string();
        program.assign(buffer, static_cast<std::size_t>(n));
    }
    return directory_of(program) + "../include/";
}

// Opens an include file: the name as written first; only then, without its quotes or brackets,
// a quoted name beside the including file, the name itself (from the current directory), and the
// name in the product include directory. Only regular files are read: a device or a pipe could
// feed the compiler without end. Fills `refused` with a path found that is no regular file.
bool open_include(Compiler& c, const std::string& name, IncludeLevel& level, std::string& refused)
{
    auto attempt = [&](const std::string& path) {
        struct stat info;
        if (stat(path.c_str(), &info) != 0)
            return false;
        if (!S_ISREG(info.st_mode)) {
            if (refused.empty() && !S_ISDIR(info.st_mode))
                refused = path;
            return false;
        }
        auto file = open_source(path);
        if (!file)
            return false;
        if (is_output_target(c.driver, path)) {
            c.driver.output_refused = true;  // the run ends before the output is put in place
            report_fatal(c, "Output file is the same as an input file");
        }
        level.file = std::move(file);
        level.stream = level.file.get();
        level.buffer_pos = level.buffer_len = 0;
        level.directory = directory_of(path);
        return true;
    };
    if (attempt(name))
        return true;
    if (name.size() < 2)
        return false;
    bool quoted = name.front() == '"' && name.back() == '"';
    bool bracketed = name.front() == '<' && name.back() == '>';
    if (!quoted && !bracketed)
        return false;
    std::string bare = name.substr(1, name.size() - 2);
    if (bare.empty())
        return false;
    if (bare.front() == '/')
        return attempt(bare);  // an absolute name has no directory to be searched in
    if (quoted && attempt(c.pp.levels[c.pp.level].directory + bare))
        return true;
    if (attempt(bare))
        return true;
    std::string product = product_include_dir(c);
    return !product.empty() && attempt(product + bare);
}

void end_conditional(Compiler& c, int level)
{
    if (c.pp.cond_state < level)
        report_fatal(c, "Improper #else/#endif");
    c.pp.cond_state = static_cast<std::uint8_t>(level - 1);
}

void skip_conditional(Compiler& c)
{
    auto& lex = c.lex;
    auto& level = c.pp.levels[c.pp.level];
    for (;;) {
        if (match_word(c, "#else")) {
            end_conditional(c, 2);
            return;
        }
        ++level.line;
        lex.input_ptr = lex.source_line;
        if (!read_source_line(c))
            report_fatal(c, "Unterminated conditional");
        if (c.driver.options.opt_warnings)
            warn_skipped_line(c);
        if (match_word(c, "#endif")) {
            end_conditional(c, 1);
            return;
        }
    }
}

void define_macro(Compiler& c)
{
    auto& pp = c.pp;
    if (pp.macro_count == MACRO_COUNT)
        report_fatal(c, "Too many defines");
    const char* name = store_macro_text(c, read_word(c));
    store_macro_text(c, read_word(c));
    warn_macro_definition(c, name, c.lex.input_ptr);
    pp.macro_names[pp.macro_count++] = static_cast<std::uint16_t>(name - pp.macro_space);
}

void check_include_depth(Compiler& c)
{
    if (c.pp.level == (c.extended() ? INCLUDE_LEVELS_X : INCLUDE_LEVELS) - 1)
        report_fatal(c, "Too many includes");
}

// Pre: check_include_depth passed. `name` as written, quotes or brackets included.
void include_named(Compiler& c, const std::string& name)
{
    auto& pp = c.pp;
    auto& next = pp.levels[pp.level + 1];
    std::string refused;
    if (!open_include(c, name, next, refused)) {
        if (!refused.empty())
            report_error_text(c, "Not a regular file", refused.c_str());
        else
            report_error_text(c, "Unable to open", name.c_str());
        return;
    }
    next.saved_line = pp.levels[pp.level].line;
    next.name = name;
    next.line = 0;
    next.spliced = 0;
    ++pp.level;
}

void include_file(Compiler& c)
{
    check_include_depth(c);
    include_named(c, read_word(c));
}

// An included file has ended: back to the file that included it.
void leave_include(Compiler& c)
{
    auto& pp = c.pp;
    auto& level = pp.levels[pp.level];
    level.file.reset();
    level.stream = nullptr;
    level.buffer_pos = level.buffer_len = 0;
    --pp.level;
    pp.levels[pp.level].line = level.saved_line;
    clear_line(c);
}

// -l: a decimal number and a colon at the start of a line give its line number.
void take_line_prefix(Compiler& c)
{
    auto& lex = c.lex;
    if (!c.driver.options.opt_line_prefix || !is_digit(lex.input_ptr[0]))
        return;
    const char* start = lex.input_ptr;
    std::uint16_t number = scan_number(c, 10, 0);
    if (*lex.input_ptr == ':') {
        ++lex.input_ptr;
        c.pp.levels[c.pp.level].line = number;
    } else {
        lex.input_ptr = start;
    }
}

[[gnu::noinline, gnu::cold]] void report_faults(Compiler& c)
{
    if (c.pp.line_too_long)
        report_error(c, "Line too long");
    if (c.pp.line_has_nul)
        report_error_text(c, "Illegal character", character_text('\0').c_str());
}

inline void report_line_faults(Compiler& c)
{
    if (c.pp.line_too_long || c.pp.line_has_nul)
        report_faults(c);
}

bool directive(Compiler& c)
{
    if (match_word(c, "#define")) {
        define_macro(c);
    } else if (match_word(c, "#include")) {
        include_file(c);
    } else if (match_word(c, "#ifdef")) {
        c.pp.cond_state = 2;
        if (!find_macro(c))
            skip_conditional(c);
    } else if (match_word(c, "#ifndef")) {
        c.pp.cond_state = 2;
        if (find_macro(c))
            skip_conditional(c);
    } else if (match_word(c, "#else")) {
        end_conditional(c, 2);
        skip_conditional(c);
    } else if (match_word(c, "#endif")) {
        end_conditional(c, 1);
    } else if (match_word(c, "#file")) {
        c.pp.levels[c.pp.level].name = read_word(c);
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<TextInput> open_source(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return nullptr;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FdInput>(fd, true);
}

namespace {

// Reads one physical line into `line`, keeping at most `room` characters; returns how many, or
// -1 at the end of the file.
int read_line_into(Compiler& c, char* line, int room)
{
    auto& level = c.pp.levels[c.pp.level];
    line[0] = '\0';
    int stored = 0;
    bool any = false;
    c.pp.line_too_long = false;
    c.pp.line_has_nul = false;
    char last = '\0';
    // A line is never split: what does not fit is read and dropped up to the line feed.
    for (;;) {
        if (level.buffer_pos == level.buffer_len) {
            if (!level.stream)
                break;
            // A read error ends the file like its end.
            std::size_t got = level.stream->read(level.buffer, sizeof level.buffer);
            if (got == 0) {
                level.stream = nullptr;
                break;
            }
            level.buffer_pos = 0;
            level.buffer_len = static_cast<int>(got);
        }
        // Fast path: a run of ordinary characters up to the line feed moves in one piece.
        {
            const char* from = level.buffer + level.buffer_pos;
            int avail = level.buffer_len - level.buffer_pos;
            int n = 0;
            while (n < avail && from[n] != '\n' && from[n] != '\r' && from[n] != 0x1A && from[n] != '\0')
                ++n;
            if (n > 0) {
                int left = room - stored;
                int copied = n < left ? n : left;
                std::memcpy(line + stored, from, static_cast<std::size_t>(copied));
                stored += copied;
                if (copied < n)
                    c.pp.line_too_long = true;
                last = from[n - 1];
                level.buffer_pos += n;
                any = true;
                continue;
            }
        }
        char ch = level.buffer[level.buffer_pos++];
        if (ch == 0x1A) {
            // Ctrl+Z ends the file for good, even when more bytes follow it.
            level.stream = nullptr;
            level.buffer_pos = level.buffer_len = 0;
            break;
        }
        any = true;
        if (ch == '\n')
            break;
        if (ch == '\r')
            continue;
        // A NUL would end the line text early: it stands as a blank and is reported.
        c.pp.line_has_nul = true;
        last = ' ';
        if (stored < room)
            line[stored++] = ' ';
        else
            c.pp.line_too_long = true;
    }
    line[stored] = '\0';
    c.pp.line_last = last;
    return any ? stored : -1;
}

}  // namespace

bool read_source_line(Compiler& c) { return read_line_into(c, c.lex.source_line, LINE_SIZE - 1) >= 0; }


void preprocess_line(Compiler& c)
{
    if (c.extended()) {
        next_line_x(c, LINES_TO_END);
        return;
    }
    auto& pp = c.pp;
    auto& lex = c.lex;
    for (;;) {
        auto& level = pp.levels[pp.level];
        ++level.line;
        lex.input_ptr = lex.source_line;
        if (read_source_line(c))
            break;
        if (pp.level == 0) {
            --level.line;  // diagnostics of the end of the run name the last line
            end_of_main_file(c);
        }
        leave_include(c);
        return;
    }
    report_line_faults(c);
    if (c.driver.options.opt_comments)
        gen_comment(c, lex.source_line);
    take_line_prefix(c);
    if (c.driver.options.opt_warnings)
        warn_directive_line(c);
    if (lex.input_ptr[0] == '#' && directive(c))
        clear_line(c);
}

const char* match_word(Compiler& c, const char* word)
{
    const char* p = c.lex.input_ptr;
    std::size_t n = std::strlen(word);
    if (std::strncmp(p, word, n) != 0 || is_ident_char(p[n]))
        return nullptr;
    p += n;
    while (is_blank(*p))
        ++p;
    c.lex.input_ptr = p;
    return word + n + 1;
}

const char* find_macro(Compiler& c)
{
    auto& pp = c.pp;
    const char first = *c.lex.input_ptr;
    for (int i = 0; i < pp.macro_count; ++i) {
        const char* name = pp.macro_space + pp.macro_names[i];
        if (name[0] != first && name[0] != '\0')
            continue;
        if (const char* body = match_word(c, name))
            return body;
    }
    return nullptr;
}

char* read_word(Compiler& c)
{
    auto& lex = c.lex;
    const char* p = lex.input_ptr;
    while (is_blank(*p))
        ++p;
    char* out = lex.source_line;
    // The copy runs forward to the start of the line, so it never overtakes what it reads.
    while (*p && !is_blank(*p))
        *out++ = *p++;
    lex.input_ptr = p;
    *out = '\0';
    return lex.source_line;
}

const char* store_macro_text(Compiler& c, const char* text)
{
    auto& pp = c.pp;
    const char* start = pp.macro_space + pp.macro_used;
    for (;;) {
        if (pp.macro_used == MACRO_SPACE)
            report_fatal(c, "Macro space exhausted");
        char ch = *text++;
        pp.macro_space[pp.macro_used++] = ch;
        if (ch == '\0')
            break;
    }
    return start;
}

// The extended language (-x): C89's directives, conditionals nested to any depth, a comment or a
// backslash-newline carrying a line on.

namespace {

bool skipping(const PreprocState& pp)
{
    return !pp.conditionals.empty() && pp.conditionals.back().state != COND_TAKING;
}

// Reads the next logical line of the current file into source_line: a physical line that ends in
// a backslash is joined with the next. The line keeps the number of its first physical line.
// False at the end of the file.
bool read_line_x(Compiler& c)
{
    auto& pp = c.pp;
    auto& level = pp.levels[pp.level];
    level.line = static_cast<std::uint16_t>(level.line + 1 + level.spliced);
    level.spliced = 0;
    char* line = c.lex.source_line;
    c.lex.input_ptr = line;
    int stored = read_line_into(c, line, LINE_SIZE_X - 1);
    if (stored < 0) {
        --level.line;  // the last line read
        return false;
    }
    bool too_long = false, has_nul = false;
    // The backslash of a line cut short was dropped with its rest; the join goes on all the same,
    // so that the whole logical line is what is too long.
    while (pp.line_last == '\\') {
        if (!pp.line_too_long)
            line[--stored] = '\0';
        too_long |= pp.line_too_long;
        has_nul |= pp.line_has_nul;
        int more = read_line_into(c, line + stored, LINE_SIZE_X - 1 - stored);
        if (more < 0)
            break;
        ++level.spliced;
        stored += more;
    }
    pp.line_too_long |= too_long;
    pp.line_has_nul |= has_nul;
    return true;
}

// At the end of a file: every conditional opened in it is reported on the line of its #if.
void close_conditionals(Compiler& c)
{
    auto& pp = c.pp;
    auto& level = pp.levels[pp.level];
    std::size_t first = pp.conditionals.size();
    while (first > 0 && pp.conditionals[first - 1].level == pp.level)
        --first;
    std::uint16_t line = level.line;
    for (std::size_t i = first; i < pp.conditionals.size(); ++i) {
        level.line = pp.conditionals[i].line;
        report_error(c, "Unterminated conditional");
    }
    level.line = line;
    pp.conditionals.resize(first);
    pp.skip_in_comment = false;
}

// The rest of a conditional directive's line. With `directive` it is read as tokens and any is
// an error; without, it is passed over, its comments followed.
void rest_of_line(Compiler& c, const char* directive)
{
    if (!directive && skipping(c.pp)) {
        c.pp.skip_in_comment = comment_open_after(c.lex.input_ptr, false);
        return;
    }
    TokenScope scope(c);
    std::uint32_t first = tokenize_directive_rest(c);
    if (directive && first < c.pp.expansion.tokens.size())
        report_error(c, (std::string("Extra text after ") + directive).c_str());
}

// The text after a directive's name, its comments as blanks (one left open goes on over the next
// lines), for #error and #pragma, whose words need not be C's tokens.
std::string rest_as_text(Compiler& c)
{
    auto& lex = c.lex;
    std::string text;
    const char* p = lex.input_ptr;
    for (;;) {
        char ch = *p;
        if (ch == '\0' || (ch == '/' && p[1] == '/'))
            break;
        if (ch == '/' && p[1] == '*') {
            p += 2;
            const char* end;
            while (!(end = std::strstr(p, "*/"))) {
                if (!read_comment_line_x(c)) {
                    report_error(c, "Unterminated comment");
                    clear_line(c);
                    return text;
                }
                p = lex.input_ptr;
            }
            p = end + 2;
            ch = ' ';
        } else {
            ++p;
        }
        if (is_blank(ch)) {
            // White space, comments too, as one blank between words.
            if (!text.empty() && text.back() != ' ')
                text += ' ';
            continue;
        }
        // A string or constant is copied whole (a comment marker in it is none); a quote with
        // no partner on the line, as in "it's", is a character like any other.
        const char* close = nullptr;
        if (ch == '"' || ch == '\'') {
            close = p;
            while (*close && *close != ch)
                close += close[0] == '\\' && close[1] ? 2 : 1;
        }
        if (close && *close) {
            text.append(p - 1, static_cast<std::size_t>(close + 1 - (p - 1)));
            p = close + 1;
        } else {
            text += ch;
        }
    }
    lex.input_ptr = p + std::strlen(p);
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// #ifdef NAME and #ifndef NAME: 1 when NAME is a macro, 0 when not, -1 after an error.
int defined_test(Compiler& c, const char* directive)
{
    TokenScope scope(c);
    std::uint32_t first = tokenize_directive_rest(c);
    const auto& tokens = c.pp.expansion.tokens;
    if (first == tokens.size() || tokens[first].kind != PP_IDENT) {
        report_error(c, "Macro name required");
        return -1;
    }
    int found = find_macro_x(c, token_spelling(c, tokens[first])) >= 0;
    if (first + 1 < tokens.size())
        report_error(c, (std::string("Extra text after ") + directive).c_str());
    return found;
}

// #if, #ifdef and #ifndef in compiled text.
void open_conditional(Compiler& c, const std::string& word)
{
    auto& pp = c.pp;
    std::uint16_t line = pp.levels[pp.level].line;
    bool value;
    if (word == "if") {
        value = evaluate_if(c, "#if");
    } else {
        bool negated = word == "ifndef";
        int found = defined_test(c, negated ? "#ifndef" : "#ifdef");
        value = found >= 0 && (found == 1) != negated;
    }
    pp.conditionals.push_back({line, static_cast<std::uint8_t>(pp.level), value ? COND_TAKING : COND_WAITING, false});
}

// #elif, #else and #endif, in compiled or in skipped text.
void close_group(Compiler& c, const std::string& word)
{
    auto& pp = c.pp;
    bool fits = !pp.conditionals.empty() && pp.conditionals.back().level == pp.level;
    if (word == "endif") {
        if (!fits) {
            report_error(c, "Improper #else/#endif");
            rest_of_line(c, nullptr);
            return;
        }
        bool inside = pp.conditionals.back().state == COND_INSIDE_SKIPPED;
        pp.conditionals.pop_back();
        rest_of_line(c, inside ? nullptr : "#endif");
        return;
    }
    if (!fits || pp.conditionals.back().seen_else) {
        report_error(c, word == "else" ? "Improper #else/#endif" : "Improper #elif");
        rest_of_line(c, nullptr);
        return;
    }
    Conditional& top = pp.conditionals.back();
    if (word == "else") {
        top.seen_else = true;
        bool inside = top.state == COND_INSIDE_SKIPPED;
        if (top.state == COND_WAITING)
            top.state = COND_TAKING;
        else if (top.state == COND_TAKING)
            top.state = COND_DONE;
        rest_of_line(c, inside ? nullptr : "#else");
        return;
    }
    if (top.state == COND_WAITING) {
        if (evaluate_if(c, "#elif"))
            pp.conditionals.back().state = COND_TAKING;
        return;
    }
    if (top.state == COND_TAKING)
        top.state = COND_DONE;
    rest_of_line(c, nullptr);  // the expression of a group never taken is not evaluated
}

// A line of a skipped group: only the directives of conditionals count, and only outside comments.
void skipped_line(Compiler& c)
{
    auto& pp = c.pp;
    auto& lex = c.lex;
    const char* p = lex.input_ptr;
    if (!pp.skip_in_comment) {
        while (is_blank(*p))
            ++p;
        if (*p == '#') {
            ++p;
            while (is_blank(*p))
                ++p;
            const char* name = p;
            while (is_ident_char(*p))
                ++p;
            std::string word(name, static_cast<std::size_t>(p - name));
            lex.input_ptr = p;
            if (word == "if" || word == "ifdef" || word == "ifndef") {
                pp.conditionals.push_back({pp.levels[pp.level].line, static_cast<std::uint8_t>(pp.level),
                                           COND_INSIDE_SKIPPED, false});
            } else if (word == "elif" || word == "else" || word == "endif") {
                close_group(c, word);
                clear_line(c);
                return;
            }
        }
    }
    pp.skip_in_comment = comment_open_after(p, pp.skip_in_comment);
    clear_line(c);
}

void include_x(Compiler& c)
{
    auto& lex = c.lex;
    auto& tokens = c.pp.expansion.tokens;
    const char* p = lex.input_ptr;
    while (is_blank(*p))
        ++p;
    std::string name;
    std::uint32_t rest;
    if (*p == '"' || *p == '<') {
        // A header name is taken as written, without escapes.
        const char* end = std::strchr(p + 1, *p == '"' ? '"' : '>');
        if (!end) {
            report_error(c, "Improper #include");
            return;
        }
        name.assign(p, static_cast<std::size_t>(end + 1 - p));
        lex.input_ptr = end + 1;
        rest = tokenize_directive_rest(c);
    } else {
        std::uint32_t first = replace_tokens(c, tokenize_directive_rest(c));
        rest = first;
        if (first < tokens.size() && tokens[first].kind == PP_STRING) {
            name = token_spelling(c, tokens[first]);
            rest = first + 1;
        } else if (first < tokens.size() && is_punct(c, tokens[first], "<")) {
            for (rest = first; rest < tokens.size(); ++rest) {
                if (rest > first && (tokens[rest].flags & PP_SPACE))
                    name += ' ';
                name += token_spelling(c, tokens[rest]);
                if (is_punct(c, tokens[rest], ">"))
                    break;
            }
            if (rest == tokens.size()) {
                report_error(c, "Improper #include");
                return;
            }
            ++rest;
        } else {
            report_error(c, "Improper #include");
            return;
        }
    }
    if (rest < tokens.size()) {
        report_error(c, "Extra text after #include");
        return;
    }
    if (c.pp.in_macro_call) {
        report_error(c, "#include inside a macro call");
        return;
    }
    check_include_depth(c);
    include_named(c, name);
}

// #line N or #line N "name" (after macro replacement): the next line is line N (1 to 32767).
void line_x(Compiler& c)
{
    auto& tokens = c.pp.expansion.tokens;
    std::uint32_t first = replace_tokens(c, tokenize_directive_rest(c));
    auto end = static_cast<std::uint32_t>(tokens.size());
    long number = 0;
    bool valid = first < end && tokens[first].kind == PP_NUMBER;
    if (valid) {
        for (char ch : token_spelling(c, tokens[first])) {
            if (!is_digit(ch) || number > 32767) {
                valid = false;
                break;
            }
            number = number * 10 + (ch - '0');
        }
    }
    valid = valid && number >= 1 && number <= 32767;
    valid = valid && (first + 1 == end || (first + 2 == end && tokens[first + 1].kind == PP_STRING &&
                                           !(tokens[first + 1].flags & PP_UNTERMINATED)));
    if (!valid) {
        report_error(c, "Improper #line");
        return;
    }
    auto& level = c.pp.levels[c.pp.level];
    if (first + 2 == end) {
        std::string_view quoted = token_spelling(c, tokens[first + 1]);
        std::string name;
        for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
            if (quoted[i] == '\\' && (quoted[i + 1] == '\\' || quoted[i + 1] == '"') && i + 2 < quoted.size())
                ++i;
            name += quoted[i];
        }
        level.name = name;
    }
    level.line = static_cast<std::uint16_t>(number - 1);
    level.spliced = 0;
}

// Pre: input_ptr is just after the "#" of a directive line in compiled text.
void directive_x(Compiler& c)
{
    auto& lex = c.lex;
    const char* p = lex.input_ptr;
    while (is_blank(*p))
        ++p;
    const char* start = p;
    while (is_ident_char(*p))
        ++p;
    std::string word(start, static_cast<std::size_t>(p - start));
    lex.input_ptr = p;
    TokenScope scope(c);
    if (word.empty()) {
        // "#" alone is the null directive.
        std::uint32_t first = tokenize_directive_rest(c);
        if (first < c.pp.expansion.tokens.size())
            report_error_text(c, "Unknown directive",
                              ("#" + std::string(token_spelling(c, c.pp.expansion.tokens[first]))).c_str());
    } else if (word == "define") {
        define_macro_x(c, tokenize_directive_rest(c));
    } else if (word == "undef") {
        undefine_macro_x(c, tokenize_directive_rest(c));
    } else if (word == "include") {
        include_x(c);
    } else if (word == "if" || word == "ifdef" || word == "ifndef") {
        open_conditional(c, word);
    } else if (word == "elif" || word == "else" || word == "endif") {
        close_group(c, word);
    } else if (word == "line") {
        line_x(c);
    } else if (word == "error") {
        std::string text = rest_as_text(c);
        if (text.empty())
            report_error(c, "#error");
        else
            report_error_text(c, "#error", text.c_str());
    } else if (word == "pragma") {
        rest_as_text(c);  // no pragma is known: each is ignored
    } else if (word == "file") {
        c.pp.levels[c.pp.level].name = read_word(c);
    } else {
        report_error_text(c, "Unknown directive", ("#" + word).c_str());
    }
}

}  // namespace

int next_line_x(Compiler& c, int mode)
{
    auto& pp = c.pp;
    auto& lex = c.lex;
    for (;;) {
        if (!read_line_x(c)) {
            if (mode != LINES_TO_END)
                return 0;
            close_conditionals(c);
            if (pp.level == 0) {
                if (lex.joining_strings)
                    throw EndOfInputAhead{};
                end_of_main_file(c);
            }
            leave_include(c);
            return 1;
        }
        if (skipping(pp)) {
            take_line_prefix(c);
            skipped_line(c);
            continue;
        }
        report_line_faults(c);
        if (c.driver.options.opt_comments)
            gen_comment(c, lex.source_line);
        take_line_prefix(c);
        // A line that goes on with a comment or a string of the line before is no directive.
        if (!lex.in_comment && !lex.in_literal) {
            const char* p = lex.input_ptr;
            while (is_blank(*p))
                ++p;
            if (*p == '#') {
                lex.input_ptr = p + 1;
                directive_x(c);
                clear_line(c);
                if (mode == LINES_UNTIL_DIRECTIVE)
                    return 2;
                continue;
            }
        }
        return 1;
    }
}

bool read_comment_line_x(Compiler& c)
{
    if (!read_line_x(c))
        return false;
    if (!skipping(c.pp)) {
        report_line_faults(c);
        if (c.driver.options.opt_comments)
            gen_comment(c, c.lex.source_line);
    }
    take_line_prefix(c);
    return true;
}

}  // namespace veltacc
