// Shows the text screen on a terminal: one write per frame holding only the cells that changed,
// CP437 as UTF-8, the PC attribute as 16 foreground and 16 background colours, the cursor's
// shape as hidden, underline or block.
#pragma once

#include "text_screen.h"

#include <string>

namespace velta::run {

struct CursorState {
    int row = 0, column = 0;
    bool hidden = false;
    bool block = false;
};

class TerminalView {
public:
    // Capabilities of the terminal named by TERM on `fd`; plain ANSI where terminfo has none.
    void start(int fd);
    // What takes the terminal over: clears it, application keypad keys.
    std::string begin();
    // The bytes that bring the terminal from the last frame to this one.
    std::string frame(const Cells& cells, const CursorState& cursor);
    // What gives the terminal back: normal colours and cursor, the cursor below the screen's text.
    std::string end(const CursorState& cursor);

    // Frames are clipped to a terminal smaller than 80 x 25.
    void set_size(int rows, int columns)
    {
        rows_ = rows;
        columns_ = columns;
    }

private:
    void append_attribute(std::string& out, std::uint8_t attribute);
    void append_cursor(std::string& out, const CursorState& cursor);

    Cells shown_{};
    bool shown_valid_ = false;
    int shown_attribute_ = -1;
    int shown_shape_ = -1;  // 0 hidden, 1 underline, 2 block
    int shown_cursor_row_ = -1, shown_cursor_column_ = -1;
    int rows_ = screen_rows, columns_ = screen_columns;
    std::string hide_cursor_ = "\x1b[?25l", show_cursor_ = "\x1b[?25h";
    std::string keypad_on_, keypad_off_;
};

}  // namespace velta::run
