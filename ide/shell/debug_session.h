// Target/Debug: a source-level debugging session inside the IDE on the program last built, on
// the toolchain's debug core (in-process, the runner's machine). The line where the program
// stands is marked in the edit window, breakpoint lines are shown, and the lower window shows
// the watches, the registers with the code or memory, the active calls or the breakpoints.
#pragma once

#include <cstdint>

// The DEBUG command that names this debugger rather than a program to start.
constexpr const char* BUILT_IN_DEBUGGER = "*";

// The debug edit functions; a key bound to one holds BIND_DEBUG + its code.
enum : int {
  DBG_RUN,       // DRU: run or continue (starts a session when there is none)
  DBG_INTO,      // DIN: step into
  DBG_OVER,      // DOV: step over
  DBG_OUT,       // DOU: step out
  DBG_CURSOR,    // DCU: run to the cursor's line
  DBG_BREAK,     // DBR: toggle a breakpoint on the cursor's line
  DBG_KILL,      // DKI: pause the running program; when stopped, end the session
  DBG_SCREEN,    // DUS: the program's screen until a key
  DBG_EVAL,      // DEV: evaluate an expression, or change a value
  DBG_WATCH,     // DWA: add (or remove) a watch
  DBG_VIEW,      // DVI: lower window: watches, registers and code, registers and memory
  DBG_MEMORY,    // DME: the memory view's address
  DBG_STEPI,     // DSI: step one instruction
  DBG_LOWER,     // DLW: into the lower window: scroll it and act on its rows
  DBG_STACK,     // DCS: the active calls; one of them for the watch window
  DBG_LIST,      // DBL: the breakpoint list
  DBG_BREAK_AT,  // DBA: a breakpoint at a function, FILE:LINE or an address
  DBG_COUNT,
};
extern const char* const debug_function_names[DBG_COUNT];

// The default keys (Alt+letters, which no default binding uses) into a key map of KEY_SLOTS.
void debug_default_keys(uint8_t* key_map);
// The code of a debug function name, or -1.
int debug_function_code(const char* name);

bool debug_active();
// Target/Debug: starts a session on the program last built, stopped at main's first line.
void debug_start();
// A debug function pressed in the editor.
void debug_function(int code);
// Ends the session (the IDE quits); the lower window goes back.
void debug_stop();
// Ends the session and forgets the breakpoints, the watches and the program's last screen.
void debug_forget();
// A build starts: the session ends, and the text as it is now is what the program will be
// built from, for finding its lines again after later edits.
void debug_build_starting();
// The attribute of the edit line that starts at `line` (an offset): the marked line, a
// breakpoint line, or `normal`.
uint8_t debug_line_attribute(uint16_t line, uint8_t normal);
bool debug_marks_lines();
// The lower window while a session owns it.
void debug_draw_lower();
