// The undo history of the edit buffer. Changes are not logged by the routines that make them: at
// every checkpoint the text is compared with a copy taken at the previous one, and what differs
// becomes one step. So every change is covered, whichever path made it, and typing on one line
// (which stays in the line copy until the line is written back) is one step.
#pragma once

#include <cstddef>
#include <memory>

// The history keeps at most this many bytes of removed and inserted text (plus a small charge
// per step); the oldest steps go first.
constexpr size_t UNDO_BUDGET = 2u << 20;

// The text was replaced as a whole (a load): the history and the copy are dropped, and the next
// checkpoint takes the text as it then is as the start.
void undo_forget();

// Writes a changed line copy back (and loads it again) and records what changed since the last
// checkpoint as one step. Also notes the position of a save: when `modified` is clear here, the
// text at this point of the history is the saved one.
void undo_checkpoint();

// Part of the text was written over the edited file: the file now holds no text of the history,
// so no undo or redo counts as reaching the saved point until the whole text is saved again.
void undo_forget_saved();

// UND and RDO: take back the last step, or do again the last one taken back. The cursor goes to
// where the change was; reaching the saved point of the history clears `modified`, leaving it
// sets the flag again.
void undo_last();
void redo_last();

// A document's history while it waits in its own buffer (editor/documents.h). undo_park takes
// the current history away, leaving an empty one as after undo_forget; undo_unpark puts one back
// (null: an empty one).
struct UndoHistory;
struct UndoHistoryDeleter {
  void operator()(UndoHistory* history) const;
};
using UndoHistoryPtr = std::unique_ptr<UndoHistory, UndoHistoryDeleter>;
UndoHistoryPtr undo_park();
void undo_unpark(UndoHistoryPtr history);

// For tests: the steps that can be undone and redone, and the bytes the history holds.
size_t undo_steps();
size_t redo_steps();
size_t undo_history_bytes();
