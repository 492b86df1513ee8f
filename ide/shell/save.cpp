#include "shell/save.h"

#include <cstring>
#include <string>

#include "editor/editor.h"
#include "editor/selector.h"
#include "platform/files.h"
#include "shell/ide_state.h"

namespace {

// Runs "w" with `argument`; the command leaves a message only when the write failed.
bool write_command(const std::string& argument) {
  const std::string command = argument.empty() ? "w" : "w " + argument;
  run_command(command.c_str());
  return ide.message == nullptr;
}

}  // namespace

int save_text() {
  if (!write_command("")) return -1;
  ide.message = ":Saved: %s";
  return 0;
}

int save_as() {
  char name[sizeof ide.file_name];
  if (!ask_file_name(name, ide.file_name) || name[0] == '\0') return -1;
  if (has_wildcards(name)) {
    // The choice from the list becomes the name; the write itself must not see a pattern.
    IdeFile* chosen = open_selected(name, "rb", sizeof name);
    if (!chosen) return -1;
    file_close(chosen);
    if (has_wildcards(name)) return -1;
  }
  // The command reads its argument after blanks; a name that begins with one cannot be written.
  if (name[0] == ' ') {
    ide.message = "Name begins with a blank\a";
    return -1;
  }
  if (!write_command(name)) return -1;
  std::strcpy(ide.file_name, name);
  // The whole text is now in the file edited: the flag "w" kept for another name is cleared.
  editor.modified = false;
  ide.message = ":Saved: %s";
  return 0;
}
