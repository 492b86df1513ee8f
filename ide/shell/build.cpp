// Build steps and program execution.
#include "shell/build.h"

#include <cstdlib>

#include "platform/child.h"

OutputLog output_log;

// ---- Command expansion ------------------------------------------------------------------------

namespace {

// Appends to a command buffer, refusing what would not fit in 199 characters.
bool append(std::string& out, std::string_view text) {
  if (out.size() + text.size() > COMMAND_MAX) return false;
  out.append(text);
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string cut_at_dot(std::string_view name) {
  size_t part = name.rfind('/');
  part = part == std::string_view::npos ? 0 : part + 1;
  size_t dot = name.find('.', part);
  return std::string(name.substr(0, dot));
}

ExpandResult expand_options(std::string_view text, const std::function<std::string(int)>& option_text,
                            std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && is_digit(text[i + 1])) {
      if (!append(out, option_text(text[i + 1] - '0'))) return ExpandResult::too_long;
      ++i;
    } else if (!append(out, text.substr(i, 1))) {
      return ExpandResult::too_long;
    }
  }
  return ExpandResult::ok;
}

ExpandResult expand_codes(std::string_view text, ExpandState& state, std::string& out) {
  out.clear();
  auto step_enabled = [&](char d) {
    size_t step = static_cast<size_t>(d - '0');
    return step < state.enabled.size() && state.enabled[step] != 0;
  };
  auto set_step = [&](char d, unsigned char flag) {
    size_t step = static_cast<size_t>(d - '0');
    if (step < state.enabled.size()) state.enabled[step] = flag;
  };
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i++];
    if (c != '$') {
      if (!append(out, std::string_view(&c, 1))) return ExpandResult::too_long;
      continue;
    }
    if (i >= text.size()) break;  // a "$" at the very end ends the expansion
    char code = text[i++];
    std::string_view insert;
    std::string owned;
    switch (code) {
      case 'V':
        state.visible = true;
        break;
      case 'Y':
      case 'N':
        if (i < text.size() && is_digit(text[i])) set_step(text[i++], code == 'Y' ? 1 : 0);
        break;
      case '\'': {
        size_t close = text.find('\'', i);
        if (close == std::string_view::npos) return ExpandResult::ok;  // never closed: the end
        std::string_view quoted = text.substr(i, close - i);
        i = close + 1;
        if (i >= text.size()) return ExpandResult::ok;
        char what = text[i++];
        if (is_digit(what)) {
          if (step_enabled(what)) insert = quoted;
        } else if (what == 'E') {
          owned = std::string(quoted);
          const char* value = state.get_env ? state.get_env(owned.c_str()) : std::getenv(owned.c_str());
          owned = value ? value : "";
          insert = owned;
        } else if (what >= 'A' && what <= 'D') {
          if (quoted.size() > VARIABLE_MAX) return ExpandResult::variable_too_long;
          state.variables[static_cast<size_t>(what - 'A')] = std::string(quoted);
        }
        break;
      }
      case 'A':
      case 'B':
      case 'C':
      case 'D':
        insert = state.variables[static_cast<size_t>(code - 'A')];
        break;
      case 'T': insert = state.temp_prefix; break;
      case 'H': insert = state.home_dir; break;
      case 'I': insert = state.input_name; break;
      case 'O': insert = state.output_name; break;
      case 'F': insert = state.file_name; break;
      case 'i': owned = cut_at_dot(state.input_name); insert = owned; break;
      case 'o': owned = cut_at_dot(state.output_name); insert = owned; break;
      case 'f': owned = cut_at_dot(state.file_name); insert = owned; break;
      default: insert = text.substr(i - 1, 1); break;
    }
    if (!append(out, insert)) return ExpandResult::too_long;
  }
  return ExpandResult::ok;
}

// ---- Output log -------------------------------------------------------------------------------

void log_reset() {
  output_log.log_length = 0;
  output_log.log_top = 0;
  output_log.text[0] = 0;
}

void log_store(unsigned char c) {
  if (output_log.log_length >= LOG_CAPACITY) return;
  if (c == '\n') {
    output_log.text[output_log.log_length++] = 0;
  } else if (c >= 32) {
    output_log.text[output_log.log_length++] = static_cast<char>(c);
  }
}

void log_finish() { output_log.text[output_log.log_length] = 0; }

void log_copy_screen(const VtScreen& vt) {
  for (int row = 0; row < VtScreen::ROWS - 1; ++row) {
    std::string text = vt.row_text(row);
    if (text.empty()) continue;
    for (char ch : text) {
      if (output_log.log_length >= LOG_CAPACITY) return;
      // The viewer writes the log through the window layer, which would act on a control
      // character; the PC glyphs 1 to 31 are shown as "?" in the log.
      auto u = static_cast<unsigned char>(ch);
      output_log.text[output_log.log_length++] = u < 32 ? '?' : ch;
    }
    if (output_log.log_length >= LOG_CAPACITY) return;
    output_log.text[output_log.log_length++] = 0;
  }
}
