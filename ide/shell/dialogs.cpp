#include "shell/dialogs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "shell/ide_state.h"
#include "windows/format.h"
#include "windows/help.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

namespace {

constexpr unsigned char CHECK_MARK = 251;
constexpr int form_width = 50, form_height = 5;
constexpr int signed_digits = 5;

int dialog_attr() { return win_attr(WIN_SAVE | WIN_BORDER_DOUBLE | WIN_CLEAR_ON_OPEN, palette.colors[COLOR_MENU]); }

}  // namespace

// The label ends at its NUL or at the kind byte (the first byte with the top bit set).
std::string label_of(const OptionRecord& r) {
  std::string label;
  for (const char* p = r.label; p && *p && !(static_cast<unsigned char>(*p) & 0x80); ++p) label += *p;
  return label;
}

// The kind byte, or 0x80 (unsigned) for a label ended by its NUL alone.
static const char* kind_byte(const OptionRecord& r) {
  const char* p = r.label;
  while (p && *p && !(static_cast<unsigned char>(*p) & 0x80)) ++p;
  return p && *p ? p : nullptr;
}
unsigned kind_of(const OptionRecord& r) {
  const char* k = kind_byte(r);
  return k ? static_cast<unsigned char>(*k) : 0x80;
}

// The texts after the kind byte, split at the 128 separators.
std::vector<std::string> option_texts(const OptionRecord& r) {
  std::vector<std::string> texts;
  const char* k = kind_byte(r);
  if (!k) return texts;
  std::string current;
  for (const char* p = k + 1; *p; ++p) {
    if (static_cast<unsigned char>(*p) == 0x80) {
      texts.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  texts.push_back(current);
  return texts;
}

int pick_count(const OptionRecord& r) { return static_cast<int>(kind_of(r) & 0x7F); }

namespace {

std::string entry_text(const OptionRecord& r) {
  char out[FORMAT_LINE_MAX + 1];
  std::string label = label_of(r);
  switch (r.type) {
    case OPTION_SWITCH:
      format_text(out, "%s: %s", label.c_str(), r.value ? "YES" : "NO ");
      break;
    case OPTION_PICK: {
      std::vector<std::string> choices = option_texts(r);
      std::string shown;
      if (r.value < pick_count(r) && r.value < choices.size()) {
        shown = choices[r.value];
        shown = shown.substr(0, shown.find('$'));
      }
      format_text(out, "%s: %s", label.c_str(), shown.c_str());
      break;
    }
    case OPTION_VALUE: {
      unsigned kind = kind_of(r) & 0x7F;
      if (kind == 0)
        format_text(out, "%s: %u", label.c_str(), r.value);
      else if (kind == 1)
        format_text(out, "%s: %d", label.c_str(), r.value);
      else
        format_text(out, "%s: %s", label.c_str(), r.text ? r.text : "");
      break;
    }
    default:
      format_text(out, "%s", label.c_str());
  }
  return out;
}

void edit_value(int x, int y, OptionRecord& r) {
  std::string label = label_of(r) + ":";
  unsigned kind = kind_of(r) & 0x7F;
  FormField field{1, 1, 0, label.c_str()};
  const FormField* fields[] = {&field, nullptr};
  FormDescription form{static_cast<uint16_t>(form_width << 8 | form_height), fields};
  if (kind == 0) {
    field.field = FIELD_DIGITS | 5;
    run_form(x, y, dialog_attr(), &form, &r.value);
  } else if (kind == 1) {
    // Room for "-32768", one more than the field shows.
    char text[signed_digits + 3];
    std::snprintf(text, sizeof text, "%d", static_cast<int16_t>(r.value));
    field.field = signed_digits;
    run_form(x, y, dialog_attr(), &form, text);
    const char* p = text;
    bool negative = *p == '-';
    if (negative) ++p;
    unsigned value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = (value * 10 + static_cast<unsigned>(*p - '0')) & 0xFFFF;
    r.value = static_cast<uint16_t>(negative ? 0x10000 - value : value);
  } else if (r.text) {
    field.field = static_cast<uint8_t>(kind - 1);
    run_form(x, y, dialog_attr(), &form, r.text);
  }
}

}  // namespace

int option_dialog(int x, int y, OptionRecord* table) {
  if (table == nullptr) return 0;
  bool changed = false;
  int selected = 0;
  // F1 in the settings list and its value fields opens the page on the settings.
  struct HelpTopic {
    int saved = menu_help_topic;
    explicit HelpTopic(int topic) { menu_help_topic = topic; }
    ~HelpTopic() { menu_help_topic = saved; }
  } help_topic(table == settings_table ? HELP_SETTINGS : menu_help_topic);
  // An entry wider than the screen leaves would run off it: entries are cut at the right edge.
  const size_t room = static_cast<size_t>(screen.columns - x - 2);
  for (;;) {
    std::vector<std::string> texts;
    std::vector<OptionRecord*> records;  // the entries listed, in their order
    for (OptionRecord* r = table; r->type != OPTION_END; ++r) {
      if (r->hidden) continue;
      texts.push_back(entry_text(*r).substr(0, room));
      records.push_back(r);
    }
    if (texts.empty()) return changed ? -1 : 0;
    std::vector<const char*> items;
    for (auto& t : texts) items.push_back(t.c_str());
    items.push_back(nullptr);
    if (choose_item(x, y, dialog_attr(), items.data(), &selected) != 0) return changed ? -1 : 0;
    changed = true;
    OptionRecord& r = *records[static_cast<size_t>(selected)];
    switch (r.type) {
      case OPTION_SWITCH: r.value = r.value == 0 ? 1 : 0; break;
      case OPTION_PICK: r.value = r.value + 1 < pick_count(r) ? r.value + 1 : 0; break;
      case OPTION_VALUE: edit_value(x, y, r); break;
      case OPTION_ACTION:
        if (r.action) r.action();
        break;
    }
  }
}

void steps_dialog() {
  int selected = 0;
  for (;;) {
    std::vector<std::string> texts;
    std::vector<int> step_of;
    for (int i = 0; i < config.step_count; ++i) {
      const Step& s = config.steps[i];
      if (s.name && s.name[0] == '!') continue;
      char out[FORMAT_LINE_MAX + 1];
      format_text(out, "%c %s", s.enabled ? CHECK_MARK : ' ', s.name ? s.name : "");
      texts.push_back(std::string(out).substr(0, static_cast<size_t>(screen.columns - 1 - 2)));
      step_of.push_back(i);
    }
    if (texts.empty()) return;
    std::vector<const char*> items;
    for (auto& t : texts) items.push_back(t.c_str());
    items.push_back(nullptr);
    // The list's marks show as check marks; FBh elsewhere is the code page's square root.
    struct CheckMarks {
      explicit CheckMarks(int rows) { screen.check_marks = CellArea{1, 1, 1 + rows + 1, screen.columns - 1}; }
      ~CheckMarks() { screen.check_marks = CellArea{}; }
    } marks(static_cast<int>(texts.size()));
    if (choose_item(1, 1, dialog_attr(), items.data(), &selected) != 0) return;
    Step& s = config.steps[step_of[static_cast<size_t>(selected)]];
    s.enabled = s.enabled == 0 ? 1 : 0;
  }
}
