// The IDE's desk: its three permanent windows and the message pending for the top line. The
// shell opens, arranges and closes the windows (null while they are not open); the layers below
// draw in them. Any layer may set the message; the editor shows it the next time it gets control.
#pragma once

#include <string_view>

#include "windows/window.h"

struct Desk {
  Window* top_line = nullptr;      // row 0: messages, prompts, the menu bar
  Window* edit_window = nullptr;
  Window* lower_window = nullptr;  // the browser's, the output log's or the debugger's
  // The pending message for the top line or null: ":" first = informational, else an alert; a
  // trailing BEL rings; its one "%s" is filled with the edited file's name when shown.
  const char* message = nullptr;
  // Where set_message() formats; messages live here rather than in a caller's buffer so that
  // reusing that buffer (the next prompt, a build step's input name) cannot change a pending
  // message. Room for a screen's width of text with every character a "%" written twice, the ":"
  // of an informational message and a BEL.
  char message_text[2 * 80 + 3] = "";
};

extern Desk desk;

// Where a pop-up that the 80 x 25 layout puts at (column, row) stands on a larger screen: as far
// from the screen's middle as there, so that the pop-ups floating over the desk stay in its
// middle. On an 80 x 25 screen they are the same.
int centred_column(int column);
int centred_row(int row);

// Formats (the IDE formatter) into desk.message_text and makes it the pending message.
void set_message(const char* format, ...);
// Makes `text` the pending message as it is to be shown: nothing in it is read as a format. The
// text is cut to the screen's width; a BEL at its end stays.
void set_message_text(std::string_view text);
// A message that names a file: `before`, the name, `after`, the reason in parentheses when
// `reason` is not null, then a BEL when `bell`. When that is wider than the screen the name gives
// way at its start ("..." in front of its end), so that what follows it stays readable.
void set_message_name(std::string_view before, std::string_view name, std::string_view after,
                      const char* reason, bool bell = true);
