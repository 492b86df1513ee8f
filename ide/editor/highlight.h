// C syntax colouring for the edit window: keywords, comments (nested, as the compiler reads
// them), string literals and character constants, numbers and preprocessor lines. The colouring
// of a line depends on the lines before it (comments and strings run on), so it is worked out by
// a scan from the start of the text, carrying a small state from line to line.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint8_t {
  HL_TEXT = 0,
  HL_KEYWORD,
  HL_COMMENT,
  HL_STRING,  // string literals and character constants
  HL_NUMBER,
  HL_PREPROCESSOR,
};

// What a line inherits from the lines before it.
struct LexState {
  uint16_t comment_depth = 0;  // open block comments (they nest)
  uint8_t previous = 0;        // inside a comment: the character before, for "/*" and "*/"
  bool in_string = false;      // a string literal left open at the end of a line runs on
  bool escaped = false;        // ... after a backslash
  bool operator==(const LexState&) const = default;
};

// Colours the `length` characters of one line (LF not included): kinds[i] gets the kind of
// character i when `kinds` is not null. Returns the state at the start of the next line.
LexState highlight_line(const unsigned char* text, size_t length, LexState state, uint8_t* kinds);

// Whether the edit window colours the text of `file_name`: the switch is on and the name matches
// the configuration's FILE pattern, *.c or *.h.
bool highlight_wanted(const char* file_name);

// The state at the start of the line starting at `line` of the edit buffer, the cursor line's
// copy standing in for the cursor line while it is changed.
LexState highlight_state_at(uint16_t line);

// The attribute for a character of `kind` on a row whose normal attribute is `base`.
uint8_t highlight_attribute(uint8_t kind, uint8_t base);
