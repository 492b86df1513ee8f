// The configuration tables and the loader of ".IDE" files.
#include "shell/config.h"

#include <cstring>
#include <dirent.h>
#include <string>
#include <strings.h>

#include "editor/buffer.h"
#include "editor/edit_functions.h"
#include "editor/edit_settings.h"
#include "editor/selector.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "shell/debug_session.h"
#include "shell/ide_state.h"
#include "shell/main_menu.h"
#include "shell/saved_settings.h"
#include "windows/desk.h"
#include "windows/key_map.h"
#include "windows/palette.h"
#include "windows/window.h"

Configuration config;
bool config_room_fault = false;

OptionRecord settings_table[SETTING_COUNT + 1] = {
    {OPTION_ACTION, "Resize windows", 0, nullptr, resize_windows},
    {OPTION_VALUE, "Tab width        ", 4, nullptr, nullptr},
    {OPTION_VALUE, "Filename         \xC1", 0, file_name, nullptr},
    {OPTION_VALUE, "Temp. file prefix\xB2", 0, ide.temp_prefix, nullptr},
    {OPTION_SWITCH, "Compile from temp", 0, nullptr, nullptr},
    {OPTION_SWITCH, "Keep temp. files ", 0, nullptr, nullptr},
    {OPTION_SWITCH, "Pause after steps", 0, nullptr, nullptr},
    {OPTION_PICK, "Target port      \x84" "COM1\x80" "COM2\x80" "COM3\x80" "COM4", 0, nullptr, nullptr},
    {OPTION_VALUE, "Target speed     ", 9600, nullptr, nullptr},
    {OPTION_VALUE, "Upload delay     ", 0, nullptr, nullptr},
    {OPTION_SWITCH, "Upload linefeeds ", 1, nullptr, nullptr},
    {OPTION_VALUE, "Context lines    ", 0, nullptr, nullptr, true},
    {OPTION_ACTION, "Save settings", 0, nullptr, save_settings_action, true},
    {OPTION_ACTION, "Forget settings", 0, nullptr, forget_settings_action, true},
    {OPTION_END, nullptr, 0, nullptr, nullptr},
};

namespace {

void default_key_map(uint8_t* map) {
  edit_default_keys(map);
  debug_default_keys(map);
}

void empty_tables() {
  config.pool_used = 0;
  config.step_count = 0;
  config.compile_options = nullptr;
  config.simulate_command = config.debug_command = config.load_command = config.setup_expression = nullptr;
  for (auto& macro : key_macros) macro = nullptr;
  macro_count = 0;
}

}  // namespace

void reset_configuration() {
  empty_tables();
  default_key_map(key_map);
  static const uint16_t INITIAL[SETTING_COUNT] = {0, 4, 0, 0, 0, 0, 0, 0, 9600, 0, 1, 0, 0, 0};
  for (int i = 0; i < SETTING_COUNT; ++i) {
    settings_table[i].value = INITIAL[i];
    settings_table[i].hidden = i > SETTING_UPLOAD_LINEFEEDS;
  }
  config_room_fault = false;
}

void apply_settings() {
  const uint16_t tab = settings_table[SETTING_TAB_WIDTH].value;
  edit_settings.tab_width = edit_settings.browse_tab_width = tab ? tab : 1;
  edit_settings.context_lines = settings_table[SETTING_CONTEXT_LINES].value;
}

namespace {

// Makes the table be in a defined state before main() (tests may load without a reset).
[[maybe_unused]] const bool tables_ready = (reset_configuration(), true);

constexpr int ITEM_LINE = 199;
constexpr int OPTION_LINE = 98;
// A field may fill a whole line, so the field reader never cuts one; a field cut with its line
// is refused by the item (see cut_line).
constexpr int FIELD_MAX = ITEM_LINE;

// The line of the file being read (items and option blocks alike), for messages.
unsigned config_line = 0;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// One line being read item by item.
struct LineReader {
  const char* p;

  void skip_blanks() {
    while (is_blank(*p)) ++p;
  }
  bool at_end() const { return *p == '\0'; }
  // word / plain word / field: at most FIELD_MAX characters are kept.
  std::string read(bool stop_at_blank, bool stop_at_bar, bool to_upper) {
    skip_blanks();
    std::string out;
    while (*p) {
      if (stop_at_blank && is_blank(*p)) break;
      if (stop_at_bar && *p == '|') {
        ++p;
        break;
      }
      if (out.size() < FIELD_MAX) out += to_upper ? upper(*p) : *p;
      ++p;
    }
    return out;
  }
  std::string word() { return read(true, false, true); }
  std::string plain_word() { return read(true, false, false); }
  std::string field() { return read(false, true, false); }
  std::string rest() {
    skip_blanks();
    std::string out(p, std::min(std::strlen(p), static_cast<size_t>(FIELD_MAX)));
    p += std::strlen(p);
    return out;
  }
  int number() { return parse_number(plain_word()); }

  static int parse_number(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
      negative = true;
      ++i;
    }
    int value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = (value * 10 + (text[i] - '0')) & 0xFFFF;
    return static_cast<int16_t>(negative ? -value : value);
  }
};

// Appends bytes to the pool; null when the pool is full.
char* pool_add(const std::string& bytes) {
  if (config.pool_used + bytes.size() + 1 > POOL_SIZE) return nullptr;
  char* at = config.pool + config.pool_used;
  std::memcpy(at, bytes.data(), bytes.size());
  at[bytes.size()] = '\0';
  config.pool_used += static_cast<int>(bytes.size() + 1);
  return at;
}

enum class Load { ok, failed };

Load fail_limit(const char* what) {
  set_message("Config limit exceeded: %s\a", what);
  return Load::failed;
}

Load fail_long(const std::string& item, const char* what, int limit) {
  set_message("Config line %u: %s %s longer than %d characters\a", config_line, item.c_str(), what, limit);
  return Load::failed;
}

// Macro text to key codes.
std::string translate_macro(const std::string& text) {
  std::string out;
  auto is_letter = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool marker = c == '~' || c == '^' || c == '!';
    if ((c == '^' || c == '!') && i + 1 < text.size() && is_letter(text[i + 1])) {
      int letter = text[i + 1] % 32;
      out += static_cast<char>(c == '^' ? letter : 156 + letter);
      ++i;
      continue;
    }
    if (marker) {
      int found = -1;
      for (int k = KEY_NAME_COUNT - 1; k >= 0 && found < 0; --k) {
        const char* name = key_names[k].name;
        size_t n = std::strlen(name);
        if (text.size() - (i + 1) < n) continue;
        bool same = true;
        for (size_t j = 0; j < n && same; ++j) same = upper(text[i + 1 + j]) == name[j];
        if (same) found = k;
      }
      if (found >= 0) {
        out += static_cast<char>(key_names[found].code & 0xFF);
        i += std::strlen(key_names[found].name);
        continue;
      }
    }
    out += c;
  }
  return out;
}

Load read_key_item(LineReader& line) {
  for (;;) {
    std::string key = line.read(true, true, true);
    if (key.empty()) return Load::ok;
    int slot = -1;
    for (int k = 0; k < KEY_NAME_COUNT; ++k)
      if (key == key_names[k].name) slot = SLOT_ESC + k;
    if (slot < 0 && key.size() >= 2 && key[1] >= 'A' && key[1] <= 'Z') {
      if (key[0] == '^') slot = key[1] - 'A';
      if (key[0] == '!') slot = SLOT_ALT_A + key[1] - 'A';
    }
    if (slot < 0) {
      set_message("Invalid key: %s\a", key.c_str());
      return Load::failed;
    }
    line.skip_blanks();
    uint8_t binding;
    if (*line.p == '$') {
      ++line.p;
      std::string macro = translate_macro(line.read(true, false, false));
      if (macro_count == MAX_MACROS) return fail_limit("macros");
      char* stored = pool_add(macro);
      if (stored == nullptr) return fail_limit("text pool");
      key_macros[macro_count] = stored;
      binding = static_cast<uint8_t>(BIND_MACRO + macro_count++);
    } else {
      std::string function = line.word();
      const int code = edit_function_code(function.c_str());
      const int debug_code = code < 0 ? debug_function_code(function.c_str()) : -1;
      if (code < 0 && debug_code < 0) {
        set_message("Invalid edit function: %s\a", function.c_str());
        return Load::failed;
      }
      binding = static_cast<uint8_t>(code >= 0 ? BIND_FUNCTION + code : BIND_DEBUG + debug_code);
    }
    key_map[slot] = binding;
  }
}

int color_value(const std::string& name) {
  static const char* const NAMES[16] = {"BK", "BL", "GR", "CY", "RD", "MG", "BR", "WH",
                                        "GY", "LB", "LG", "LC", "LR", "LM", "YL", "BW"};
  for (int i = 0; i < 16; ++i)
    if (name == NAMES[i]) return i;
  return -1;
}

Load read_color_item(LineReader& line) {
  // "COLOR n fg|bg ..." starts at slot n (the syntax slots come after the original eight); a
  // line without the number sets the original slots only, as it always did.
  line.skip_blanks();
  int slot = 0, last = 8;
  if (*line.p >= '0' && *line.p <= '9') {
    slot = line.number();
    if (slot < 0 || slot >= COLOR_SLOTS) return fail_limit("color slot");  // numbers wrap at 16 bits
    last = COLOR_SLOTS;
  }
  for (; slot < last; ++slot) {
    std::string fg = line.read(false, true, true);
    if (fg.empty() && line.at_end()) return Load::ok;
    std::string bg = line.word();
    int f = color_value(fg);
    if (f < 0) {
      set_message("Invalid color: %s\a", fg.c_str());
      return Load::failed;
    }
    int b = color_value(bg);
    if (b < 0) {
      set_message("Invalid color: %s\a", bg.c_str());
      return Load::failed;
    }
    palette.colors[slot] = static_cast<uint8_t>(b * 16 + f);
    palette.colors_set |= 1u << slot;
  }
  return Load::ok;
}

// SETTINGS name value [name value ...]: switches and numbers of the IDE's added behaviour.
Load read_settings_item(LineReader& line) {
  static const struct {
    const char* name;
    bool* flag;
  } SWITCHES[] = {{"HIGHLIGHT", &edit_settings.highlight_syntax}, {"MOUSE", &ide.use_mouse},
                  {"FILES", &ide.several_files}, {"SEARCH", &edit_settings.search_more},
                  {"GOTO", &ide.goto_entry}, {"TERMSIZE", &screen.follows_display},
                  {"MODMARK", &edit_settings.modified_mark}};
  for (;;) {
    std::string name = line.word();
    if (name.empty()) return Load::ok;
    bool found = false;
    for (const auto& sw : SWITCHES) {
      if (name != sw.name) continue;
      *sw.flag = line.number() != 0;
      found = true;
    }
    if (name == "CONTEXT") {
      const int n = line.number();
      if (n < 0 || n > 99) return fail_limit("context lines");
      settings_table[SETTING_CONTEXT_LINES].value = static_cast<uint16_t>(n);
      settings_table[SETTING_CONTEXT_LINES].hidden = false;
      edit_settings.context_lines = n;
      found = true;
    } else if (name == "SAVE") {
      const bool on = line.number() != 0;
      settings_table[SETTING_SAVE].hidden = settings_table[SETTING_FORGET].hidden = !on;
      found = true;
    } else if (name == "RECENT") {
      const int n = line.number();
      if (n < 0 || n > RECENT_MAX) return fail_limit("recent files");
      ide.recent_files = n;
      found = true;
    }
    if (!found) {
      set_message("Unknown setting: %s\a", name.c_str());
      return Load::failed;
    }
  }
}

Load read_option_block(IdeFile* file) {
  int count = 0;
  char text[OPTION_LINE + 1];
  while (file_gets(file, text, sizeof text)) {
    ++config_line;
    if (text[0] == '*') continue;
    LineReader line{text};
    std::string type = line.word();
    static const char* const TYPES[] = {"END", "SWITCH", "PICK", "UNSIGNED", "SIGNED", "TEXT"};
    int kind = -1;
    for (int t = 0; t < 6; ++t)
      if (type == TYPES[t]) kind = t;
    if (kind < 0) {
      set_message("Unknown option type: %s\a", type.c_str());
      return Load::failed;
    }
    int n = line.number();
    std::string label = line.field();
    if (kind == 0) break;
    if (count == MAX_OPTIONS) return fail_limit("options");
    OptionRecord& record = config.option_records[count];
    record = OptionRecord{};
    std::string encoded = label;
    size_t text_at = 0;
    switch (kind) {
      case 1: {  // SWITCH
        std::string on = line.field(), off = line.rest();
        encoded += '\x80';
        encoded += on;
        if (!off.empty()) {
          encoded += '\x80';
          encoded += off;
        }
        record.type = OPTION_SWITCH;
        break;
      }
      case 2: {  // PICK
        std::string choices;
        int choice_count = 0;
        for (;;) {
          std::string choice = line.field();
          if (choice.empty()) break;
          if (choice_count > 0) choices += '\x80';
          choices += choice;
          if (++choice_count == 127) break;
        }
        encoded += static_cast<char>(0x80 + choice_count);
        encoded += choices;
        record.type = OPTION_PICK;
        break;
      }
      case 3:  // UNSIGNED
      case 4:  // SIGNED
        encoded += static_cast<char>(kind == 3 ? 0x80 : 0x81);
        record.type = OPTION_VALUE;
        break;
      case 5: {  // TEXT
        std::string initial = line.rest();
        if (static_cast<int>(initial.size()) > n) {
          config_room_fault = true;
          set_message("Not enough room\a");
          return Load::failed;
        }
        if (n < 1 || n > 126) return fail_limit("TEXT length");
        encoded += static_cast<char>(0x80 + n + 1);
        text_at = encoded.size();
        encoded += initial;
        encoded.append(static_cast<size_t>(n + 1) - initial.size(), '\0');
        record.type = OPTION_VALUE;
        break;
      }
    }
    char* stored = pool_add(encoded);
    if (stored == nullptr) return fail_limit("text pool");
    record.label = stored;
    record.value = static_cast<uint16_t>(n);
    if (kind == 5) {
      record.text = stored + text_at;
      record.value = 0;
    }
    ++count;
  }
  config.option_records[count] = OptionRecord{};
  config.compile_options = config.option_records;
  return Load::ok;
}

void copy_text(char* dest, size_t capacity, const std::string& text) {
  size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

const char* pool_string(const std::string& text, Load& status) {
  const char* s = pool_add(text);
  if (s == nullptr) status = fail_limit("text pool");
  return s;
}

Load read_items(IdeFile* file) {
  char text[ITEM_LINE + 1];
  while (file_gets(file, text, sizeof text)) {
    ++config_line;
    // A line longer than ITEM_LINE goes on as the next line; an item whose text runs to the end
    // of the line would lose its tail there.
    const bool cut_line = file->pushed_back >= 0;
    LineReader line{text};
    std::string item = line.word();
    Load status = Load::ok;
    static const char* const TO_LINE_END[] = {"FILE", "TEMP", "STEP", "SIMULATE", "DEBUG", "LOAD", "SETUP", "KEY"};
    if (cut_line)
      for (const char* name : TO_LINE_END)
        if (item == name) return fail_long(item, "line", ITEM_LINE);
    if (item == "REM") {
    } else if (item == "FILE") {
      std::string rest = line.rest();
      if (rest.size() >= sizeof edit_settings.file_default) return fail_long(item, "name", sizeof edit_settings.file_default - 1);
      copy_text(edit_settings.file_default, sizeof edit_settings.file_default, rest);
      if (file_name[0] == '\0') copy_text(file_name, sizeof file_name, rest);
    } else if (item == "TEMP") {
      settings_table[SETTING_COMPILE_FROM_TEMP].value = static_cast<uint16_t>(line.number());
      settings_table[SETTING_KEEP_TEMP].value = static_cast<uint16_t>(line.number());
      std::string prefix = line.rest();
      if (prefix.size() >= sizeof ide.temp_prefix) return fail_long(item, "prefix", sizeof ide.temp_prefix - 1);
      if (!prefix.empty()) copy_text(ide.temp_prefix, sizeof ide.temp_prefix, prefix);
    } else if (item == "STEP") {
      line.skip_blanks();
      bool enabled = true;
      if (*line.p == '-') {
        enabled = false;
        ++line.p;
      }
      std::string name = line.field(), extension = line.field(), command = line.rest();
      if (config.step_count == MAX_STEPS) return fail_limit("steps");
      Step& step = config.steps[config.step_count];
      step.name = pool_string(name, status);
      if (status == Load::ok) step.extension = pool_string(extension, status);
      if (status == Load::ok) step.command = pool_string(command, status);
      if (status != Load::ok) return status;
      step.enabled = enabled;
      ++config.step_count;
    } else if (item == "OPTION") {
      status = read_option_block(file);
    } else if (item == "KEY") {
      status = read_key_item(line);
    } else if (item == "COLOR") {
      status = read_color_item(line);
    } else if (item == "SETTINGS") {
      status = read_settings_item(line);
    } else if (item == "TAB") {
      int n = line.number();
      // 0 leaves the width alone; a negative width has no meaning either.
      if (n > 0) {
        settings_table[SETTING_TAB_WIDTH].value = static_cast<uint16_t>(n);
        edit_settings.tab_width = edit_settings.browse_tab_width = n;
      }
    } else if (item == "TARGET") {
      settings_table[SETTING_TARGET_PORT].value = static_cast<uint16_t>(line.number() - 1);
      settings_table[SETTING_TARGET_SPEED].value = static_cast<uint16_t>(line.number());
      settings_table[SETTING_UPLOAD_DELAY].value = static_cast<uint16_t>(line.number());
      settings_table[SETTING_UPLOAD_LINEFEEDS].value = static_cast<uint16_t>(LineReader::parse_number(line.rest()));
    } else if (item == "SIMULATE") {
      config.simulate_command = pool_string(line.rest(), status);
    } else if (item == "DEBUG") {
      config.debug_command = pool_string(line.rest(), status);
    } else if (item == "LOAD") {
      config.load_command = pool_string(line.rest(), status);
    } else if (item == "SETUP") {
      config.setup_expression = pool_string(line.rest(), status);
    } else {
      set_message("Unknown config item: %s\a", item.c_str());
      return Load::failed;
    }
    if (status != Load::ok) return status;
  }
  return Load::ok;
}

// The first name (in sorted order) in the directory of `path` that equals its last part without
// regard to case; "" when there is none.
std::string name_in_other_case(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string best;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (strcasecmp(entry->d_name, base.c_str()) == 0 && (best.empty() || entry->d_name < best)) best = entry->d_name;
    closedir(dir);
  }
  if (best.empty()) return best;
  return slash == std::string::npos ? best : path.substr(0, slash + 1) + best;
}

void set_temp_prefix() {
  if (const char* vttmp = env_value("VTTMP")) {
    copy_text(ide.temp_prefix, sizeof ide.temp_prefix, vttmp);
  } else if (const char* temp = env_value("TEMP")) {
    // An empty TEMP is the current directory, not the root.
    std::string prefix = temp;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    copy_text(ide.temp_prefix, sizeof ide.temp_prefix, prefix);
  } else {
    ide.temp_prefix[0] = '\0';
  }
}

}  // namespace

int load_configuration(const char* name, const char* open_mode) {
  config_room_fault = false;
  constexpr size_t CAPACITY = 160;
  char path[CAPACITY];
  // In the current directory, then in the home directory; in each the name as given, then (names
  // on Linux having case) the same name in other case, as DOS would have found it.
  IdeFilePtr file;
  for (const std::string& dir : {std::string(), std::string(ide.home_dir) + "/"}) {
    desk.message = nullptr;  // the home directory's attempt tells why nothing loaded
    const std::string exact = dir + name + ".IDE";
    copy_text(path, CAPACITY, exact);
    file.reset(open_selected(path, open_mode, CAPACITY));
    if (!file && !has_wildcards(exact.c_str())) {
      const std::string other = name_in_other_case(exact);
      if (!other.empty() && other.size() < CAPACITY) {
        copy_text(path, CAPACITY, other);
        file.reset(open_selected(path, open_mode, CAPACITY));
      }
    }
    if (file) break;
  }
  if (!file) return -1;
  set_temp_prefix();
  empty_tables();
  config_line = 0;
  if (read_items(file.get()) != Load::ok) return -1;
  note_configuration_values(path);
  return 0;
}
