// The desk on the screen: the top line on row 0, the lower window's rows at the bottom and the
// edit window between them, for a screen of any size (80 x 25 puts everything where it has always
// been); and the desk laid out again when the screen takes a new size.
#pragma once

// Rows of the lower window at the first split: 4 on a 25-row screen, as many in proportion on a
// taller one (the 24 rows below the top line to the screen's).
int first_split_rows();
// Rows of the lower window while a debugging session shows its views: 8 on 25 rows, as many in
// proportion on a taller screen.
int debug_lower_rows();
// `lower_rows` of a screen of `screen_rows` rows, as many in proportion on the screen as it is.
int lower_rows_now(int lower_rows, int screen_rows);
// The edit window's least and greatest height (the lower window keeps at least one row).
constexpr int EDIT_ROWS_MIN = 2;
int edit_rows_max();

// Places the three permanent windows across the screen as it is, the lower window with
// `lower_rows` rows (kept between 1 and what leaves the edit window EDIT_ROWS_MIN). Changes the
// geometry only; draws nothing.
void place_desk(int lower_rows);

// The lower window's title line before the first split: the product notice, "F1=Help" at the
// right end.
void draw_title_line();

// The resize handler of the key reader: gives the screen the size wanted, lays the desk out for
// it (the split in the same proportion) and redraws the editor, the lower window and the top
// line's new columns. What was current (window, cursor shape, the top line's
// colour) stays as it was, for the loop that reads the key.
void fit_desk_to_screen();
