// Preprocessor: the line reader with include levels, -c and -l, and the seven directives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
    // Read-ahead of the stream; read_source_line takes its lines from here.
    char buffer[32768];
    int buffer_pos = 0;
    int buffer_len = 0;
};

struct PreprocState {
    IncludeLevel levels[INCLUDE_LEVELS];
    int level = 0;
    char macro_space[MACRO_SPACE] = {};
    int macro_used = 0;
    std::uint16_t macro_names[MACRO_COUNT] = {};  // offsets of the names in macro_space
    int macro_count = 0;
    std::uint8_t cond_state = 0;
    // What read_source_line met in the line it read last.
    bool line_too_long = false;
    bool line_has_nul = false;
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

}  // namespace veltacc
