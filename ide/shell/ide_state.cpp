#include "shell/ide_state.h"

#include "editor/buffer.h"
#include "editor/documents.h"
#include "editor/edit_settings.h"
#include "platform/screen.h"
#include "windows/desk.h"
#include "windows/palette.h"

IdeState ide;

void reset_ide_state() {
  ide = IdeState{};
  documents_reset();
  desk = Desk{};
  file_name[0] = '\0';
  palette = Palette{};
  edit_settings = EditSettings{};
  screen.follows_display = false;
}
