#include "shell/startup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <cctype>
#include <vector>

#include "editor/documents.h"
#include "editor/editor.h"
#include "platform/files.h"
#include "platform/safe_write.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "shell/config.h"
#include "shell/ide_state.h"
#include "shell/layout.h"
#include "shell/main_menu.h"
#include "shell/project.h"
#include "shell/saved_settings.h"
#include "windows/desk.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

const char* const title_notice = "TAMRIDE: TAMRIX C development system for 8086 DOS";

namespace {

void copy_name(char* dest, size_t capacity, const char* text) {
  std::strncpy(dest, text, capacity - 1);
  dest[capacity - 1] = '\0';
}

// What the user is told on the way out, built without allocation.
char rescue_note[SAFE_PATH_CAPACITY + 64];

void append_note(size_t& n, const char* text) {
  for (; *text && n + 1 < sizeof rescue_note; ++text) rescue_note[n++] = *text;
  rescue_note[n] = '\0';
}

size_t note_length = 0;

// One rescue of several: a line for each file.
void note_rescue(const char* name, const char* rescue_name) {
  if (rescue_name) {
    append_note(note_length, "TAMRIDE: unsaved text of ");
    append_note(note_length, name[0] ? name : "NONAME");
    append_note(note_length, " written to ");
    append_note(note_length, rescue_name);
  } else {
    append_note(note_length, "TAMRIDE: the unsaved text of ");
    append_note(note_length, name[0] ? name : "NONAME");
    append_note(note_length, " could not be written");
  }
  append_note(note_length, "\n");
}

const char* on_terminating_signal(int) {
  if (document_count() > 1) {
    note_length = 0;
    rescue_note[0] = '\0';
    documents_save_on_signal(note_rescue);
    return note_length ? rescue_note : nullptr;
  }
  const bool unsaved = editor.modified || editor.line_state == LINE_CHANGED;
  if (!unsaved) return nullptr;
  size_t n = 0;
  if (edit_save_on_signal() == 0 && edit_rescue_name()) {
    append_note(n, "TAMRIDE: unsaved text written to ");
    append_note(n, edit_rescue_name());
    append_note(n, "\n");
  } else {
    append_note(n, "TAMRIDE: the unsaved text could not be written\n");
  }
  return rescue_note;
}

}  // namespace

const char* read_command_line(int argc, char** argv) {
  command_line_files.clear();
  const char* too_long = nullptr;
  const char* config_too_long = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if ((arg[0] == 'C' || arg[0] == 'c') && arg[1] == '=') {
      // A cut configuration name would load some other file or none.
      if (std::strlen(arg + 2) >= sizeof ide.work_name) config_too_long = arg;
      copy_name(ide.work_name, sizeof ide.work_name, arg + 2);
    } else {
      // A cut name would be saved to some other file: refuse it instead.
      too_long = std::strlen(arg) >= sizeof file_name ? arg : nullptr;
      copy_name(file_name, sizeof file_name, arg);
      command_line_files.emplace_back(arg);
    }
  }
  return config_too_long ? config_too_long : too_long;
}

std::vector<std::string> command_line_files;

void load_start_files() {
  if (!ide.several_files || command_line_files.empty()) {
    edit_load(file_name);
    if (file_name[0] != '*') recent_note(file_name);
    return;
  }
  // Several files: each in a document of its own, the first current; a project opens its
  // sources. The empty document there is takes the first.
  file_name[0] = '\0';
  for (const std::string& arg : command_line_files) {
    if (arg.size() >= FILE_NAME_SIZE) {
      set_message_name("Name too long: '", arg, "'", nullptr);
      continue;
    }
    if (is_project_name(arg)) {
      project_open(arg);
      continue;
    }
    char name[FILE_NAME_SIZE];
    copy_name(name, sizeof name, arg.c_str());
    if (document_open(name)) recent_note(file_name);
  }
  if (!current_project()) document_switch(0);
  if (file_name[0] == '\0') copy_name(file_name, sizeof file_name, "NONAME");
}

void open_permanent_windows() {
  screen_take_wanted_size();
  const int columns = screen.columns, rows = screen.rows;
  desk.top_line = win_open(0, 0, columns, 1, win_attr(WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE, palette.colors[COLOR_TOP]));
  desk.lower_window = win_open(0, rows - 1, columns, 1,
                              win_attr(WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE | WIN_SCROLL, palette.colors[COLOR_LOWER]));
  draw_title_line();
  desk.edit_window = win_open(0, 1, columns, rows - 2,
                             win_attr(WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE | WIN_SCROLL, palette.colors[COLOR_EDIT]));
}

int ide_main(int argc, char** argv) {
  // The edit buffer is a static block of the editor: it cannot fail to be there.
  reset_configuration();
  copy_name(ide.work_name, sizeof ide.work_name, "*");
  const char* vtdir = env_value("VTDIR");
  if (vtdir == nullptr) {
    std::fputs("Environment variable VTDIR is not set!", stderr);
    return 255;
  }
  copy_name(ide.home_dir, sizeof ide.home_dir, vtdir);
  if (const char* name = read_command_line(argc, argv)) {
    std::fprintf(stderr, "File name too long: %s", name);
    return 255;
  }

  // The file picker of the configuration load already needs the screen.
  std::string error;
  if (!terminal_start(error)) {
    std::fprintf(stderr, "TAMRIDE: %s", error.c_str());
    return 255;
  }
  terminal_signal_hook = on_terminating_signal;
  wire_entry_points();

  if (load_configuration(ide.work_name, "$r") != 0) {
    terminal_stop();
    if (config_room_fault) {
      std::fputs("Not enough room", stderr);
      return 255;
    }
    // The message as the top line would show it: its doubled "%" once.
    const char* text = desk.message ? desk.message : "No config selected";
    for (const char* p = text; *p; ++p) {
      if (*p == '%' && p[1] == '%') ++p;
      std::fputc(*p, stdout);
    }
    std::fflush(stdout);
    return 0;
  }

  terminal_use_mouse(ide.use_mouse);
  open_permanent_windows();
  load_start_files();
  if (file_name[0] == '*') copy_name(file_name, sizeof file_name, "NONAME");
  // A problem of the saved settings is told before what the load said.
  const char* loaded = desk.message;
  read_saved_settings();
  if (!desk.message) desk.message = loaded;

  int status = main_loop();
  screen_present();
  terminal_stop();
  return status;
}
