#include "driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler.h"
#include "tool_files.h"

namespace veltacc {
namespace {

bool is_option(const char* arg)
{
    return arg[0] == '-' && arg[1] != '\0' && std::strchr("cflnqswgx", arg[1]) != nullptr;
}

void set_option(Options& o, char code)
{
    switch (code) {
    case 'c': o.opt_comments = true; break;
    case 'f': o.opt_fold = true; break;
    case 'l': o.opt_line_prefix = true; break;
    case 'q': o.opt_quiet = true; break;
    case 's': o.opt_symbols = true; break;
    case 'w': o.opt_warnings = true; break;
    case 'n': o.opt_source_name = true; break;
    case 'g': o.opt_debug = true; break;
    case 'x': o.opt_extended = true; break;
    }
}

std::string directory_part(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Opens the output named on the command line. A regular file (or a new one) is written as a
// temporary file in the same directory that takes its place at the end, so it is never left
// half-written; its permission bits are kept. A device such as /dev/null is written directly.
void open_output(Compiler& c, const char* arg)
{
    auto& d = c.driver;
    std::string target = arg;
    struct stat link_info, info;
    if (lstat(arg, &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
        if (char* resolved = realpath(arg, nullptr)) {
            target = resolved;  // the link stays; its target receives the text
            std::free(resolved);
        }
    }
    bool exists = stat(target.c_str(), &info) == 0;
    if (exists) {
        d.target_known = true;
        d.target_dev = info.st_dev;
        d.target_ino = info.st_ino;
        if (d.input_known && info.st_dev == d.input_dev && info.st_ino == d.input_ino)
            report_fatal(c, "Output file is the same as the input file");
    }
    d.output_target = target;
    if (!exists || S_ISREG(info.st_mode)) {
        std::string pattern = directory_part(target) + ".veltacc-XXXXXX";
        int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            mode_t mode;
            if (exists) {
                mode = info.st_mode & 07777;
            } else {
                mode_t mask = umask(0);
                umask(mask);
                mode = 0666 & ~mask;
            }
            fchmod(fd, mode);
            d.output_fd = fd;
            d.output_temp = pattern;
            return;
        }
    }
    d.output_fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (d.output_fd < 0) {
        std::string message = std::string("Cannot open output file (") + arg + ": " + std::strerror(errno) + ")";
        report_fatal(c, message.c_str());
    }
}

// Closes the output and puts it in place; false (with write_error set) when any of it failed.
bool finish_output(DriverState& d, TextOutput& std_out)
{
    if (d.output_fd >= 0) {
        if (close(d.output_fd) != 0 && d.write_error == 0)
            d.write_error = errno;
        d.output_fd = -1;
        if (!d.output_temp.empty()) {
            if (d.write_error == 0 && !d.output_refused)
                d.write_error = velta::files::put_in_place(d.output_temp, d.output_target);
            if (d.write_error != 0 || d.output_refused)
                unlink(d.output_temp.c_str());
        }
        return d.write_error == 0;
    }
    if (d.output == &std_out) {
        int error = std_out.finish();
        if (error != 0 && d.write_error == 0)
            d.write_error = error;
    }
    return d.write_error == 0;
}

// Every argument is read before any file is touched: a command line with a third file name
// leaves the second alone. Pre: the level-0 name is set before anything can fail, so start-up
// diagnostics carry it.
void start_up(Compiler& c, int argc, const char* const* argv, TextInput& std_in, TextOutput& std_out)
{
    auto& main_level = c.pp.levels[0];
    const char* names[2] = {nullptr, nullptr};
    bool too_many = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (is_option(arg))
            set_option(c.driver.options, arg[1]);
        else if (!names[0])
            names[0] = arg;
        else if (!names[1])
            names[1] = arg;
        else
            too_many = true;
    }
    if (const char* arg = names[0]) {
        main_level.name = arg;
        main_level.file = open_source(arg);
        if (!main_level.file)
            report_fatal(c, "Cannot open input file");
        main_level.stream = main_level.file.get();
        struct stat info;
        if (stat(arg, &info) == 0) {
            c.driver.input_known = true;
            c.driver.input_dev = info.st_dev;
            c.driver.input_ino = info.st_ino;
        }
        const char* slash = std::strrchr(arg, '/');
        main_level.directory = slash ? std::string(arg, slash - arg + 1) : std::string();
    } else {
        main_level.stream = &std_in;
    }
    if (too_many)
        report_fatal(c, "Too many parameters");
    if (names[1])
        open_output(c, names[1]);
    if (c.driver.output_target.empty())
        c.driver.output = &std_out;
    if (!c.driver.options.opt_quiet)
        put_text(c, TO_MESSAGES, "TAMRIX VELTA Compiler\n");
}

[[noreturn]] void compile_loop(Compiler& c)
{
    if (c.extended()) {
        start_macros_x(c);
        start_types_x(c);
        c.sym.capacity = SYMBOL_COUNT_X;
        c.sym.first_local = SYMBOL_COUNT_X;
    }
    clear_line(c);
    const std::string& source = c.pp.levels[0].name;
    if (c.options().opt_source_name && !source.empty()) {
        std::size_t slash = source.rfind('/');
        put_text(c, TO_OUTPUT, " NAME ");
        put_text(c, TO_OUTPUT, source.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
        put_text(c, TO_OUTPUT, "\n");
    }
    gen_file_header(c);
    for (;;) {
        c.lex.at_boundary = true;
        statement(c, get_token(c));
    }
}

}  // namespace

bool is_output_target(const DriverState& d, const std::string& path)
{
    struct stat info;
    return d.target_known && stat(path.c_str(), &info) == 0 && info.st_dev == d.target_dev &&
           info.st_ino == d.target_ino;
}

namespace {

void write_out(DriverState& d, const char* data, std::size_t size)
{
    if (d.output_fd < 0) {
        if (d.output)
            d.output->write(data, size);
        return;
    }
    if (d.write_error == 0)
        d.write_error = velta::files::write_all(d.output_fd, data, size);
}

}  // namespace

void flush_output_buffer(DriverState& d)
{
    if (d.holds == 0 && d.out_used > 0) {
        write_out(d, d.out_buffer.get(), d.out_used);
        d.out_used = 0;
    }
    if (d.out_used < d.out_size)
        return;
    std::size_t size = d.out_size == 0 ? DriverState::out_limit : d.out_size * 2;
    auto grown = std::make_unique_for_overwrite<char[]>(size);
    if (d.out_used > 0)
        std::memcpy(grown.get(), d.out_buffer.get(), d.out_used);
    d.out_buffer = std::move(grown);
    d.out_size = size;
}

std::size_t begin_output_hold(DriverState& d)
{
    ++d.holds;
    return d.out_used;
}

void end_output_hold(DriverState& d)
{
    if (d.holds > 0)
        --d.holds;
    // What the holds kept goes on once none needs it, or the buffer would keep growing while
    // long holds (a function's, with -x) meet it full.
    if (d.holds == 0 && d.out_used >= DriverState::out_limit)
        flush_output_buffer(d);
}

std::string_view held_output(const DriverState& d)
{
    return {d.out_buffer.get(), d.out_used};
}

void erase_held_output(DriverState& d, std::size_t at, std::size_t count)
{
    char* text = d.out_buffer.get();
    std::memmove(text + at, text + at + count, d.out_used - at - count);
    d.out_used -= count;
}

void move_held_output(DriverState& d, std::size_t to, std::size_t from)
{
    // The moved text is short (a prologue), the text it goes in front of long (a function).
    char* text = d.out_buffer.get();
    std::string moved(text + from, d.out_used - from);
    std::memmove(text + to + moved.size(), text + to, from - to);
    std::memcpy(text + to, moved.data(), moved.size());
}

// The end of the run writes everything, holds or not.
void flush_output(Compiler& c)
{
    auto& d = c.driver;
    d.holds = 0;
    if (d.out_used > 0)
        write_out(d, d.out_buffer.get(), d.out_used);
    d.out_used = 0;
}

int run_compiler(int argc, const char* const* argv, TextInput& std_in, TextOutput& std_out, TextOutput& std_err)
{
    // Default-initialised: every member has its initialiser, and the read-ahead buffers of the
    // include levels stay untouched (no page of them is made) until a file is read into them.
    std::unique_ptr<Compiler> c(new Compiler);
    c->driver.messages = &std_err;
    if (argc > 0 && argv[0])
        c->driver.program_path = argv[0];
    int status = 254;
    try {
        start_up(*c, argc, argv, std_in, std_out);
        compile_loop(*c);
    } catch (const RunEnd& end) {
        status = end.status;
    }
    flush_output(*c);
    if (!finish_output(c->driver, std_out)) {
        // Not counted: the run is over, and the status says it failed.
        const auto& level = c->pp.levels[c->pp.level];
        std::string line = level.name + '(' + std::to_string(level.line) + "): Cannot write output file: " +
                           std::strerror(c->driver.write_error) + '\n';
        std_err.write(line.data(), line.size());
        status = 254;
    }
    std_err.finish();
    return status;
}

void put_char(Compiler& c, Dest dest, int ch)
{
    auto& d = c.driver;
    if (dest == TO_MESSAGES) {
        char byte = static_cast<char>(ch);
        d.messages->write(&byte, 1);
        return;
    }
    buffer_output_char(d, static_cast<char>(ch));
}

void put_text(Compiler& c, Dest dest, const char* text)
{
    auto& d = c.driver;
    if (dest == TO_MESSAGES) {
        d.messages->write(text, std::strlen(text));
        return;
    }
    buffer_output_text(d, text);
}

void put_number(Compiler& c, Dest dest, std::uint16_t value)
{
    char digits[6];
    char* p = digits + sizeof digits;
    *--p = '\0';
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    put_text(c, dest, p);
}

void report_error(Compiler& c, const char* message)
{
    const auto& level = c.pp.levels[c.pp.level];
    std::string line = level.name + '(' + std::to_string(level.line) + "): " + message + '\n';
    c.driver.messages->write(line.data(), line.size());
    if (++c.driver.error_count == 10)
        report_fatal(c, "Too many errors");
}

void report_fatal(Compiler& c, const char* message)
{
    report_error(c, message);
    put_text(c, TO_MESSAGES, "Compilation aborted\n");
    throw RunEnd{254};
}

void report_error_text(Compiler& c, const char* message, const char* text)
{
    std::string line = message;
    line += ": ";
    line += text;
    report_error(c, line.c_str());
}

void report_error_name(Compiler& c, const char* message)
{
    c.lex.ident_buffer[0] = static_cast<char>(c.lex.ident_buffer[0] & 0x7F);
    report_error_text(c, message, c.lex.ident_buffer);
}

void report_warning_name(Compiler& c, const char* message)
{
    report_error_name(c, message);
    --c.driver.error_count;
}

void expect_token(Compiler& c, int code)
{
    if (!test_token(c, code))
        report_error_text(c, "Expected", token_text(code));
}

void expect_identifier(Compiler& c)
{
    if (!test_token(c, TOK_IDENT))
        report_error(c, "Syntax error");
}

void check_not_void(Compiler& c, std::uint16_t type)
{
    if ((type & TYPE_VOID) && pointer_depth(type) == 0)
        report_error(c, "Type clash");
}

void end_of_main_file(Compiler& c)
{
    auto& lex = c.lex;
    if (lex.in_comment) {
        report_error(c, "Unterminated comment");
    } else if (lex.in_literal) {
        report_error(c, lex.in_literal == '"' ? "Unterminated string" : "Unterminated character constant");
        if (lex.in_literal == '"' && lex.pool_used < POOL_SIZE)
            lex.pool[lex.pool_used++] = 0;  // the pool stays a list of whole literals
    }
    // A function left open is fatal, but the assembly text is still made whole first.
    bool cut_function = c.decl.fn_state != FN_OUTSIDE;
    if (cut_function)
        close_cut_function(c);
    else if (!lex.at_boundary && !lex.in_comment && !lex.in_literal)
        report_error(c, "Unexpected end of file");
    gen_data_close(c);  // a declaration cut short may have left its data list open
    gen_literal_pool(c, c.lex.pool, c.lex.pool_used);
    for (int i = 0; i < c.sym.global_count; ++i) {
        std::uint16_t type = c.sym.entries[i].type;
        if (type & TYPE_EXTERN) {
            if (type & TYPE_REFERENCED)
                gen_extern(c, i);
        } else if (!(type & TYPE_INITIALISED) && type_class(type) == 0) {
            Symbol& s = c.sym.entries[i];
            if (s.ctype && !is_complete(c, s.ctype)) {
                // -x: a tentative array of unknown size has one element; a structure never
                // completed has no size.
                if (is_array_type(c, s.ctype) && array_count(c, s.ctype) == 0) {
                    s.ctype = array_of(c, type_base(c, s.ctype), 1);
                } else {
                    std::memcpy(c.lex.ident_buffer, s.name, NAME_ROOM);
                    report_error_name(c, "Incomplete type");
                }
            }
            gen_storage(c, i, symbol_size(c, i));
        }
    }
    gen_file_end(c);
    if (cut_function)
        report_fatal(c, "Unterminated function");
    flush_output(c);
    throw RunEnd{c.driver.error_count ? 254 : 0};
}

}  // namespace veltacc
