#include "editor/selector.h"

#include "platform/mouse.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "windows/desk.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

namespace {

constexpr int NAME_FIELD = 12;
constexpr int SHOWN = 40;  // names on one page: 10 rows of 4

// The first PICK_MAX_NAMES names in sorted order of all those inserted, whatever order they come
// in; `total` counts them all.
struct PickList {
  std::string names[PICK_MAX_NAMES];
  int count = 0;
  int total = 0;

  void insert(const std::string& name) {
    ++total;
    if (count == PICK_MAX_NAMES && !(name < names[count - 1])) return;
    int at = 0;
    while (at < count && names[at] < name) ++at;
    const int last = count < PICK_MAX_NAMES ? count++ : count - 1;
    for (int i = last; i > at; --i) names[i] = names[i - 1];
    names[at] = name;
  }
};

void draw_list(const PickList& list, int first, int highlight) {
  Window* w = window_layer.current_window;
  uint8_t normal = palette.colors[COLOR_MENU];
  uint8_t bright = static_cast<uint8_t>(normal << 4 | normal >> 4);
  for (int i = 0; i < SHOWN; ++i) {
    w->attribute = i == highlight ? bright : normal;
    win_move_to((i % 4) * (NAME_FIELD + 1), i / 4);
    int index = first + i;
    win_put_padded(index < list.count ? list.names[index].c_str() : "", NAME_FIELD);
  }
  w->attribute = normal;
}

// Returns the index chosen, or -1 when cancelled.
int pick(const PickList& list, const char* pattern) {
  Window* w = win_open(centred_column(12), centred_row(5), 53, 13, win_attr(WIN_SAVE | WIN_CLEAR_ON_OPEN | WIN_BORDER_MIXED, palette.colors[COLOR_MENU]));
  if (w == nullptr) return -1;
  if (list.total > list.count) {
    // The title must fit the border: the pattern gives way to the count.
    const std::string count = " (first " + std::to_string(list.count) + " of " + std::to_string(list.total) + ")";
    std::string title(pattern);
    const size_t room = 53 - 4 - count.size();
    if (title.size() > room) title = "..." + title.substr(title.size() - (room - 3));
    win_border_title((title + count).c_str());
  } else {
    win_border_title(pattern);
  }
  set_cursor_hidden();
  int first = 0, highlight = 0, chosen = -1;
  MouseListening mouse;
  for (;;) {
    draw_list(list, first, highlight);
    int key = get_key();
    int p;
    if (key == KEY_MOUSE) {
      // A click on a name chooses it; the wheel moves a row of names; a click outside cancels.
      const MouseEvent event = mouse_last();
      if (event.kind == MOUSE_WHEEL_UP || event.kind == MOUSE_WHEEL_DOWN) {
        key = event.kind == MOUSE_WHEEL_UP ? KEY_UP : KEY_DOWN;
      } else {
        const int x = event.column - w->left, y = event.row - w->top;
        if (x < 0 || y < 0 || x >= w->width || y >= w->height) break;
        const int slot = y * 4 + x / (NAME_FIELD + 1);
        if (x % (NAME_FIELD + 1) == NAME_FIELD || slot >= SHOWN || first + slot >= list.count) continue;
        chosen = first + slot;
        break;
      }
    }
    if (key == KEY_ENTER) {
      chosen = first + highlight;
      break;
    }
    if (key == KEY_ESC) break;
    switch (key) {
      case KEY_RIGHT: p = highlight + 1; break;
      case KEY_LEFT: p = highlight - 1; break;
      case KEY_UP: p = highlight - 4; break;
      case KEY_DOWN: p = highlight + 4; break;
      case KEY_F1: widget_help(0); continue;
      default: continue;
    }
    if (p < 0) {
      if (first >= 4) {
        first -= 4;
        p += 4;
      } else {
        highlight = 0;
        continue;
      }
    } else if (p >= SHOWN) {
      if (first + SHOWN < list.count) {
        first += 4;
        p -= 4;
      }
    }
    highlight = first + p < list.count ? p : list.count - first - 1;
    if (highlight >= SHOWN) highlight = SHOWN - 1;
  }
  win_close(w);
  return chosen;
}

}  // namespace

IdeFile* open_selected(char* name, const char* mode, size_t capacity) {
  if (has_wildcards(name)) {
    static PickList list;  // big; one call at a time
    list.count = list.total = 0;
    FileSearch search;
    std::string found;
    if (!find_first(name, search, found)) {
      set_message_name("No files matching: '", name, "'", nullptr);
      return nullptr;
    }
    do list.insert(found);
    while (find_next(search, found));
    int chosen = 0;
    if (!(list.count == 1 && mode[0] == '$')) {
      chosen = pick(list, name);
      if (chosen < 0) return nullptr;
    }
    char* part = std::strrchr(name, '/');
    part = part ? part + 1 : name;
    const std::string& choice = list.names[chosen];
    // A chosen name that does not fit the caller's buffer cannot be opened.
    size_t used = static_cast<size_t>(part - name);
    if (used + choice.size() + 1 > capacity) {
      set_message_name("Unable to access: '", choice, "'", std::strerror(ENAMETOOLONG));
      return nullptr;
    }
    std::memcpy(part, choice.c_str(), choice.size() + 1);
  }
  IdeFile* file = file_open(name, mode);
  const int error = errno;
  struct stat st {};
  if (file == nullptr && stat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
    set_message_name("Directory, not a file: '", name, "'", nullptr);  // nothing to create there
  } else if (file == nullptr && mode[mode[0] == '$'] == 'r' && file_is_special(name)) {
    // Reading a device or pipe could block or never end; such a name is no new file either.
    set_message_name("Not a regular file: '", name, "'", nullptr);
  } else if (file == nullptr) {
    set_message_name("Unable to access: '", name, "'", std::strerror(error));
  }
  errno = error;
  return file;
}

bool ask_file_name(char* dest, const char* initial) {
  char work[65];
  std::strncpy(work, initial, 64);
  work[64] = '\0';
  static const FormField field{0, 0, 64, "Filename:"};  // scrolls in its box: a whole name fits
  static const FormField* const fields[] = {&field, nullptr};
  static const FormDescription form{64 << 8 | 3, fields};
  int result = run_form(centred_column(7), centred_row(10), win_attr(WIN_SAVE | WIN_CLEAR_ON_OPEN | WIN_BORDER_SINGLE, palette.colors[COLOR_MENU]), &form, work);
  if (result != 0) return false;
  std::strcpy(dest, work);
  return true;
}
