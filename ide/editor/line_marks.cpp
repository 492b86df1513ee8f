#include "editor/line_marks.h"

#include <cstddef>
#include <map>
#include <vector>

#include "editor/buffer.h"

namespace {

struct Mark {
  uint16_t at = 0;  // 0: gone; between changes it may lie inside its line (current document)
  int document = 0;
  bool in_use = false;
};

struct Counts {
  unsigned long changes = 0, replacements = 0;
};

std::vector<Mark> marks;
std::map<int, Counts> counts;
int current = 0;

uint16_t line_end(uint16_t line) {
  while (line < editor.text_end && edit_buffer[line] != NEWLINE) ++line;
  return line;
}

Mark* find(LineMark mark) {
  if (mark < 0 || static_cast<std::size_t>(mark) >= marks.size()) return nullptr;
  Mark& m = marks[static_cast<std::size_t>(mark)];
  return m.in_use ? &m : nullptr;
}

LineMark add(int document, uint16_t at) {
  for (std::size_t i = 0; i < marks.size(); ++i)
    if (!marks[i].in_use) {
      marks[i] = Mark{at, document, true};
      return static_cast<LineMark>(i);
    }
  marks.push_back(Mark{at, document, true});
  return static_cast<LineMark>(marks.size() - 1);
}

}  // namespace

LineMark mark_line(uint16_t offset) {
  if (offset < 1 || offset > editor.text_end) return NO_MARK;
  return add(current, line_of(offset));
}

LineMark mark_line_of(int document, uint16_t line) {
  if (document == current) return mark_line(line);
  return line < 1 ? NO_MARK : add(document, line);
}

void unmark(LineMark mark) {
  if (Mark* m = find(mark)) *m = Mark{};
}

uint16_t mark_offset(LineMark mark) {
  const Mark* m = find(mark);
  if (!m || m->at == 0) return 0;
  if (m->document != current) return m->at;
  return m->at > editor.text_end ? 0 : line_of(m->at);
}

int mark_document(LineMark mark) {
  const Mark* m = find(mark);
  return m ? m->document : -1;
}

unsigned long text_changes() { return counts[current].changes; }
unsigned long text_replacements() { return counts[current].replacements; }
unsigned long text_changes_of(int document) { return counts[document].changes; }
unsigned long text_replacements_of(int document) { return counts[document].replacements; }

// Bytes inserted at a line's start go in front of it: the mark moves on with its text. Bytes
// inserted inside a line leave it where it is.
// Marks in front of the change stay as they are, whatever the change.
void marks_before_insert(uint16_t offset, uint16_t count) {
  ++counts[current].changes;
  for (Mark& m : marks) {
    if (!m.in_use || m.document != current || m.at < offset) continue;
    m.at = line_of(m.at);
    if (m.at >= offset) m.at = static_cast<uint16_t>(m.at + count);
  }
}

// A mark whose line goes with its line end is gone; one whose line start is removed but not
// its end stays on what is left of it.
void marks_before_delete(uint16_t offset, uint16_t count) {
  ++counts[current].changes;
  const unsigned stop = offset + count;
  for (Mark& m : marks) {
    if (!m.in_use || m.document != current || m.at < offset || m.at == 0) continue;
    m.at = line_of(m.at);
    const uint16_t end = line_end(m.at);
    if (m.at >= offset && end < stop)
      m.at = 0;
    else if (m.at >= stop)
      m.at = static_cast<uint16_t>(m.at - count);
    else if (m.at > offset)
      m.at = offset;
  }
}

void marks_text_replaced() {
  Counts& c = counts[current];
  ++c.changes;
  ++c.replacements;
  for (Mark& m : marks)
    if (m.document == current) m.at = 0;
}

void marks_park() {
  for (Mark& m : marks)
    if (m.in_use && m.document == current && m.at != 0) m.at = m.at > editor.text_end ? 0 : line_of(m.at);
}

void marks_set_document(int document) { current = document; }

void marks_document_closed(int document) {
  for (Mark& m : marks)
    if (m.document == document) m.at = 0;
  Counts& c = counts[document];
  ++c.changes;
  ++c.replacements;
}
