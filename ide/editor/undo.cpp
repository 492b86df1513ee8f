#include "editor/undo.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "editor/buffer.h"

namespace {

// One change: at `at`, `removed` was replaced by `inserted`.
struct Step {
  uint16_t at;
  std::string removed, inserted;
  size_t cost() const { return removed.size() + inserted.size() + sizeof(Step); }
};

}  // namespace

struct UndoHistory {
  std::deque<Step> steps;
  size_t done = 0;        // steps[0, done) are in the text; the rest can be redone
  long saved = 0;         // value of `done` at which the text is the saved one; -1: none
  bool dropped = false;   // old steps were dropped for room
  size_t bytes = 0;
  bool have_copy = false;
  unsigned char copy[EDIT_BUFFER_SIZE];
  uint16_t copy_end = 1;
};

void UndoHistoryDeleter::operator()(UndoHistory* h) const { delete h; }

namespace {

UndoHistoryPtr current_history(new UndoHistory());
UndoHistory& current() { return *current_history; }

void take_copy() {
  std::memcpy(current().copy + 1, edit_buffer + 1, editor.text_end - 1u);
  current().copy_end = editor.text_end;
  current().have_copy = true;
}

void record(Step step) {
  UndoHistory& h = current();
  while (h.steps.size() > h.done) {
    h.bytes -= h.steps.back().cost();
    h.steps.pop_back();
  }
  if (h.saved > static_cast<long>(h.done)) h.saved = -1;
  h.bytes += step.cost();
  h.steps.push_back(std::move(step));
  ++h.done;
  while (h.bytes > UNDO_BUDGET && h.steps.size() > 1) {
    h.bytes -= h.steps.front().cost();
    h.steps.pop_front();
    --h.done;
    h.saved = h.saved > 0 ? h.saved - 1 : -1;
    h.dropped = true;
  }
}

// Replaces `count` bytes at `at` by `bytes` through the two routines that move text, so that the
// cursor, window and tag positions follow.
void replace(uint16_t at, size_t count, const std::string& bytes) {
  if (bytes.size() > count) {
    open_gap(at, static_cast<uint16_t>(bytes.size() - count));
  } else if (bytes.size() < count) {
    delete_bytes(at, static_cast<uint16_t>(count - bytes.size()));
  }
  std::memcpy(edit_buffer + at, bytes.data(), bytes.size());
}

// A text put in or taken out next to equal bytes could be said to be at several places ("b\n"
// copied in front of "b\n"); the change is placed at the first of them that starts a line, so
// that undo brings the cursor to the line the change made or removed, else it stays where the
// comparison found it. Only text before the change is looked at, which is the same before and
// after it.
void place_at_line_start(Step& step) {
  if (step.removed.empty() == step.inserted.empty()) return;
  std::string& moved = step.removed.empty() ? step.inserted : step.removed;
  const size_t length = moved.size();
  auto starts_line = [](unsigned at) { return at == 1 || edit_buffer[at - 1] == NEWLINE; };
  unsigned at = step.at, best = starts_line(at) ? at : 0;
  size_t turn = 0, best_turn = 0;
  while (at > 1 && edit_buffer[at - 1] == static_cast<unsigned char>(moved[length - 1 - turn % length])) {
    --at;
    ++turn;
    if (starts_line(at)) {
      best = at;
      best_turn = turn;
    }
  }
  if (best == 0 || best == step.at) return;
  // Sliding one place left turns the text one place to the right.
  std::rotate(moved.begin(), moved.end() - static_cast<long>(best_turn % length), moved.end());
  step.at = static_cast<uint16_t>(best);
}

// The two scans below run over the whole text at every key. Whole blocks go through memcmp
// before the bytes of the last one are looked at: a plain byte loop ran 40% slower in one link of
// the program than in another, by where the loop happened to lie.
constexpr unsigned SCAN_BLOCK = 256;

// The first offset in [from, limit) at which `a` and `b` differ, or `limit`.
unsigned common_prefix_end(const unsigned char* a, const unsigned char* b, unsigned from, unsigned limit) {
  while (limit - from >= SCAN_BLOCK && std::memcmp(a + from, b + from, SCAN_BLOCK) == 0) from += SCAN_BLOCK;
  while (from < limit && a[from] == b[from]) ++from;
  return from;
}

// How many bytes, at most `limit`, are equal right before `a_end` and `b_end`.
unsigned common_suffix(const unsigned char* a_end, const unsigned char* b_end, unsigned limit) {
  unsigned n = 0;
  while (limit - n >= SCAN_BLOCK && std::memcmp(a_end - n - SCAN_BLOCK, b_end - n - SCAN_BLOCK, SCAN_BLOCK) == 0)
    n += SCAN_BLOCK;
  while (n < limit && *(a_end - 1 - n) == *(b_end - 1 - n)) ++n;
  return n;
}

void arrive(uint16_t at) {
  EditState& e = editor;
  take_copy();
  e.line_state = LINE_NOT_LOADED;
  e.pending_goto = std::min(at, e.text_end);
  e.redraw_all = true;
  e.modified = static_cast<long>(current().done) != current().saved;
}

}  // namespace

void undo_forget() {
  current().steps.clear();
  current().done = 0;
  current().bytes = 0;
  current().dropped = false;
  current().have_copy = false;
}

void undo_checkpoint() {
  EditState& e = editor;
  UndoHistory& h = current();
  if (e.line_state == LINE_CHANGED) {
    flush_line();
    load_line();
  }
  if (!h.have_copy) {
    take_copy();
    h.saved = e.modified ? -1 : 0;
    return;
  }
  const unsigned old_end = h.copy_end, new_end = e.text_end;
  if (old_end != new_end || std::memcmp(h.copy + 1, edit_buffer + 1, new_end - 1u) != 0) {
    const unsigned shorter = std::min(old_end, new_end);
    const unsigned first = common_prefix_end(h.copy, edit_buffer, 1, shorter);
    const unsigned tail = common_suffix(h.copy + old_end, edit_buffer + new_end, shorter - first);
    Step step{static_cast<uint16_t>(first),
              std::string(reinterpret_cast<const char*>(h.copy + first), old_end - tail - first),
              std::string(reinterpret_cast<const char*>(edit_buffer + first), new_end - tail - first)};
    place_at_line_start(step);
    record(std::move(step));
    take_copy();
  }
  if (!e.modified) h.saved = static_cast<long>(h.done);
}

void undo_forget_saved() { current().saved = -1; }

void undo_last() {
  undo_checkpoint();
  UndoHistory& h = current();
  if (h.done == 0) {
    edit_message(h.dropped ? "Nothing more to undo: older changes were dropped\a" : "Nothing to undo\a");
    return;
  }
  const Step& step = h.steps[--h.done];
  replace(step.at, step.inserted.size(), step.removed);
  arrive(step.at);
}

void redo_last() {
  undo_checkpoint();
  UndoHistory& h = current();
  if (h.done == h.steps.size()) {
    edit_message("Nothing to redo\a");
    return;
  }
  const Step& step = h.steps[h.done++];
  replace(step.at, step.removed.size(), step.inserted);
  arrive(step.at);
}

UndoHistoryPtr undo_park() {
  UndoHistoryPtr parked(new UndoHistory());
  std::swap(parked, current_history);
  return parked;
}

void undo_unpark(UndoHistoryPtr history) {
  current_history = history ? std::move(history) : UndoHistoryPtr(new UndoHistory());
}

size_t undo_steps() { return current().done; }
size_t redo_steps() { return current().steps.size() - current().done; }
size_t undo_history_bytes() { return current().bytes; }
