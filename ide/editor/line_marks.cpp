#include "editor/line_marks.h"

#include <cstddef>
#include <vector>

#include "editor/buffer.h"

namespace {

// The offset each mark stands at (0: gone); between changes it may lie inside its line.
std::vector<uint16_t> marks;
std::vector<bool> in_use;
unsigned long changes = 0;
unsigned long replacements = 0;

uint16_t line_end(uint16_t line) {
  while (line < editor.text_end && edit_buffer[line] != NEWLINE) ++line;
  return line;
}

}  // namespace

LineMark mark_line(uint16_t offset) {
  if (offset < 1 || offset > editor.text_end) return NO_MARK;
  for (std::size_t i = 0; i < marks.size(); ++i)
    if (!in_use[i]) {
      in_use[i] = true;
      marks[i] = line_of(offset);
      return static_cast<LineMark>(i);
    }
  marks.push_back(line_of(offset));
  in_use.push_back(true);
  return static_cast<LineMark>(marks.size() - 1);
}

void unmark(LineMark mark) {
  if (mark < 0 || static_cast<std::size_t>(mark) >= marks.size()) return;
  in_use[static_cast<std::size_t>(mark)] = false;
  marks[static_cast<std::size_t>(mark)] = 0;
}

uint16_t mark_offset(LineMark mark) {
  if (mark < 0 || static_cast<std::size_t>(mark) >= marks.size() || marks[static_cast<std::size_t>(mark)] == 0) return 0;
  uint16_t at = marks[static_cast<std::size_t>(mark)];
  return at > editor.text_end ? 0 : line_of(at);
}

unsigned long text_changes() { return changes; }
unsigned long text_replacements() { return replacements; }

// Bytes inserted at a line's start go in front of it: the mark moves on with its text. Bytes
// inserted inside a line leave it where it is.
// Marks in front of the change stay as they are, whatever the change.
void marks_before_insert(uint16_t offset, uint16_t count) {
  ++changes;
  for (uint16_t& at : marks) {
    if (at < offset) continue;
    at = line_of(at);
    if (at >= offset) at = static_cast<uint16_t>(at + count);
  }
}

// A mark whose line goes with its line end is gone; one whose line start is removed but not
// its end stays on what is left of it.
void marks_before_delete(uint16_t offset, uint16_t count) {
  ++changes;
  const unsigned stop = offset + count;
  for (uint16_t& at : marks) {
    if (at < offset || at == 0) continue;
    at = line_of(at);
    const uint16_t end = line_end(at);
    if (at >= offset && end < stop)
      at = 0;
    else if (at >= stop)
      at = static_cast<uint16_t>(at - count);
    else if (at > offset)
      at = offset;
  }
}

void marks_text_replaced() {
  ++changes;
  ++replacements;
  for (uint16_t& at : marks) at = 0;
}
