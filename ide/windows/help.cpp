#include "windows/help.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/files.h"
#include "windows/desk.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

namespace {

// Body bytes of a help record.
enum : int {
  HELP_NEW_LINE = 0x00,
  HELP_TAB = 0x09,
  HELP_LINK_START = 0x0E,
  HELP_LINK_END = 0x0F,
  HELP_KEY_NAMES = 0x11,
};

constexpr int help_left = 5, help_top = 4, help_width = 70, help_height = 17;
constexpr int max_links = 25;
// The help file's own links are at most 24 characters; longer ones are kept up to a screen row
// so that a hand-made file still redraws its links whole.
constexpr std::size_t max_link_text = 80;
constexpr std::size_t max_title = 66;

struct Link {
  int x = 0, y = 0;
  std::string text;
  int target = 0;
};

struct Page {
  Link links[max_links];
  int count = 0;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

uint8_t exchanged(uint8_t attribute) { return static_cast<uint8_t>(attribute << 4 | attribute >> 4); }

bool read_length(std::FILE* f, long& length) {
  int lo = std::fgetc(f);
  if (lo == EOF) return false;
  int hi = std::fgetc(f);
  if (hi == EOF) return false;
  length = lo | hi << 8;
  return true;
}

// Positions the file at the title of record `topic`; false when the file ends first.
bool find_topic(std::FILE* f, unsigned topic, long& length) {
  std::rewind(f);
  if (!read_length(f, length)) return false;
  for (; topic != 0; --topic) {
    if (std::fseek(f, length, SEEK_CUR) != 0) return false;
    if (!read_length(f, length)) return false;
  }
  return true;
}

// Writes the page body of `length` bytes from the file into the current window.
void draw_body(std::FILE* f, long length, Page& page) {
  const uint8_t text_attribute = palette.colors[COLOR_HELP];
  const uint8_t link_attribute = palette.colors[COLOR_HELP_LINK];
  Window* w = window_layer.current_window;
  Link* open_link = nullptr;
  while (length-- > 0) {
    int c = std::fgetc(f);
    if (c == EOF) break;
    switch (c) {
      case HELP_NEW_LINE:
        win_put_char('\n');
        if (open_link && open_link->text.size() < max_link_text) open_link->text += '\n';
        break;
      case HELP_TAB: {
        int blanks = 4 - w->cursor_x % 4;
        for (int i = 0; i < blanks; ++i) win_put_char(' ');
        break;
      }
      case HELP_LINK_START:
        // A second start before an end begins the link afresh; links past the 25th are drawn
        // in the link colour but cannot be selected.
        open_link = page.count < max_links ? &page.links[page.count] : nullptr;
        if (open_link) *open_link = Link{w->cursor_x, w->cursor_y, {}, 0};
        w->attribute = link_attribute;
        break;
      case HELP_LINK_END: {
        int target = length > 0 ? std::fgetc(f) : EOF;
        if (length > 0) --length;
        if (target == EOF) target = 0;
        if (open_link) {
          open_link->target = target;
          ++page.count;
        }
        open_link = nullptr;
        w->attribute = text_attribute;
        break;
      }
      case HELP_KEY_NAMES: {
        int function = length > 0 ? std::fgetc(f) : EOF;
        if (length > 0) --length;
        if (function != EOF) show_key_names(function);
        break;
      }
      default:
        win_put_char(c);
        if (open_link && open_link->text.size() < max_link_text) open_link->text += static_cast<char>(c);
    }
  }
  w->attribute = text_attribute;
}

void draw_link(const Link& link, uint8_t attribute) {
  Window* w = window_layer.current_window;
  w->attribute = attribute;
  win_move_to(link.x, link.y);
  for (char c : link.text) win_put_char(static_cast<unsigned char>(c));
}

// The link straight above or below link c (Up: direction -1, Down: +1), or c itself.
int vertical_neighbour(const Page& page, int c, int direction) {
  int best = c;
  int best_dx = direction < 0 ? -1000 : 1000;
  int best_dy = best_dx;
  for (int j = 0; j < page.count; ++j) {
    int dx = page.links[j].x - page.links[c].x;
    int dy = page.links[j].y - page.links[c].y;
    bool in_direction = direction < 0 ? dy < 0 && dy >= best_dy : dy > 0 && dy <= best_dy;
    if (in_direction && std::abs(dx) <= std::abs(best_dx)) {
      best = j;
      best_dx = dx;
      best_dy = dy;
    }
  }
  return best;
}

}  // namespace

const char* help_directory = "";

void show_help(int topic) {
  std::string path = std::string(help_directory) + "/TAMRIDE.HLP";
  // Only a regular file: a named pipe there would hold the IDE in the open.
  const int fd = open_regular_file(path.c_str());
  std::unique_ptr<std::FILE, FileCloser> file(fd >= 0 ? fdopen(fd, "rb") : nullptr);
  if (!file) {
    if (fd >= 0) close(fd);
    desk.message = "Cannot open help file";
    return;
  }
  std::FILE* f = file.get();
  unsigned wanted = static_cast<unsigned>(topic) & 0xFFFF;
  // The pages followed to this one, each with its selected link, for Backspace.
  struct Visited {
    unsigned topic;
    int link;
  };
  std::vector<Visited> back;
  constexpr size_t max_back = 32;
  int start_link = 0;
  for (;;) {
    long length = 0;
    // A topic past the last record (not in the system's own file) shows nothing.
    if (!find_topic(f, wanted, length)) return;
    Window* w = win_open(centred_column(help_left), centred_row(help_top), help_width, help_height,
                         win_attr(WIN_SAVE | WIN_BORDER_SINGLE | WIN_CLEAR_ON_OPEN, palette.colors[COLOR_HELP]));
    if (w == nullptr) return;
    set_cursor_hidden();

    std::string title;
    for (int c; length > 0 && (c = std::fgetc(f)) != EOF;) {
      --length;
      if (c == 0) break;
      if (title.size() < max_title) title += static_cast<char>(c);
    }
    win_border_title(title.c_str());
    win_move_to(0, 0);

    Page page;
    draw_body(f, length, page);

    const uint8_t link_attribute = palette.colors[COLOR_HELP_LINK];
    int c = start_link < page.count ? start_link : 0, p = c;
    bool follow = false, go_back = false;
    for (;;) {
      if (page.count > 0) {
        draw_link(page.links[p], link_attribute);
        draw_link(page.links[c], exchanged(link_attribute));
        p = c;
        w->attribute = palette.colors[COLOR_HELP];
      }
      int key = get_key();
      if (key == KEY_ESC) break;
      if (key == KEY_BS && !back.empty()) {
        go_back = true;
        break;
      }
      if (page.count == 0) continue;
      if (key == KEY_ENTER) {
        follow = true;
        break;
      }
      if (key == KEY_RIGHT) c = (c + 1) % page.count;
      else if (key == KEY_LEFT) c = c == 0 ? page.count - 1 : c - 1;
      else if (key == KEY_UP) c = vertical_neighbour(page, c, -1);
      else if (key == KEY_DOWN) c = vertical_neighbour(page, c, +1);
    }
    win_close(w);
    if (go_back) {
      wanted = back.back().topic;
      start_link = back.back().link;
      back.pop_back();
      continue;
    }
    if (!follow) return;
    if (back.size() == max_back) back.erase(back.begin());
    back.push_back({wanted, c});
    wanted = static_cast<unsigned>(page.links[c].target);
    start_link = 0;
  }
}
