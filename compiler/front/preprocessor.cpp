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

void include_file(Compiler& c)
{
    auto& pp = c.pp;
    if (pp.level == INCLUDE_LEVELS - 1)
        report_fatal(c, "Too many includes");
    std::string name = read_word(c);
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
    ++pp.level;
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

bool read_source_line(Compiler& c)
{
    auto& level = c.pp.levels[c.pp.level];
    char* line = c.lex.source_line;
    line[0] = '\0';
    int stored = 0;
    bool any = false;
    c.pp.line_too_long = false;
    c.pp.line_has_nul = false;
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
                int room = LINE_SIZE - 1 - stored;
                int copied = n < room ? n : room;
                std::memcpy(line + stored, from, static_cast<std::size_t>(copied));
                stored += copied;
                if (copied < n)
                    c.pp.line_too_long = true;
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
        if (stored < LINE_SIZE - 1)
            line[stored++] = ' ';
        else
            c.pp.line_too_long = true;
    }
    line[stored] = '\0';
    return any;
}

void preprocess_line(Compiler& c)
{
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
        level.file.reset();
        level.stream = nullptr;
        level.buffer_pos = level.buffer_len = 0;
        --pp.level;
        pp.levels[pp.level].line = level.saved_line;
        clear_line(c);
        return;
    }
    if (pp.line_too_long)
        report_error(c, "Line too long");
    if (pp.line_has_nul)
        report_error_text(c, "Illegal character", character_text('\0').c_str());
    if (c.driver.options.opt_comments)
        gen_comment(c, lex.source_line);
    if (c.driver.options.opt_line_prefix && is_digit(lex.source_line[0])) {
        std::uint16_t number = scan_number(c, 10, 0);
        if (*lex.input_ptr == ':') {
            ++lex.input_ptr;
            pp.levels[pp.level].line = number;
        } else {
            lex.input_ptr = lex.source_line;
        }
    }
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

}  // namespace veltacc
