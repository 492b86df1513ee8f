// Main loop, menu bar, pull-downs, unsaved-changes question and the screen split.
#include "shell/main_menu.h"

#include "shell/ide_state.h"
#include "windows/widgets.h"
#include "windows/window.h"

void ensure_split() {
  if (ide.lower_owner != LOWER_UNSPLIT) return;
  if (ide.edit_window) ide.edit_window->height = 20;
  if (ide.lower_window) {
    ide.lower_window->top = 21;
    ide.lower_window->height = 4;
  }
  ide.lower_owner = LOWER_BROWSER;
}

void redraw_lower() {}

void resize_windows() {}

int confirm_discard() { return 0; }

int main_loop() { return 0; }
