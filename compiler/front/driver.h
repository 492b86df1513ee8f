// Driver: command line, streams, compile loop, end of run, text output and diagnostics.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "text_streams.h"

namespace veltacc {

struct Compiler;

// Where put_char, put_text and put_number write.
enum Dest : int { TO_OUTPUT = 0, TO_MESSAGES = 1 };

struct Options {
    bool opt_comments = false;     // -c
    bool opt_fold = false;         // -f
    bool opt_line_prefix = false;  // -l
    bool opt_quiet = false;        // -q
    bool opt_symbols = false;      // -s
    bool opt_warnings = false;     // -w: warnings for the language's traps
    bool opt_source_name = false;  // -n: a first line " NAME source" for the linker's messages
    bool opt_debug = false;        // -g
    // -x: the extended language (standard C) for the whole compilation. Every stage asks this
    // one flag; without it each stage takes exactly the path it takes in the language.
    bool opt_extended = false;
};

struct DriverState {
    Options options;
    std::uint16_t error_count = 0;
    std::string program_path;          // argv[0]; the product include directory is found from it
    TextOutput* output = nullptr;    // the assembly text, when it goes to a stream
    TextOutput* messages = nullptr;  // standard error: banner and diagnostics
    // A named output file: written through output_fd into output_temp beside the target, which
    // takes the place of output_target at the end (written directly when output_temp is empty:
    // a device, or a directory where no file can be created).
    int output_fd = -1;
    std::string output_target;
    std::string output_temp;
    int write_error = 0;          // errno of the first failed write, close or rename
    bool output_refused = false;  // the target turned out to be an input: it is left alone
    // The main input and the existing target, to refuse writing over a file being read.
    bool input_known = false, target_known = false;
    unsigned long input_dev = 0, input_ino = 0, target_dev = 0, target_ino = 0;
    // Assembly text is collected here and handed to `output` in pieces of out_limit bytes.
    // While a short jump may still have to be made near, nothing is handed on and the buffer
    // grows instead, so that the text since the jump can still be measured and changed.
    static constexpr std::size_t out_limit = 65536;
    std::unique_ptr<char[]> out_buffer;
    std::size_t out_size = 0;
    std::size_t out_used = 0;
    int holds = 0;
};

// True when the file at `path` is the existing output target (compared by device and inode).
bool is_output_target(const DriverState& d, const std::string& path);

// Makes room in the output buffer: writes it out, or grows it while a hold lasts.
void flush_output_buffer(DriverState& d);
// Offset of the next character written in held_output's text; starts a hold.
std::size_t begin_output_hold(DriverState& d);
void end_output_hold(DriverState& d);
// The text not yet handed on, which holds everything since the first active hold began.
// Pre: a hold is active.
std::string_view held_output(const DriverState& d);
// Takes `count` characters at offset `at` out of the text not yet handed on.
void erase_held_output(DriverState& d, std::size_t at, std::size_t count);
// Where the next character written goes, in held_output's text. Pre: a hold is active.
inline std::size_t output_mark(const DriverState& d) { return d.out_used; }
// The text from `from` to the end moves in front of the text from `to`. Pre: a hold is active
// since before `to`.
void move_held_output(DriverState& d, std::size_t to, std::size_t from);
inline void buffer_output_char(DriverState& d, char ch)
{
    if (d.out_used == d.out_size)
        flush_output_buffer(d);
    d.out_buffer[d.out_used++] = ch;
}

inline void buffer_output_text(DriverState& d, const char* text)
{
    // The room is looked at once per piece, not once per character.
    for (;;) {
        char* out = d.out_buffer.get() + d.out_used;
        char* stop = d.out_buffer.get() + d.out_size;
        while (out < stop && *text)
            *out++ = *text++;
        d.out_used = static_cast<std::size_t>(out - d.out_buffer.get());
        if (!*text)
            return;
        flush_output_buffer(d);
    }
}

// Thrown to end the run from anywhere inside it; caught only by run_compiler.
struct RunEnd {
    int status;
};

// Runs one whole compilation. args[0] is the program path, the rest the command line.
// Standard input/output stand in when no input/output file is named. Returns the exit status.
int run_compiler(int argc, const char* const* argv, TextInput& std_in, TextOutput& std_out, TextOutput& std_err);
// The same on standard library streams.
int run_compiler(int argc, const char* const* argv, std::istream& std_in, std::ostream& std_out,
                 std::ostream& std_err);

void put_char(Compiler& c, Dest dest, int ch);
void put_text(Compiler& c, Dest dest, const char* text);
// Hands the collected assembly text to the output stream.
void flush_output(Compiler& c);
void put_number(Compiler& c, Dest dest, std::uint16_t value);  // unsigned decimal

void report_error(Compiler& c, const char* message);
[[noreturn]] void report_fatal(Compiler& c, const char* message);
void report_error_text(Compiler& c, const char* message, const char* text);
void report_error_name(Compiler& c, const char* message);  // ": " and ident_buffer
// "Unreferenced": printed and counted like an error (so it can reach the limit), then uncounted.
void report_warning_name(Compiler& c, const char* message);
void expect_token(Compiler& c, int code);
void expect_identifier(Compiler& c);
void check_not_void(Compiler& c, std::uint16_t type);

// The main file is exhausted: literal pool, storage, externs, END; ends the run.
[[noreturn]] void end_of_main_file(Compiler& c);

}  // namespace veltacc
