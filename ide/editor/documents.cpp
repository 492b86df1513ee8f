#include "editor/documents.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "editor/buffer.h"
#include "editor/editor.h"
#include "editor/line_marks.h"
#include "editor/selector.h"
#include "editor/undo.h"
#include "platform/files.h"
#include "windows/desk.h"

namespace {

// A document that is not current: everything the editor keeps about a text.
struct Parked {
  std::vector<unsigned char> text;  // edit_buffer's bytes [0, text_end)
  EditState state;
  char name[FILE_NAME_SIZE] = "";
  UndoHistoryPtr undo;
  LoadNote note;
};

struct Document {
  int id;
  std::unique_ptr<Parked> parked;  // null for the current document
};

std::vector<Document> documents = [] {
  std::vector<Document> list;
  list.push_back(Document{0, nullptr});
  return list;
}();
int current = 0;
int next_id = 1;

// Takes the current document out of the edit buffer into its own.
void park() {
  EditState& e = editor;
  flush_line();
  marks_park();
  auto p = std::make_unique<Parked>();
  p->text.assign(edit_buffer, edit_buffer + e.text_end);
  p->state = e;
  std::memcpy(p->name, file_name, sizeof p->name);
  p->undo = undo_park();
  p->note = edit_load_note();
  documents[static_cast<size_t>(current)].parked = std::move(p);
}

// Keeps what belongs to the editor rather than to a text while `editor` is replaced.
void take_state(const EditState& from) {
  EditState& e = editor;
  EditState wide = e;
  e = from;
  std::memcpy(e.kill_buffer, wide.kill_buffer, sizeof e.kill_buffer);
  e.kill_length = wide.kill_length;
  e.insert_mode = wide.insert_mode;
  e.show_line_ends = wide.show_line_ends;
  std::memcpy(e.command_line, wide.command_line, sizeof e.command_line);
  e.window_width = wide.window_width;
  e.window_height = wide.window_height;
  e.line_state = LINE_NOT_LOADED;
  e.match_length = 0;
  e.redraw_all = true;
  // The window may have shrunk since: the cursor line stays in it.
  if (e.cursor_row >= e.window_height) {
    e.screen_top = e.cur_line;
    e.cursor_row = 0;
  }
}

// Brings document `index` (parked) into the edit buffer and makes it current.
void unpark(int index) {
  Document& d = documents[static_cast<size_t>(index)];
  Parked& p = *d.parked;
  std::memcpy(edit_buffer, p.text.data(), p.text.size());
  take_state(p.state);
  std::memcpy(file_name, p.name, sizeof p.name);
  undo_unpark(std::move(p.undo));
  edit_set_load_note(p.note);
  marks_set_document(d.id);
  d.parked.reset();
  current = index;
}

// A fresh empty document after the others, made current (the current one parked first).
void add_empty() {
  park();
  documents.push_back(Document{next_id++, nullptr});
  current = static_cast<int>(documents.size()) - 1;
  marks_set_document(documents.back().id);
  undo_unpark(nullptr);
  edit_set_load_note(LoadNote{});
  EditState fresh;
  take_state(fresh);
  edit_reset_text();
  editor.modified = false;
  file_name[0] = '\0';
}

bool same_file(const struct stat& a, const char* name) {
  struct stat b {};
  return stat(name, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An empty document that holds nothing worth keeping: no file, no text, no history.
bool is_blank_current() {
  const EditState& e = editor;
  return e.text_end == 1 && e.line_state != LINE_CHANGED && !e.modified && undo_steps() == 0 && redo_steps() == 0 &&
         (file_name[0] == '\0' || std::strcmp(file_name, "NONAME") == 0);
}

}  // namespace

int document_count() { return static_cast<int>(documents.size()); }
int document_current() { return current; }

int document_id(int index) {
  return index >= 0 && index < document_count() ? documents[static_cast<size_t>(index)].id : -1;
}

int document_index(int id) {
  for (size_t i = 0; i < documents.size(); ++i)
    if (documents[i].id == id) return static_cast<int>(i);
  return -1;
}

const char* document_name(int index) {
  if (index < 0 || index >= document_count()) return "";
  const Document& d = documents[static_cast<size_t>(index)];
  return d.parked ? d.parked->name : file_name;
}

bool document_modified(int index) {
  if (index < 0 || index >= document_count()) return false;
  const Document& d = documents[static_cast<size_t>(index)];
  if (!d.parked) return editor.modified || editor.line_state == LINE_CHANGED;
  return d.parked->state.modified;
}

const unsigned char* document_text(int index, uint16_t& end) {
  const Document* d = index >= 0 && index < document_count() ? &documents[static_cast<size_t>(index)] : nullptr;
  if (!d || !d->parked) {
    end = editor.text_end;
    return edit_buffer;
  }
  end = static_cast<uint16_t>(d->parked->text.size());
  return d->parked->text.data();
}

int document_find(const char* name) {
  struct stat st {};
  const bool known = stat(name, &st) == 0;
  for (int i = 0; i < document_count(); ++i) {
    const char* other = document_name(i);
    if (std::strcmp(other, name) == 0 || (known && other[0] && same_file(st, other))) return i;
  }
  return -1;
}

void document_switch(int index) {
  if (index == current || index < 0 || index >= document_count()) return;
  park();
  unpark(index);
}

bool document_open(char* name) {
  char chosen[FILE_NAME_SIZE];
  std::strncpy(chosen, name, sizeof chosen - 1);
  chosen[sizeof chosen - 1] = '\0';
  if (has_wildcards(chosen)) {
    // The choice first, so that a file already open is found by its name.
    IdeFile* probe = open_selected(chosen, "r", sizeof chosen);
    if (!probe) return false;
    file_close(probe);
  }
  if (const int open = document_find(chosen); open >= 0) {
    document_switch(open);
    std::strcpy(name, chosen);
    return true;
  }
  if (is_blank_current()) {
    if (!edit_load(chosen)) return false;
    std::strcpy(name, chosen);
    return true;
  }
  if (document_count() >= MAX_DOCUMENTS) {
    set_message("Too many files open (%d): close one first\a", MAX_DOCUMENTS);
    return false;
  }
  const int before = current;
  add_empty();
  if (!edit_load(chosen)) {
    // Nothing to open: the new document goes, the one before comes back. A message of the load
    // stays for the top line.
    const char* message = desk.message;
    const int added = current;
    marks_document_closed(documents[static_cast<size_t>(added)].id);
    documents.erase(documents.begin() + added);
    current = -1;
    unpark(before);
    desk.message = message;
    return false;
  }
  std::strcpy(name, chosen);
  return true;
}

void document_close(int index) {
  if (index < 0 || index >= document_count()) return;
  if (document_count() == 1) {
    // The only one: an empty text takes its place, under a number of its own.
    marks_document_closed(documents[0].id);
    documents[0].id = next_id++;
    marks_set_document(documents[0].id);
    undo_unpark(nullptr);
    edit_set_load_note(LoadNote{});
    EditState fresh;
    take_state(fresh);
    edit_reset_text();
    editor.modified = false;
    std::strcpy(file_name, "NONAME");
    return;
  }
  if (index == current) {
    // What the current one holds goes: it is not parked, only replaced.
    const int next = index + 1 < document_count() ? index + 1 : index - 1;
    editor.line_state = LINE_NOT_LOADED;
    marks_document_closed(documents[static_cast<size_t>(index)].id);
    undo_unpark(nullptr);
    unpark(next);
  } else {
    marks_document_closed(documents[static_cast<size_t>(index)].id);
  }
  documents.erase(documents.begin() + index);
  if (current > index) --current;
}

void documents_reset() {
  while (document_count() > 1) document_close(document_count() - 1);
  document_close(0);
  file_name[0] = '\0';
}

int documents_save_on_signal(void (*each)(const char*, const char*)) {
  int status = 0;
  for (int i = 0; i < document_count(); ++i) {
    Document& d = documents[static_cast<size_t>(i)];
    if (!document_modified(i)) continue;
    int result;
    if (!d.parked) {
      result = edit_save_on_signal();
    } else {
      Parked& p = *d.parked;
      result = edit_save_text_on_signal(
          RescueText{p.name, p.text.data(), static_cast<uint16_t>(p.text.size()), p.note.write_crlf, nullptr},
          p.note.rescue_made);
    }
    if (result != 0) status = -1;
    if (each) each(document_name(i), result == 0 ? edit_rescue_name() : nullptr);
  }
  return status;
}
