#include "shell/saved_settings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "editor/buffer.h"
#include "platform/files.h"
#include "shell/config.h"
#include "shell/dialogs.h"
#include "shell/ide_state.h"
#include "windows/desk.h"

namespace {

// What the configuration file gave, as the saved file writes values: the settings by their
// index, the compile options in their order.
struct Baseline {
  std::string path;  // the .IDE file read
  std::string name;  // its name without ".IDE"
  std::vector<std::string> settings;
  std::vector<std::string> options;
};
Baseline baseline;

// A saved file that could not be read: it stays as it is until the user mends it.
struct Broken {
  std::string path;
  unsigned line = 0;
};
Broken broken_settings, broken_recent;

std::vector<std::string> recent;
bool recent_read = false;
bool recent_write_failed = false;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  size_t first = 0;
  while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
  return text.substr(first);
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

// A setting the file keeps: an action runs, the file name belongs to the file edited.
bool kept(int setting) {
  const OptionRecord& r = settings_table[setting];
  return r.type != OPTION_ACTION && setting != SETTING_FILE_NAME;
}

// A pick's choice as the list shows it: up to its first "$".
std::string choice_name(const std::string& choice) { return choice.substr(0, choice.find('$')); }

// The value of a record as the file writes it.
std::string value_text(const OptionRecord& r) {
  switch (r.type) {
    case OPTION_SWITCH: return r.value ? "YES" : "NO";
    case OPTION_PICK: {
      const std::vector<std::string> choices = option_texts(r);
      return r.value < choices.size() && r.value < pick_count(r) ? choice_name(choices[r.value]) : std::string();
    }
    case OPTION_VALUE: {
      const unsigned kind = kind_of(r) & 0x7F;
      if (kind == 0) return std::to_string(r.value);
      if (kind == 1) return std::to_string(static_cast<int16_t>(r.value));
      return r.text ? r.text : "";
    }
    default: return "";
  }
}

// Sets a record from the file's text; false with `why` when the text is no value of it.
bool set_value(OptionRecord& r, const std::string& text, std::string& why) {
  switch (r.type) {
    case OPTION_SWITCH: {
      const std::string word = upper(trimmed(text));
      if (word != "YES" && word != "NO") {
        why = "YES or NO expected";
        return false;
      }
      r.value = word == "YES";
      return true;
    }
    case OPTION_PICK: {
      const std::vector<std::string> choices = option_texts(r);
      const std::string wanted = trimmed(text);
      for (int i = 0; i < pick_count(r) && i < static_cast<int>(choices.size()); ++i)
        if (choice_name(choices[static_cast<size_t>(i)]) == wanted) {
          r.value = static_cast<uint16_t>(i);
          return true;
        }
      why = "no such choice";
      return false;
    }
    case OPTION_VALUE: {
      const unsigned kind = kind_of(r) & 0x7F;
      if (kind >= 2) {
        if (!r.text || text.size() > kind - 2) {
          why = "text too long";
          return false;
        }
        std::memcpy(r.text, text.c_str(), text.size() + 1);
        return true;
      }
      const std::string number = trimmed(text);
      char* end = nullptr;
      errno = 0;
      const long value = number.empty() ? 0 : std::strtol(number.c_str(), &end, 10);
      const long low = kind == 0 ? 0 : INT16_MIN, high = kind == 0 ? UINT16_MAX : INT16_MAX;
      if (number.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
        why = "a number from " + std::to_string(low) + " to " + std::to_string(high) + " expected";
        return false;
      }
      r.value = static_cast<uint16_t>(value);
      return true;
    }
    default:
      why = "not a value";
      return false;
  }
}

// The records a file line can name, by keyword: SETTING the settings list, OPTION the compile
// options.
OptionRecord* find_record(const std::string& keyword, const std::string& label, int* setting) {
  if (keyword == "SETTING") {
    for (int i = 0; i < SETTING_COUNT; ++i)
      if (kept(i) && trimmed(label_of(settings_table[i])) == label) {
        if (setting) *setting = i;
        return &settings_table[i];
      }
  } else if (keyword == "OPTION" && config.compile_options) {
    for (OptionRecord* r = config.compile_options; r->type != OPTION_END; ++r)
      if (trimmed(label_of(*r)) == label) return r;
  }
  return nullptr;
}

bool make_directory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

// The directory and the ones above it up to an existing one; false with errno set.
bool make_directories(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    struct stat st {};
    const std::string parent = path.substr(0, slash);
    if (stat(parent.c_str(), &st) != 0 && !make_directories(parent)) return false;
  }
  return make_directory(path);
}

// Writes `text` to `path` through the safe write; false with the message set (when `report`).
bool write_file(const std::string& path, const std::string& text, const char* what, bool report = true) {
  if (!make_directories(settings_directory())) {
    if (!report) return false;
    set_message_name(std::string("Cannot make the directory for ") + what + " '", settings_directory(), "'",
                     std::strerror(errno));
    return false;
  }
  IdeFile* file = file_open(path.c_str(), "w");
  if (!file) {
    if (!report) return false;
    set_message_name(std::string("Cannot write ") + what + " '", path, "'", std::strerror(errno));
    return false;
  }
  file->write_crlf = false;
  if (file_write(file, text.data(), text.size()) != 0) file->failed = true;
  int error = 0;
  char backup[SAFE_PATH_CAPACITY];
  const SafeWriteResult result = file_commit(file, &error, backup);
  if (result == SAFE_OK) return true;
  if (!report) return false;
  const char* reason = error ? std::strerror(error) : nullptr;
  if (result == SAFE_DAMAGED)
    set_message_name("Write error, file damaged; old text in '", backup, "'", reason);
  else
    set_message_name(std::string("Write error: ") + what + " not written to '", path, "'", reason);
  return false;
}

// Reads the lines of a saved file; false when it is not there (or cannot be read: `problem` set).
bool read_lines(const std::string& path, std::vector<std::string>& lines, bool& problem) {
  problem = false;
  IdeFile* file = file_open(path.c_str(), "r");
  if (!file) {
    if (errno == ENOENT) return false;
    problem = true;
    set_message_name("Cannot read '", path, "'", std::strerror(errno));
    return false;
  }
  char text[512];
  while (file_gets(file, text, sizeof text)) lines.emplace_back(text);
  file_close(file);
  return true;
}

void report_broken(const std::string& path, unsigned line, const std::string& why) {
  set_message_name("", path, " line " + std::to_string(line) + ": " + why + "; not used", nullptr);
}

bool is_comment(const std::string& keyword) { return keyword.empty() || keyword == "REM"; }

// The first word of a line, upper-cased, and the rest after one blank.
std::string keyword_of(const std::string& line, std::string& rest) {
  const std::string text = trimmed(line);
  const size_t blank = text.find_first_of(" \t");
  rest = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  return upper(text.substr(0, blank));
}

std::string recent_path() {
  const std::string dir = settings_directory();
  return dir.empty() ? std::string() : dir + "/recent";
}

void read_recent() {
  if (recent_read) return;
  recent_read = true;
  const std::string path = recent_path();
  if (path.empty()) return;
  std::vector<std::string> lines;
  bool problem = false;
  if (!read_lines(path, lines, problem)) {
    if (problem) broken_recent = Broken{path, 0};
    return;
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string rest;
    const std::string keyword = keyword_of(lines[i], rest);
    if (is_comment(keyword)) continue;
    if (keyword != "FILE" || trimmed(rest).empty()) {
      broken_recent = Broken{path, static_cast<unsigned>(i + 1)};
      report_broken(path, broken_recent.line, keyword == "FILE" ? "a name expected" : "unknown line " + keyword);
      return;
    }
    if (names.size() < RECENT_MAX) names.push_back(trimmed(rest));
  }
  recent = names;
}

}  // namespace

std::string settings_directory() {
  const char* xdg = env_value("XDG_CONFIG_HOME");
  // The variable counts only when it names an absolute directory.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/tamrix";
  const char* home = env_value("HOME");
  if (home && home[0]) return std::string(home) + "/.config/tamrix";
  return "";
}

std::string settings_file() {
  const std::string dir = settings_directory();
  if (dir.empty() || baseline.name.empty()) return "";
  return dir + "/" + baseline.name + ".settings";
}

void note_configuration_values(const std::string& path) {
  baseline = Baseline{};
  baseline.path = path;
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (name.size() >= 4 && upper(name.substr(name.size() - 4)) == ".IDE") name.resize(name.size() - 4);
  baseline.name = name;
  for (int i = 0; i < SETTING_COUNT; ++i) baseline.settings.push_back(value_text(settings_table[i]));
  if (config.compile_options)
    for (OptionRecord* r = config.compile_options; r->type != OPTION_END; ++r) baseline.options.push_back(value_text(*r));
}

void read_saved_settings() {
  if (settings_table[SETTING_SAVE].hidden) return;
  const std::string path = settings_file();
  if (path.empty()) return;
  broken_settings = Broken{};
  std::vector<std::string> lines;
  bool problem = false;
  if (!read_lines(path, lines, problem)) {
    if (problem) broken_settings = Broken{path, 0};
    return;
  }
  // Every line is checked before any value is taken: a file with an error changes nothing.
  struct Change {
    OptionRecord* record;
    int setting;
    std::string text;
  };
  std::vector<Change> changes;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string rest;
    const std::string keyword = keyword_of(lines[i], rest);
    if (is_comment(keyword)) continue;
    const unsigned number = static_cast<unsigned>(i + 1);
    const size_t bar = rest.find('|');
    if ((keyword != "SETTING" && keyword != "OPTION") || bar == std::string::npos) {
      broken_settings = Broken{path, number};
      report_broken(path, number, bar == std::string::npos && (keyword == "SETTING" || keyword == "OPTION")
                                      ? "label|value expected"
                                      : "unknown line " + keyword);
      return;
    }
    const std::string label = trimmed(rest.substr(0, bar));
    int setting = -1;
    OptionRecord* record = find_record(keyword, label, &setting);
    if (!record) {
      broken_settings = Broken{path, number};
      report_broken(path, number, (keyword == "OPTION" ? "no compile option '" : "no setting '") + label + "'");
      return;
    }
    // Tried on a copy: the value is taken only once the whole file is known to be right.
    OptionRecord trial = *record;
    char text[128] = "";
    if (record->text) {
      std::strncpy(text, record->text, sizeof text - 1);
      trial.text = text;
    }
    std::string why;
    if (!set_value(trial, rest.substr(bar + 1), why)) {
      broken_settings = Broken{path, number};
      report_broken(path, number, label + ": " + why);
      return;
    }
    changes.push_back(Change{record, setting, rest.substr(bar + 1)});
  }
  for (Change& c : changes) {
    std::string why;
    set_value(*c.record, c.text, why);
    // A setting the file gives is shown even when the configuration has not turned it on.
    if (c.setting >= 0) c.record->hidden = false;
  }
  apply_settings();
}

void save_settings_action() {
  const std::string path = settings_file();
  if (path.empty()) {
    set_message("No directory for settings: neither XDG_CONFIG_HOME nor HOME is set\a");
    return;
  }
  if (broken_settings.path == path) {
    set_message_name("", path, broken_settings.line ? " line " + std::to_string(broken_settings.line) +
                                                          " has an error: not written over"
                                                    : " cannot be read: not written over",
                     nullptr);
    return;
  }
  std::string text = "REM TAMRIDE settings: what differs from " + baseline.name + ".IDE (Option/Save settings)\n";
  for (int i = 0; i < SETTING_COUNT; ++i) {
    const OptionRecord& r = settings_table[i];
    if (!kept(i) || r.hidden) continue;
    const std::string value = value_text(r);
    if (static_cast<size_t>(i) < baseline.settings.size() && baseline.settings[static_cast<size_t>(i)] == value) continue;
    text += "SETTING " + trimmed(label_of(r)) + "|" + value + "\n";
  }
  if (config.compile_options) {
    size_t n = 0;
    for (OptionRecord* r = config.compile_options; r->type != OPTION_END; ++r, ++n) {
      const std::string value = value_text(*r);
      if (n < baseline.options.size() && baseline.options[n] == value) continue;
      text += "OPTION " + trimmed(label_of(*r)) + "|" + value + "\n";
    }
  }
  if (write_file(path, text, "the settings")) set_message_name(":Settings saved to '", path, "'", nullptr, false);
}

void forget_settings_action() {
  const std::string path = settings_file();
  if (path.empty()) {
    set_message("No directory for settings: neither XDG_CONFIG_HOME nor HOME is set\a");
    return;
  }
  if (broken_settings.path == path) {
    set_message_name("", path, " has an error: mend or remove it by hand", nullptr);
    return;
  }
  if (unlink(path.c_str()) != 0) {
    if (errno == ENOENT)
      set_message(":No settings saved for %s", baseline.name.c_str());
    else
      set_message_name("Cannot remove '", path, "'", std::strerror(errno));
    return;
  }
  // The values go back to the configuration's, as the next start would have them.
  for (int i = 0; i < SETTING_COUNT; ++i) {
    std::string why;
    if (kept(i) && static_cast<size_t>(i) < baseline.settings.size())
      set_value(settings_table[i], baseline.settings[static_cast<size_t>(i)], why);
  }
  if (config.compile_options) {
    size_t n = 0;
    for (OptionRecord* r = config.compile_options; r->type != OPTION_END && n < baseline.options.size(); ++r, ++n) {
      std::string why;
      set_value(*r, baseline.options[n], why);
    }
  }
  apply_settings();
  set_message(":Saved settings removed: the values of %s.IDE are back", baseline.name.c_str());
}

void recent_note(const char* name) {
  if (ide.recent_files <= 0 || !name || !name[0]) return;
  read_recent();
  struct stat st {};
  if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return;
  char full[PATH_MAX];
  if (!realpath(name, full)) return;
  const std::string entry = full;
  auto it = std::find(recent.begin(), recent.end(), entry);
  if (it != recent.end() && it == recent.begin()) return;  // already the first: nothing to write
  if (it != recent.end()) recent.erase(it);
  recent.insert(recent.begin(), entry);
  if (recent.size() > RECENT_MAX) recent.resize(RECENT_MAX);
  const std::string path = recent_path();
  if (path.empty() || !broken_recent.path.empty() || recent_write_failed) return;
  std::string text = "REM TAMRIDE: the files edited last, the last first\n";
  for (const std::string& r : recent) text += "FILE " + r + "\n";
  // A list that cannot be written is said once, unless an alert is pending; the editing goes on.
  const bool report = !(desk.message && desk.message[0] != ':');
  if (!write_file(path, text, "the recent files", report)) recent_write_failed = true;
}

const std::vector<std::string>& recent_list() {
  if (ide.recent_files > 0) read_recent();
  return recent;
}

void recent_reset() {
  recent.clear();
  recent_read = false;
  recent_write_failed = false;
  broken_recent = Broken{};
  broken_settings = Broken{};
}
