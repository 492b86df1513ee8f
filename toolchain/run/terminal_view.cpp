#include "terminal_view.h"

#include "cp437.h"

#include <algorithm>
#include <cstdio>

// terminfo last: its capability macros would rename our identifiers.
#include <curses.h>
#include <term.h>
#undef lines
#undef columns

namespace velta::run {

namespace {

std::string capability(const char* name, const std::string& fallback)
{
    char* s = tigetstr(const_cast<char*>(name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1))
        return fallback;
    return s;
}

void append_move(std::string& out, int row, int column)
{
    char move[32];
    std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
    out += move;
}

}  // namespace

void TerminalView::start(int fd)
{
    int status = 0;
    if (setupterm(nullptr, fd, &status) != OK)
        return;
    hide_cursor_ = capability("civis", hide_cursor_);
    show_cursor_ = capability("cnorm", show_cursor_);
    keypad_on_ = capability("smkx", "");
    keypad_off_ = capability("rmkx", "");
}

std::string TerminalView::begin()
{
    shown_valid_ = false;
    shown_attribute_ = -1;
    shown_shape_ = -1;
    shown_cursor_row_ = -1;
    return keypad_on_ + "\x1b[0m\x1b[2J";
}

// The PC's colour order (blue, green, red bits) to ANSI's (red, green, blue); the intensity bit
// picks the bright half (SGR 90-97 and 100-107), which every terminal of interest has.
void TerminalView::append_attribute(std::string& out, std::uint8_t attribute)
{
    static constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int fg = ansi[attribute & 7], bg = ansi[(attribute >> 4) & 7];
    int f = (attribute & 0x08) ? 90 + fg : 30 + fg;
    int b = (attribute & 0x80) ? 100 + bg : 40 + bg;
    char sgr[32];
    std::snprintf(sgr, sizeof sgr, "\x1b[0;%d;%dm", f, b);
    out += sgr;
}

// Pre: `out` holds what this frame wrote before; only when it wrote cells, or the cursor moved,
// does the terminal's cursor need placing again.
void TerminalView::append_cursor(std::string& out, const CursorState& cursor)
{
    int shape = cursor.hidden ? 0 : cursor.block ? 2 : 1;
    bool moved = !out.empty() || cursor.row != shown_cursor_row_ || cursor.column != shown_cursor_column_;
    if (shape != shown_shape_) {
        if (shape == 0)
            out += hide_cursor_;
        else
            out += show_cursor_ + (shape == 2 ? "\x1b[2 q" : "\x1b[4 q");
        shown_shape_ = shape;
    }
    if (shape != 0 && moved) {
        append_move(out, std::min(cursor.row, rows_ - 1), std::min(cursor.column, columns_ - 1));
        shown_cursor_row_ = cursor.row;
        shown_cursor_column_ = cursor.column;
    }
}

std::string TerminalView::frame(const Cells& cells, const CursorState& cursor)
{
    std::string out;
    int rows = std::min(rows_, screen_rows), columns = std::min(columns_, screen_columns);
    for (int row = 0; row < rows; ++row) {
        int column = 0;
        while (column < columns) {
            int at = row * screen_columns + column;
            if (shown_valid_ && shown_[at] == cells[at]) {
                ++column;
                continue;
            }
            append_move(out, row, column);
            // A run of changed cells in one write; the terminal's cursor follows it.
            while (column < columns) {
                at = row * screen_columns + column;
                if (shown_valid_ && shown_[at] == cells[at])
                    break;
                std::uint8_t attribute = static_cast<std::uint8_t>(cells[at] >> 8);
                if (attribute != shown_attribute_) {
                    append_attribute(out, attribute);
                    shown_attribute_ = attribute;
                }
                append_utf8(out, cp437_unicode(static_cast<std::uint8_t>(cells[at])));
                shown_[at] = cells[at];
                ++column;
            }
            // Writing the last column leaves some terminals waiting to wrap: say where we are.
            if (column == columns)
                break;
        }
    }
    shown_valid_ = true;
    append_cursor(out, cursor);
    return out;
}

std::string TerminalView::end(const CursorState& cursor)
{
    std::string out = "\x1b[0m" + show_cursor_ + "\x1b[0 q" + keypad_off_;
    append_move(out, std::min(cursor.row, rows_ - 1), 0);
    out += "\r\n";
    shown_valid_ = false;
    shown_shape_ = -1;
    shown_cursor_row_ = -1;
    return out;
}

}  // namespace velta::run
