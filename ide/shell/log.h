// The output log viewer: the captured output of the last build step in the lower window, and
// from a diagnostic in it to the source line.
#pragma once

#include <string>
#include <string_view>

struct OutputLog;

constexpr unsigned LOG_INDEX_MAX = 50;

// The lines of the log as the viewer indexes them.
struct LogIndex {
  unsigned start[LOG_INDEX_MAX];
  unsigned count;  // at least 1
};

// Drops the log's trailing empty lines for good, skips the leading ones and indexes at most 50
// lines.
void prepare_log(OutputLog& log, LogIndex& index);

// A diagnostic line "name(line): message" or "name:line: message" (a column after the line,
// "name:line:column: message", is skipped).
struct Diagnostic {
  std::string name;
  unsigned line = 0;
  std::string message;
};
bool parse_diagnostic(std::string_view text, Diagnostic& out);

// Draws the log in the lower window; with `interactive` it then takes keys until ESC. Enter acts
// on the line in the window's first row: a diagnostic for the edited file (or the temporary copy
// built from it) leaves the viewer with the editor's cursor on its line and the message pending
// for the top line.
void show_log(bool interactive);

// Moves the editor to the next diagnostic of the log for the edited file, from the log line after
// the last one reached (from the first after a build). True when there was one; else the alert
// "No more diagnostics" and the next search starts at the top again.
bool next_diagnostic();
// After a build: the first diagnostic for the edited file, if any (true when the cursor moves).
bool first_diagnostic();
