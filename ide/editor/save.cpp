#include "editor/save.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "editor/editor.h"
#include "editor/selector.h"
#include "platform/files.h"
#include "windows/desk.h"
#include "windows/palette.h"
#include "windows/widgets.h"

namespace {

// Runs "w" with `argument`; the command leaves a message only when the write failed.
bool write_command(const std::string& argument) {
  const std::string command = argument.empty() ? "w" : "w " + argument;
  run_command(command.c_str());
  return desk.message == nullptr;
}

// Before another file is written over: whether the user said so. A name that is the edited
// file itself (by any path) is no other file.
bool confirm_replace(const char* name) {
  struct stat target {}, edited {};
  if (lstat(name, &target) != 0) return true;
  if (stat(name, &target) == 0 && stat(file_name, &edited) == 0 && target.st_dev == edited.st_dev &&
      target.st_ino == edited.st_ino)
    return true;
  top_line_print(palette.colors[COLOR_ALERT], "%s exists. Replace it (Y/N)?", name);
  for (;;) {
    const int key = get_key();
    if (key == 'Y' || key == 'y') return true;
    if (key == 'N' || key == 'n' || key == KEY_ESC) return false;
    if (key == KEY_F1) widget_help(0);
  }
}

}  // namespace

int save_text() {
  if (!write_command("")) return -1;
  desk.message = ":Saved: %s";
  return 0;
}

int save_as() {
  char name[sizeof file_name];
  if (!ask_file_name(name, file_name) || name[0] == '\0') return -1;
  if (has_wildcards(name)) {
    // The choice from the list becomes the name; the write itself must not see a pattern.
    IdeFile* chosen = open_selected(name, "rb", sizeof name);
    if (!chosen) return -1;
    file_close(chosen);
    if (has_wildcards(name)) return -1;
  }
  // The command reads its argument after blanks; a name that begins with one cannot be written.
  if (name[0] == ' ') {
    desk.message = "Name begins with a blank\a";
    return -1;
  }
  if (!confirm_replace(name)) return -1;
  if (!write_command(name)) return -1;
  std::strcpy(file_name, name);
  // The whole text is now in the file edited: the flag "w" kept for another name is cleared.
  editor.modified = false;
  desk.message = ":Saved: %s";
  return 0;
}
