#include "driver.h"

#include <cstring>
#include <iostream>

#include "compiler.h"

namespace veltacc {
namespace {

bool is_option(const char* arg)
{
    return arg[0] == '-' && arg[1] != '\0' && std::strchr("cflqsg", arg[1]) != nullptr;
}

void set_option(Options& o, char code)
{
    switch (code) {
    case 'c': o.opt_comments = true; break;
    case 'f': o.opt_fold = true; break;
    case 'l': o.opt_line_prefix = true; break;
    case 'q': o.opt_quiet = true; break;
    case 's': o.opt_symbols = true; break;
    case 'g': o.opt_debug = true; break;
    }
}

// Pre: the level-0 name is set before anything can fail, so start-up diagnostics carry it.
void start_up(Compiler& c, int argc, const char* const* argv, std::istream& std_in, std::ostream& std_out)
{
    auto& main_level = c.pp.levels[0];
    bool input_open = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (is_option(arg)) {
            set_option(c.driver.options, arg[1]);
        } else if (!input_open) {
            main_level.name = arg;
            main_level.file = open_source(arg);
            if (!main_level.file)
                report_fatal(c, "Cannot open input file");
            main_level.stream = main_level.file.get();
            const char* slash = std::strrchr(arg, '/');
            main_level.directory = slash ? std::string(arg, slash - arg + 1) : std::string();
            input_open = true;
        } else if (!c.driver.output_file) {
            c.driver.output_file = std::make_unique<std::ofstream>(arg, std::ios::binary | std::ios::trunc);
            if (!*c.driver.output_file) {
                c.driver.output_file.reset();
                report_fatal(c, "Cannot open output file");
            }
            c.driver.output = c.driver.output_file.get();
        } else {
            report_fatal(c, "Too many parameters");
        }
    }
    if (!input_open)
        main_level.stream = &std_in;
    if (!c.driver.output_file)
        c.driver.output = &std_out;
    if (!c.driver.options.opt_quiet)
        put_text(c, TO_MESSAGES, "TAMRIX VELTA Compiler\n");
}

[[noreturn]] void compile_loop(Compiler& c)
{
    clear_line(c);
    gen_file_header(c);
    for (;;)
        statement(c, get_token(c));
}

}  // namespace

void flush_output_buffer(DriverState& d)
{
    if (d.out_used > 0 && d.output)
        d.output->write(d.out_buffer, d.out_used);
    d.out_used = 0;
}

void flush_output(Compiler& c) { flush_output_buffer(c.driver); }

int run_compiler(int argc, const char* const* argv, std::istream& std_in, std::ostream& std_out,
                 std::ostream& std_err)
{
    auto c = std::make_unique<Compiler>();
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
    if (c->driver.output)
        c->driver.output->flush();
    std_err.flush();
    return status;
}

void put_char(Compiler& c, Dest dest, int ch)
{
    auto& d = c.driver;
    if (dest == TO_MESSAGES) {
        d.messages->put(static_cast<char>(ch));
        return;
    }
    buffer_output_char(d, static_cast<char>(ch));
}

void put_text(Compiler& c, Dest dest, const char* text)
{
    auto& d = c.driver;
    if (dest == TO_MESSAGES) {
        *d.messages << text;
        return;
    }
    // Most texts are short: copy without a room check per character while a margin is left.
    constexpr int margin = 256;
    for (;;) {
        if (d.out_used > static_cast<int>(sizeof d.out_buffer) - margin)
            flush_output_buffer(d);
        char* out = d.out_buffer + d.out_used;
        char* stop = out + margin;
        while (out < stop && *text)
            *out++ = *text++;
        d.out_used = static_cast<int>(out - d.out_buffer);
        if (!*text)
            return;
    }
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
    auto& err = *c.driver.messages;
    err << level.name << '(' << level.line << "): " << message << '\n';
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
    if (c.decl.fn_state != FN_OUTSIDE)
        report_fatal(c, "Unterminated function");
    gen_literal_pool(c, c.lex.pool, c.lex.pool_used);
    for (int i = 0; i < c.sym.global_count; ++i) {
        std::uint16_t type = c.sym.entries[i].type;
        if (type & TYPE_EXTERN) {
            if (type & TYPE_REFERENCED)
                gen_extern(c, i);
        } else if (!(type & TYPE_INITIALISED) && type_class(type) == 0) {
            gen_storage(c, i, symbol_size(c, i));
        }
    }
    gen_file_end(c);
    flush_output(c);
    throw RunEnd{c.driver.error_count ? 254 : 0};
}

}  // namespace veltacc
