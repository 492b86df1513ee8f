// Main loop, menu bar, pull-downs, unsaved-changes question and the screen split.
#include "shell/main_menu.h"

#include <cctype>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "editor/browser.h"
#include "editor/documents.h"
#include "editor/edit_settings.h"
#include "editor/editor.h"
#include "editor/selector.h"
#include "platform/mouse.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "shell/build.h"
#include "shell/config.h"
#include "shell/debug_session.h"
#include "shell/dialogs.h"
#include "shell/ide_state.h"
#include "shell/layout.h"
#include "shell/log.h"
#include "shell/project.h"
#include "shell/saved_settings.h"
#include "editor/save.h"
#include "shell/target.h"
#include "tools/ascii_chart.h"
#include "tools/calculator.h"
#include "windows/desk.h"
#include "windows/format.h"
#include "windows/help.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

const char* const menu_bar_text =
    " C)ompile  T)arget   O)ption   F)ile     K)alc     A)scii    B)rowse   L)og";

namespace {

int upper(int key) { return key >= 'a' && key <= 'z' ? key - 32 : key; }

int pull_down_attr() { return win_attr(WIN_SAVE | WIN_BORDER_SINGLE | WIN_CLEAR_ON_OPEN, palette.colors[COLOR_MENU]); }

// A pull-down under its menu-bar entry; F1 in it shows the page of that menu.
int pull_down(int column, const char* const* items, int menu, int help_topic) {
  const int saved = menu_help_topic;
  menu_help_topic = help_topic;
  const int result = choose_item(column, 1, pull_down_attr(), items, &ide.menu_choice[menu]);
  menu_help_topic = saved;
  return result;
}

// Where control goes after a menu action.
enum class Next { editor, menu_bar, quit };

Next compile_menu(bool& back_to_editor) {
  static const char* const items[] = {"Options", "Steps", "Compile", nullptr};
  for (;;) {
    if (pull_down(1, items, MENU_COMPILE, HELP_COMPILE_MENU) != 0) return Next::menu_bar;
    switch (ide.menu_choice[MENU_COMPILE]) {
      case 0:
        option_dialog(1, 1, config.compile_options);
        back_to_editor = true;
        break;
      case 1:
        steps_dialog();
        back_to_editor = true;
        break;
      default:
        debug_build_starting();  // the build rewrites the program
        ensure_split();
        run_build();
        report_build();
        return Next::editor;
    }
  }
}

Next target_menu() {
  // Arguments comes after the original entries, which keep their rows.
  static const char* const items[] = {"Simulate", "Debug", "Load", "Arguments", nullptr};
  if (pull_down(11, items, MENU_TARGET, HELP_TARGET_MENU) != 0) return Next::menu_bar;
  static const char* const missing[] = {"No simulator defined", "No debugger defined", "No loader defined"};
  int choice = ide.menu_choice[MENU_TARGET];
  if (choice == 3) {
    arguments_dialog();
    return Next::menu_bar;
  }
  const char* command = choice == 0 ? config.simulate_command : choice == 1 ? config.debug_command : config.load_command;
  if (command) {
    // The tools work on the program of the last build that succeeded, which must still exist;
    // before any such build there is none to name.
    std::string program = ide.program_name;
    if (program.empty()) {
      int last = -1;
      for (int i = 0; i < config.step_count; ++i)
        if (config.steps[i].enabled) last = i;
      program = last < 0 ? std::string(file_name) : cut_at_dot(file_name) + "." + config.steps[last].extension;
    }
    struct stat st {};
    if (ide.program_name[0] == '\0' || stat(ide.program_name, &st) != 0 || S_ISDIR(st.st_mode)) {
      set_message("No program '%s': compile it first\a", program.c_str());
      return Next::editor;
    }
    if (choice == 1 && std::strcmp(command, BUILT_IN_DEBUGGER) == 0) {
      debug_start();
      return Next::editor;
    }
    // Refused here, before anything runs: what DOS could not pass, and an input that is no file.
    const std::vector<std::string> args = run_arguments();
    if (tail_length(args) > TAIL_MAX) {
      set_message("Command tail of %u characters: at most %u\a", tail_length(args), TAIL_MAX);
      return Next::editor;
    }
    const int input = open_run_input();
    if (input == -2) return Next::editor;
    const unsigned status = run_tool(target_shell_args(command, ide.program_name, args), run_banner(ide.program_name), input);
    if (input >= 0) ::close(input);
    const bool simulator = std::strstr(command, "veltarun") != nullptr;
    const std::string end = describe_end(status, simulator);
    if (status == 0)
      set_message(":%s", end.c_str());
    else
      set_message("%s", end.c_str());
  } else {
    desk.message = missing[choice];
  }
  return Next::editor;
}

void quit_windows() {
  debug_stop();
  desk.top_line->attribute = desk.lower_window->attribute = desk.edit_window->attribute = 0x07;
  desk.top_line->saved_cursor_position = 0;
  window_layer.current_window = desk.edit_window;
  win_close(desk.edit_window);
  win_close(desk.lower_window);
  win_close(desk.top_line);
  desk.edit_window = desk.lower_window = desk.top_line = nullptr;
}

// What a File entry does.
enum class FileEntry { load, configuration, shell, save, save_as, quit, files, close, project, recent, go_to_line };

// A name shown in a list of `room` columns: a long one gives way at its start.
std::string shown_name(const std::string& name, size_t room) {
  return name.size() <= room ? name : "..." + name.substr(name.size() - (room - 3));
}

// The room for a name in the lists under File: what 80 columns leave, and a wider screen's more.
size_t name_room() { return static_cast<size_t>(44 + screen.columns - SCREEN_COLUMNS); }

// Loads `name` into the editor: beside the files open (SETTINGS FILES), else in place of the
// text once the user has let its changes go.
void load_file(char* name) {
  if (ide.several_files) {
    if (document_open(name)) recent_note(file_name);
  } else if (confirm_discard() == 0 && edit_load(name)) {
    recent_note(file_name);
  }
}

// File/Files: the files open, the current one chosen; Enter makes the one chosen current.
void files_list() {
  std::vector<std::string> texts;
  for (int i = 0; i < document_count(); ++i)
    texts.push_back(shown_name(document_name(i), name_room()) + (document_modified(i) ? " *" : ""));
  std::vector<const char*> items;
  for (const std::string& t : texts) items.push_back(t.c_str());
  items.push_back(nullptr);
  int selected = document_current();
  if (choose_item(31, 1, pull_down_attr(), items.data(), &selected) == 0) document_switch(selected);
}

// File/Recent files: the files edited last; Enter loads the one chosen.
void recent_files() {
  const std::vector<std::string>& list = recent_list();
  const size_t count = std::min<size_t>(list.size(), static_cast<size_t>(ide.recent_files));
  if (count == 0) {
    desk.message = ":No recent files";
    return;
  }
  std::vector<std::string> texts;
  char here[4096];
  const std::string cwd = getcwd(here, sizeof here) ? std::string(here) + "/" : std::string();
  for (size_t i = 0; i < count; ++i) {
    std::string name = list[i];
    if (!cwd.empty() && name.compare(0, cwd.size(), cwd) == 0) name = name.substr(cwd.size());
    // Numbered, so that a digit chooses and names that begin alike stay apart.
    texts.push_back(std::to_string(i + 1) + " " + shown_name(name, name_room()));
  }
  std::vector<const char*> items;
  for (const std::string& t : texts) items.push_back(t.c_str());
  items.push_back(nullptr);
  int selected = 0;
  if (choose_item(31, 1, pull_down_attr(), items.data(), &selected) != 0) return;
  const std::string chosen = list[static_cast<size_t>(selected)];
  struct stat st {};
  if (stat(chosen.c_str(), &st) != 0) {
    set_message_name("No file '", chosen, "' any more", std::strerror(errno));
    return;
  }
  if (chosen.size() >= FILE_NAME_SIZE && (cwd.empty() || chosen.compare(0, cwd.size(), cwd) != 0 ||
                                            chosen.size() - cwd.size() >= FILE_NAME_SIZE)) {
    set_message_name("Name too long: '", chosen, "'", nullptr);
    return;
  }
  // Under the current directory the name is taken as the list shows it.
  const std::string name_given =
      !cwd.empty() && chosen.compare(0, cwd.size(), cwd) == 0 ? chosen.substr(cwd.size()) : chosen;
  if (ide.several_files && is_project_name(name_given)) {
    project_open(name_given);
    return;
  }
  char name[FILE_NAME_SIZE];
  std::snprintf(name, sizeof name, "%s", name_given.c_str());
  load_file(name);
}

// File/Project: a project file opened (the files with changes asked about first); an empty name
// leaves the project.
void project_entry() {
  char name[FILE_NAME_SIZE] = "*.PRJ";
  if (!ask_file_name(name, "*.PRJ")) return;
  if (name[0] == '\0') {
    if (current_project()) {
      project_close();
      desk.message = ":Project closed: Compile builds the edited file";
    }
    return;
  }
  if (has_wildcards(name)) {
    IdeFile* chosen = open_selected(name, "r", sizeof name);
    if (!chosen) return;
    file_close(chosen);
  }
  project_open(name);
}

Next file_menu() {
  // The added entries go in front of Quit, so that the original entries keep their rows and
  // Quit stays the last entry; those of the added settings only while the setting is on.
  std::vector<const char*> items = {"Load", "Configuration", "DOS Shell", "Save", "Save as"};
  std::vector<FileEntry> entries = {FileEntry::load, FileEntry::configuration, FileEntry::shell, FileEntry::save,
                                    FileEntry::save_as};
  auto add = [&](const char* item, FileEntry entry) {
    items.push_back(item);
    entries.push_back(entry);
  };
  if (ide.several_files) {
    add("Files", FileEntry::files);
    add("Close file", FileEntry::close);
    add("Project", FileEntry::project);
  }
  if (ide.recent_files > 0) add("Recent files", FileEntry::recent);
  if (ide.goto_entry) add("Go to line", FileEntry::go_to_line);
  add("Quit", FileEntry::quit);
  items.push_back(nullptr);
  int& choice = ide.menu_choice[MENU_FILE];
  if (choice >= static_cast<int>(entries.size())) choice = 0;
  if (pull_down(31, items.data(), MENU_FILE, HELP_FILE_MENU) != 0) return Next::menu_bar;
  switch (entries[static_cast<size_t>(choice)]) {
    case FileEntry::load:
      std::strcpy(ide.work_name, edit_settings.file_default);
      if (ask_file_name(ide.work_name, edit_settings.file_default) && ide.work_name[0] != '\0') load_file(ide.work_name);
      return Next::editor;
    case FileEntry::configuration:
      std::strcpy(ide.work_name, "*");
      if (load_configuration(ide.work_name, "r") == 0) {
        terminal_use_mouse(ide.use_mouse);
        // New colours take effect on the permanent windows at once.
        desk.edit_window->attribute = palette.colors[COLOR_EDIT];
        desk.lower_window->attribute = palette.colors[COLOR_LOWER];
        desk.top_line->attribute = palette.colors[COLOR_TOP];
        read_saved_settings();
        redraw_lower();
      }
      return Next::editor;
    case FileEntry::shell:
      shell_command(nullptr);
      return Next::editor;
    case FileEntry::save:
      if (save_text() == 0) recent_note(file_name);
      return Next::editor;
    case FileEntry::save_as:
      if (save_as() == 0) recent_note(file_name);
      return Next::editor;
    case FileEntry::quit:
      // Files opened while the setting was on stay open after a configuration turned it off.
      if ((document_count() > 1 ? confirm_discard_all() : confirm_discard()) != 0) return Next::editor;
      quit_windows();
      return Next::quit;
    case FileEntry::files:
      files_list();
      return Next::editor;
    case FileEntry::close:
      if (confirm_discard() == 0) document_close(document_current());
      return Next::editor;
    case FileEntry::project:
      project_entry();
      return Next::editor;
    case FileEntry::recent:
      recent_files();
      return Next::editor;
    case FileEntry::go_to_line:
      edit_go_to_line();
      return Next::editor;
  }
  return Next::editor;
}

// One key at the menu bar.
// A click on the menu bar is the letter of the entry under it (entries are ten columns wide
// from column 1); a click anywhere else is 0, which goes back to the editor.
int clicked_entry(const MouseEvent& event) {
  static const char LETTERS[] = "CTOFKABL";
  if (event.kind != MOUSE_PRESS || event.row != 0 || event.column < 1) return 0;
  const int entry = (event.column - 1) / 10;
  return entry < 8 ? LETTERS[entry] : 0;
}

Next menu_key(bool& back_to_editor) {
  int key;
  {
    MouseListening mouse;
    ResizeListening resize;
    key = get_key();
  }
  if (key == KEY_RESIZE) return Next::menu_bar;
  if (key == KEY_MOUSE) key = clicked_entry(mouse_last());
  key = upper(key);
  switch (key) {
    case 'C': case key_alt('C'):
      return compile_menu(back_to_editor);
    case 'T': case key_alt('T'):
      return target_menu();
    case 'O': case key_alt('O'):
      back_to_editor = option_dialog(21, 1, settings_table) != 0;
      apply_settings();
      return Next::menu_bar;
    case 'F': case key_alt('F'):
      return file_menu();
    case 'K': case key_alt('K'):
      back_to_editor = calc_run() != 0;
      return Next::menu_bar;
    case 'A': case key_alt('A'):
      back_to_editor = ascii_chart_run() != 0;
      return Next::menu_bar;
    case 'B': case key_alt('B'):
      back_to_editor = browse_run(true) != 0;
      return Next::menu_bar;
    case 'L': case key_alt('L'):
      show_log(true);
      return Next::editor;
    case KEY_F1:
      widget_help(4);  // the main menu's help topic
      return Next::menu_bar;
    case KEY_F8:
      return Next::menu_bar;
    default:
      return Next::editor;
  }
}

// The browser is to draw in the lower window: it gets rows and becomes its owner.
void give_lower_to_browser() {
  ensure_split();
  ide.lower_owner = LOWER_BROWSER;
}

}  // namespace

void connect_layers() {
  help_directory = ide.home_dir;
  set_editor_host({debug_marks_lines, debug_line_attribute, debug_function, next_diagnostic});
  set_browser_host({give_lower_to_browser});
  resize_handler = fit_desk_to_screen;
}

void wire_entry_points() {
  connect_layers();
  help_handler = show_help;
}

int main_loop() {
  for (;;) {
    edit_run(true);
    bool back_to_editor = false;
    for (;;) {
      if (back_to_editor) break;
      set_cursor_hidden();
      top_line_print(palette.colors[COLOR_MENU], "%s", menu_bar_text);
      Next next = menu_key(back_to_editor);
      if (next == Next::quit) return 0;
      if (next == Next::editor) break;
    }
  }
}

void ensure_split() {
  if (ide.lower_owner != LOWER_UNSPLIT) return;
  place_desk(first_split_rows());
  ide.lower_owner = LOWER_BROWSER;
}

void redraw_lower() {
  // The title line of an unsplit screen stays: the browser redraws only a window it owns.
  if (ide.lower_owner == LOWER_LOG)
    show_log(false);
  else if (ide.lower_owner == LOWER_BROWSER)
    browse_run(false);
  else if (ide.lower_owner == LOWER_DEBUG)
    debug_draw_lower();
}

void resize_windows() {
  if (desk.edit_window == nullptr || desk.lower_window == nullptr) return;
  // The prompt replaces what the top line showed (the menu bar); ESC puts that back.
  Window* top = desk.top_line;
  uint16_t saved_cells[SCREEN_MAX_COLUMNS] = {};
  uint8_t saved_attribute = 0, saved_cursor = 0;
  int saved_width = 0;
  if (top) {
    saved_width = top->width;
    for (int c = 0; c < top->width; ++c) saved_cells[c] = screen_cell(top->top, top->left + c);
    saved_attribute = top->attribute;
    saved_cursor = top->cursor_x;
  }
  constexpr const char* prompt = "Resize: Up/Down = Increase/Decrease, Home/End = Max/Min, ESC = exit";
  top_line_print(palette.colors[COLOR_MENU], "%s", prompt);
  int h = desk.edit_window->height;
  for (;;) {
    int key;
    {
      ResizeListening resize;
      key = get_key();
    }
    const int h_max = edit_rows_max();
    switch (key) {
      case KEY_UP: if (h > EDIT_ROWS_MIN) --h; break;
      case KEY_DOWN: if (h < h_max) ++h; break;
      case KEY_HOME: h = EDIT_ROWS_MIN; break;
      case KEY_END: h = h_max; break;
      case KEY_RESIZE:
        // The desk was laid out for the new size: the split goes on from there, with the prompt.
        h = desk.edit_window->height;
        top_line_print(palette.colors[COLOR_MENU], "%s", prompt);
        break;
      case KEY_F1: widget_help(0); break;
      case KEY_ESC:
        if (top) {
          // A screen that took a new size meanwhile gets the old row as far as it goes.
          const uint16_t blank = make_cell(' ', cell_attribute(saved_cells[saved_width - 1]));
          for (int c = 0; c < top->width; ++c) screen_cell(top->top, top->left + c) = c < saved_width ? saved_cells[c] : blank;
          top->attribute = saved_attribute;
          top->cursor_x = saved_cursor;
        }
        return;
      default: break;
    }
    ensure_split();
    place_desk(screen.rows - 1 - h);
    edit_run(false);
    redraw_lower();
  }
}

int confirm_discard() {
  if (!editor.modified) return 0;
  top_line_print(palette.colors[COLOR_ALERT], "%s has unsaved changes... Save now (Y/N)?\a", file_name);
  for (;;) {
    int key = upper(get_key());
    if (key == 'Y') {
      if (edit_write(file_name, 1, editor.text_end) != 0) return -1;
      editor.modified = false;
      return 0;
    }
    if (key == 'N') return 0;
    if (key == KEY_ESC) return -1;
    if (key == KEY_F1) widget_help(0);
  }
}
