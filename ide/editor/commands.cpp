// The command language: an optional range of lines, a command letter and its argument.
//
//   command  := range? ' '* letter argument
//   range    := address (',' address)?
//   address  := ' '* base? (('+' | '-') digits?)?
//   base     := digits | '/' | '*' | '='
#include "editor/commands.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "editor/buffer.h"
#include "editor/edit_settings.h"
#include "editor/editor.h"
#include "editor/undo.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

namespace {

struct Address {
  uint16_t offset = 0;
  uint16_t preset_end = 0;
  bool has_preset = false;
  bool empty = true;  // no base and no offset
};

struct Parser {
  const char* p;
  bool from_tags = false;
  bool failed = false;

  void skip_spaces() {
    while (*p == ' ') ++p;
  }

  // Unsigned 16-bit decimal number, wrapping; none gives 0.
  uint16_t number() {
    uint16_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) n = static_cast<uint16_t>(n * 10 + (*p++ - '0'));
    return n;
  }

  Address address() {
    const EditState& e = editor;
    Address a;
    skip_spaces();
    a.offset = e.cur_line;
    if (std::isdigit(static_cast<unsigned char>(*p))) {
      a.offset = line_start(number());
      a.empty = false;
    } else if (*p == '/' || *p == '*') {
      a.offset = *p == '/' ? 1 : e.cur_line;
      a.preset_end = e.text_end;
      a.has_preset = true;
      a.empty = false;
      ++p;
    } else if (*p == '=') {
      ++p;
      if (e.tag_start == 0) {
        edit_message("No tagged lines\a");
        failed = true;
        return a;
      }
      a.offset = e.tag_start;
      a.preset_end = e.tag_end;
      a.has_preset = true;
      a.empty = false;
      from_tags = true;
    }
    if (*p == '+' || *p == '-') {
      const bool forward = *p++ == '+';
      unsigned n = number();
      uint16_t at = a.offset;
      if (forward) {
        for (; n > 0 && at < e.text_end; --n) at = next_line(at);
      } else {
        at = line_of(at);
        for (; n > 0 && at > 1; --n) at = previous_line(at);
      }
      a.offset = at;
      a.has_preset = false;
      a.empty = false;
    }
    return a;
  }
};

struct Range {
  uint16_t start, end;
  uint16_t length() const { return static_cast<uint16_t>(end - start); }
};

// Whether two names are one file (the same inode, so other spellings and links count).
bool same_file(const char* a, const char* b) {
  struct stat sa {}, sb {};
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void copy_lines(Range r, bool move) {
  EditState& e = editor;
  if (r.start < e.cur_line && e.cur_line < r.end) {
    edit_message("Invalid destination\a");
    return;
  }
  if (r.length() == 0) return;
  if (e.cur_line == e.text_end) {
    const uint16_t end = e.text_end;
    if (!ensure_line_break_at_end()) return;
    if (r.end == end && e.text_end != end) ++r.end;  // the range takes the LF just added
  }
  const uint16_t length = r.length();
  // A last line without LF gets one in its copy, or it would run on into the line in front of
  // which it goes.
  const bool add_lf = edit_buffer[r.end - 1] != NEWLINE;
  const uint16_t copied = static_cast<uint16_t>(length + (add_lf ? 1 : 0));
  if (!open_gap(e.cur_line, copied)) return;
  if (r.start >= e.cur_line) r.start = static_cast<uint16_t>(r.start + copied);
  std::memmove(edit_buffer + e.cur_line, edit_buffer + r.start, length);
  if (add_lf) edit_buffer[e.cur_line + length] = NEWLINE;
  e.redraw_all = true;
  if (move) delete_bytes(r.start, length);
}

// The first match in [from, to), or 0.
uint16_t find_match(const std::string& text, unsigned from, unsigned to) {
  for (unsigned at = from; at < to; ++at)
    if (match_at(text.c_str(), static_cast<uint16_t>(at))) return static_cast<uint16_t>(at);
  return 0;
}

// The answer to a question on the top line, read from the keyboard: a macro that runs the search
// keeps its own keys for what follows it.
bool ask_yes(const char* question) {
  top_line_print(palette.colors[COLOR_ALERT], "%s", question);
  const char* macro = pending_keys;
  pending_keys = nullptr;
  bool yes = false;
  for (;;) {
    const int key = get_key();
    if (key == 'Y' || key == 'y') {
      yes = true;
      break;
    }
    if (key == 'N' || key == 'n' || key == KEY_ESC) break;
    if (key == KEY_F1) widget_help(0);
  }
  pending_keys = macro;
  return yes;
}

void found(const std::string& text, uint16_t at) {
  jump_to(at);
  if (!edit_settings.search_more) return;
  EditState& e = editor;
  e.match_start = at;
  e.match_length = static_cast<uint16_t>(std::min<size_t>(text.size(), e.text_end - at));
  e.redraw_all = true;
}

void search(const std::string& text, Range r, bool no_address) {
  const EditState& e = editor;
  unsigned from = r.start, to = r.end;
  if (no_address) {
    from = unsigned(e.cur_line) + e.cursor_index + 1;
    to = e.text_end;
  }
  if (const uint16_t at = find_match(text, from, to)) {
    found(text, at);
    return;
  }
  // From the cursor to the end of the text and nothing: the rest of the text is before the
  // cursor. The offer is made only when going on would find something.
  const uint16_t before = edit_settings.search_more && no_address && from > 1
                              ? find_match(text, 1, std::min<unsigned>(from, e.text_end))
                              : 0;
  if (before) {
    if (!ask_yes("Search reached the end of the text: go on from the start (Y/N)?")) {
      edit_message(":Search stopped at the end of the text");
      return;
    }
    found(text, before);
    edit_message(":Search went on from the start");
    return;
  }
  edit_message("Not found");
}

// Whether replacing `match_length` bytes at `at` by `replacement` keeps every line it touches
// within LINE_LIMIT.
bool replacement_fits(uint16_t at, unsigned match_length, const std::string& replacement) {
  const unsigned prefix = at - line_of(at);
  const unsigned match_end = at + match_length;
  const unsigned suffix = match_end >= editor.text_end
                              ? 0
                              : line_length_at(static_cast<uint16_t>(match_end));
  const auto first_lf = replacement.find('\n');
  if (first_lf == std::string::npos) return prefix + replacement.size() + suffix <= LINE_LIMIT;
  const auto last_lf = replacement.rfind('\n');
  return prefix + first_lf <= LINE_LIMIT && replacement.size() - last_lf - 1 + suffix <= LINE_LIMIT;
}

void substitute(const char* argument, Range r) {
  EditState& e = editor;
  const char delimiter = *argument;
  const char* second = delimiter ? std::strchr(argument + 1, delimiter) : nullptr;
  // An empty search string would match at every position and never end; it is refused the same
  // way as a missing delimiter.
  if (!second || second == argument + 1) {
    edit_message("Invalid search string\a");
    return;
  }
  const std::string pattern(argument + 1, second);
  const std::string replacement(second + 1);
  const unsigned match_length = pattern.size();
  const unsigned replace_length = replacement.size();
  unsigned at = r.start, end = r.end;
  unsigned replaced = 0;
  uint16_t last = 0;
  while (at < end) {
    if (!match_at(pattern.c_str(), static_cast<uint16_t>(at))) {
      ++at;
      continue;
    }
    const uint16_t where = static_cast<uint16_t>(at);
    if (!replacement_fits(where, match_length, replacement)) {
      edit_message("Line too long\a");
      break;
    }
    if (replace_length > match_length) {
      const uint16_t grow = static_cast<uint16_t>(replace_length - match_length);
      if (!open_gap(where, grow)) break;
      end += grow;
    } else if (replace_length < match_length) {
      const uint16_t shrink = static_cast<uint16_t>(match_length - replace_length);
      delete_bytes(where, shrink);
      end -= shrink;
    }
    std::memcpy(edit_buffer + where, replacement.data(), replace_length);
    e.pending_goto = last = where;
    at += replace_length;
    ++replaced;
  }
  if (replaced) {
    e.modified = true;
    e.redraw_all = true;
    e.pending_goto = last;
  } else if (!edit_pending_message()) {
    edit_message("Not found\a");
  }
}

}  // namespace

int run_command(const char* text) {
  EditState& e = editor;
  // Commands change the text under the line copy: it is written back and loaded again afterwards.
  flush_line();
  edit_message(nullptr);
  Parser parser{text};
  const Address first = parser.address();
  if (parser.failed) return 0;
  Range r{first.offset, first.has_preset ? first.preset_end : first.offset};
  bool no_address = first.empty;
  if (*parser.p == ',') {
    ++parser.p;
    const Address second = parser.address();
    if (parser.failed) return 0;
    r.end = second.has_preset ? second.preset_end : second.offset;
    no_address = second.empty;
  }
  if (r.start > r.end) {
    std::swap(r.start, r.end);
    r.start = line_of(r.start);  // a tag end is the last byte of a line, not a line start
  }
  if (r.end < e.text_end) r.end = next_line(r.end);
  parser.skip_spaces();

  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(*parser.p)));
  const char* argument = *parser.p ? parser.p + 1 : parser.p;
  if (letter != '?')
    while (*argument == ' ') ++argument;

  switch (letter) {
    case '\0':
      jump_to(r.start);
      break;
    case 'c':
    case 'm':
      copy_lines(r, letter == 'm');
      break;
    case 'd':
      delete_bytes(r.start, r.length());
      e.redraw_all = true;
      break;
    case '?':
      search(argument, r, no_address);
      break;
    case 's':
      substitute(argument, r);
      break;
    case 't':
      e.tag_start = r.start;
      e.tag_end = r.end > r.start ? static_cast<uint16_t>(r.end - 1) : r.start;
      e.redraw_all = true;
      break;
    case 'r':
      if (edit_read_into(argument, r.start) == 0) {
        e.redraw_all = true;
        // Lines read in above the cursor push its line down the window.
        if (r.start < e.cur_line)
          e.pending_goto = static_cast<uint16_t>(
              e.cur_line + std::min(e.cursor_index, line_length_at(e.cur_line)));
      }
      break;
    case 'f':
      show_file_info(r.start, r.end);
      break;
    case 'w': {
      const char* name = *argument ? argument : edit_file_name();
      const uint16_t start = no_address ? 1 : r.start;
      const uint16_t end = no_address ? e.text_end : r.end;
      // Only the whole text in the edited file makes the file match the text again; part of it
      // written there makes them differ even when they matched before.
      if (edit_write(name, start, end) == 0 && same_file(name, edit_file_name())) {
        e.modified = start != 1 || end != e.text_end;
        if (e.modified) undo_forget_saved();
      }
      break;
    }
    default:
      edit_message("Unknown command\a");
      break;
  }

  if (parser.from_tags && letter != 't' && !edit_pending_message()) {
    e.tag_start = e.tag_end = 0;
    e.redraw_all = true;
  }
  return 0;
}
