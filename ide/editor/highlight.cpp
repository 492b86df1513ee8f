#include "editor/highlight.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "editor/buffer.h"
#include "editor/edit_settings.h"
#include "platform/files.h"
#include "windows/palette.h"

namespace {

constexpr std::string_view KEYWORDS[] = {
    "int",    "unsigned", "char",   "static", "extern",   "register", "if",    "else",
    "while",  "do",       "for",    "switch", "case",     "default",  "return", "break",
    "continue", "goto",   "sizeof", "asm",    "struct",   "union",    "void"};

bool is_ident(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

void mark(uint8_t* kinds, size_t from, size_t to, uint8_t kind) {
  if (kinds)
    for (size_t i = from; i < to; ++i) kinds[i] = kind;
}

// Inside a block comment from text[i]: returns the index after the comment's end, or `length`
// when it runs past the line.
size_t skip_comment(const unsigned char* text, size_t i, size_t length, LexState& s) {
  for (; i < length; ++i) {
    const unsigned char c = text[i];
    if (s.previous == '/' && c == '*') {
      ++s.comment_depth;
      s.previous = 0;
    } else if (s.previous == '*' && c == '/') {
      --s.comment_depth;
      s.previous = 0;
      if (s.comment_depth == 0) return i + 1;
    } else {
      s.previous = c;
    }
  }
  return length;
}

// Inside a string literal (or a character constant when `quote` is '\''): returns the index after
// its closing quote, or `length`.
size_t skip_quoted(const unsigned char* text, size_t i, size_t length, unsigned char quote, LexState& s) {
  for (; i < length; ++i) {
    if (s.escaped) {
      s.escaped = false;
    } else if (text[i] == '\\') {
      s.escaped = true;
    } else if (text[i] == quote) {
      s.in_string = false;
      return i + 1;
    }
  }
  return length;
}

}  // namespace

LexState highlight_line(const unsigned char* text, size_t length, LexState s, uint8_t* kinds) {
  mark(kinds, 0, length, HL_TEXT);
  size_t i = 0;
  bool preprocessor = false;
  if (s.comment_depth == 0 && !s.in_string) {
    size_t first = 0;
    while (first < length && (text[first] == ' ' || text[first] == '\t')) ++first;
    preprocessor = first < length && text[first] == '#';
  }
  const uint8_t plain = preprocessor ? HL_PREPROCESSOR : HL_TEXT;
  mark(kinds, 0, length, plain);
  while (i < length) {
    const size_t start = i;
    if (s.comment_depth > 0) {
      i = skip_comment(text, i, length, s);
      mark(kinds, start, i, HL_COMMENT);
      continue;
    }
    if (s.in_string) {
      i = skip_quoted(text, i, length, '"', s);
      mark(kinds, start, i, preprocessor ? HL_PREPROCESSOR : HL_STRING);
      continue;
    }
    const unsigned char c = text[i];
    if (c == '/' && i + 1 < length && text[i + 1] == '*') {
      s.comment_depth = 1;
      s.previous = 0;
      i = skip_comment(text, i + 2, length, s);
      mark(kinds, start, i, HL_COMMENT);
    } else if (c == '/' && i + 1 < length && text[i + 1] == '/') {
      mark(kinds, start, length, HL_COMMENT);
      i = length;
    } else if (c == '"') {
      s.in_string = true;
      s.escaped = false;
      i = skip_quoted(text, i + 1, length, '"', s);
      mark(kinds, start, i, preprocessor ? HL_PREPROCESSOR : HL_STRING);
    } else if (c == '\'') {
      // A character constant ends with its line here; only a string literal runs on.
      LexState quoted;
      i = skip_quoted(text, i + 1, length, '\'', quoted);
      mark(kinds, start, i, preprocessor ? HL_PREPROCESSOR : HL_STRING);
    } else if (is_digit(c)) {
      if (c == '0' && i + 1 < length && text[i + 1] == 'x') {
        i += 2;
        while (i < length && is_hex(text[i])) ++i;
      } else {
        while (i < length && is_digit(text[i])) ++i;
      }
      if (!preprocessor) mark(kinds, start, i, HL_NUMBER);
    } else if (is_ident(c)) {
      while (i < length && is_ident(text[i])) ++i;
      const std::string_view word(reinterpret_cast<const char*>(text + start), i - start);
      if (!preprocessor)
        for (std::string_view k : KEYWORDS)
          if (word == k) mark(kinds, start, i, HL_KEYWORD);
    } else {
      ++i;
    }
  }
  return s;
}

bool highlight_wanted(const char* file_name) {
  if (!edit_settings.highlight_syntax) return false;
  const char* slash = std::strrchr(file_name, '/');
  const char* name = slash ? slash + 1 : file_name;
  if (wildcard_match("*.c", name) || wildcard_match("*.h", name)) return true;
  const char* pattern_slash = std::strrchr(edit_settings.file_default, '/');
  const char* pattern = pattern_slash ? pattern_slash + 1 : edit_settings.file_default;
  return *pattern && wildcard_match(pattern, name);
}

namespace {

// Only the state matters here, not the kinds: a plain scan of [from, to) line by line.
LexState scan(uint16_t from, uint16_t to, LexState s) {
  while (from < to) {
    const void* lf = std::memchr(edit_buffer + from, NEWLINE, to - from);
    const uint16_t stop = lf ? static_cast<uint16_t>(static_cast<const unsigned char*>(lf) - edit_buffer) : to;
    s = highlight_line(edit_buffer + from, stop - from, s, nullptr);
    from = static_cast<uint16_t>(stop + 1);
  }
  return s;
}

// The state at the start of the last line asked for, with the text before it as it was then: a
// keystroke redraws lines near the one before, and comparing the text before them is much
// cheaper than scanning it again.
struct StateCache {
  std::vector<unsigned char> before;  // edit_buffer[1, line)
  uint16_t line = 0;
  LexState state;
};
StateCache cache;

// Like scan(1, line, {}), from the cached state where the text before it has not changed.
LexState scan_from_start(uint16_t line) {
  LexState s{};
  uint16_t from = 1;
  if (cache.line != 0 && cache.line <= line &&
      std::memcmp(cache.before.data(), edit_buffer + 1, cache.before.size()) == 0) {
    s = cache.state;
    from = cache.line;
  }
  s = scan(from, line, s);
  if (line > 1 && line != cache.line) {
    cache.before.assign(edit_buffer + 1, edit_buffer + line);
    cache.line = line;
    cache.state = s;
  }
  return s;
}

}  // namespace

LexState highlight_state_at(uint16_t line) {
  const EditState& e = editor;
  if (e.line_state == LINE_CHANGED && e.cur_line < line) {
    LexState s = scan_from_start(e.cur_line);
    s = highlight_line(reinterpret_cast<const unsigned char*>(e.line_buffer), e.line_length, s, nullptr);
    const uint16_t after = static_cast<uint16_t>(e.cur_line + e.stored_length);
    return after < line ? scan(after, line, s) : s;
  }
  return scan_from_start(line);
}

uint8_t highlight_attribute(uint8_t kind, uint8_t base) {
  if (kind == HL_TEXT) return base;
  const int slot = COLOR_KEYWORD + kind - HL_KEYWORD;
  const uint8_t value = palette.colors[slot];
  // A slot no COLOR item has set keeps the edit window's background.
  if (!(palette.colors_set >> slot & 1)) return static_cast<uint8_t>((base & 0xF0) | (value & 0x0F));
  return value;
}
