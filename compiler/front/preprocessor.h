// Preprocessor: the line reader with include levels, -c and -l, and the seven directives; with
// -x the directives of C89, conditionals nested to any depth and lines joined by backslashes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "macros.h"
#include "text_streams.h"
#include "veltacc.h"

namespace veltacc {

struct Compiler;

struct IncludeLevel {
    TextInput* stream = nullptr;
    std::unique_ptr<TextInput> file;      // owns the stream when it is a file
    std::string name;                     // as written: used in diagnostics
    std::string directory;                // of the file actually opened: "" includes start here
    std::uint16_t line = 0;
    std::uint16_t saved_line = 0;          // the including level's line number
    std::uint16_t spliced = 0;             // -x: physical lines the current line took beyond its first
    // Read-ahead of the stream; read_source_line takes its lines from here.
    char buffer[32768];
    int buffer_pos = 0;
    int buffer_len = 0;
};

// An open conditional of the extended language.
enum : std::uint8_t {
    COND_TAKING,         // its current group is compiled
    COND_WAITING,        // no group taken yet: the current one is skipped
    COND_DONE,           // a group was taken: the rest are skipped
    COND_INSIDE_SKIPPED, // it stands in a skipped group: all of it is skipped
};

struct Conditional {
    std::uint16_t line;  // of its #if, #ifdef or #ifndef
    std::uint8_t level;  // the include level it was opened in, and must end in
    std::uint8_t state;
    bool seen_else;
};

// How next_line_x goes on at a directive line and at the end of the file.
enum : int {
    LINES_TO_END,           // for the lexer: an included file's end returns to the includer
    LINES_IN_FILE,          // inside a macro call: 0 at the end of the file
    LINES_UNTIL_DIRECTIVE,  // looking for a call's "(": 0 at the end, 2 after a directive
};

struct PreprocState {
    IncludeLevel levels[INCLUDE_LEVELS_X];
    int level = 0;
    // The language uses the first MACRO_SPACE bytes; -x the predefined macros and MACRO_SPACE_X.
    char macro_space[PREDEFINED_SPACE + MACRO_SPACE_X];
    int macro_used = 0;
    std::uint16_t macro_names[MACRO_COUNT] = {};  // offsets of the names in macro_space
    int macro_count = 0;
    std::uint8_t cond_state = 0;
    // The extended language.
    MacroTableX macros_x;
    ExpansionState expansion;
    std::vector<Conditional> conditionals;
    bool skip_in_comment = false;  // a comment opened in skipped text is still open
    bool in_macro_call = false;    // lines are read for a call's arguments
    // What read_source_line met in the line it read last.
    bool line_too_long = false;
    bool line_has_nul = false;
    char line_last = '\0';  // its last character, kept or not
};

// Opens a source file for reading; nullptr when it cannot be opened or is a directory.
std::unique_ptr<TextInput> open_source(const std::string& path);

// Reads the next line into source_line (a directive line reaches the lexer empty); at the end of
// the main file runs the end of the run and does not return.
void preprocess_line(Compiler& c);
// Body of the macro named at input_ptr (input_ptr moves past the name and blanks), or nullptr.
const char* find_macro(Compiler& c);
// Word at input_ptr? Then input_ptr moves past it and its blanks; returns the address after the
// word's NUL, else nullptr.
const char* match_word(Compiler& c, const char* word);
char* read_word(Compiler& c);
const char* store_macro_text(Compiler& c, const char* text);
bool read_source_line(Compiler& c);  // false at the end of the file

// With -x: the next line for the text, after any directives and skipped groups before it. Returns
// 0 at the end of the file (not with LINES_TO_END), 2 after a directive with LINES_UNTIL_DIRECTIVE,
// else 1 with the line in source_line.
int next_line_x(Compiler& c, int mode);
// With -x: the next line of a comment left open; false at the end of the file.
bool read_comment_line_x(Compiler& c);
// With -x: the expression of #if or #elif (`directive`) on the rest of the line; false after an error.
bool evaluate_if(Compiler& c, const char* directive);

}  // namespace veltacc
