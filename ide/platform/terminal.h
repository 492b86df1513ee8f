// The terminal back end: presents the cell screen on the controlling terminal (ncursesw's
// terminfo for the capabilities) and decodes its input into BIOS key words.
#pragma once

#include <string>

// Takes over the controlling terminal (/dev/tty, so the standard streams may be redirected) and
// installs itself as the screen back end. The terminal is put back however the program ends: terminal_stop(), exit(), or any
// catchable signal that ends a program (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM,
// SIGUSR1, a crash signal, ...). SIGXFSZ is ignored, so that a write past the file size limit
// fails as a write error. Returns false with a reason in `error` when there is no usable terminal.
bool terminal_start(std::string& error);

// Restores the terminal (modes, colours, cursor, keypad, screen) and installs the headless back
// end again. Harmless when the terminal is not started.
void terminal_stop();

bool terminal_active();

// Asks the terminal for mouse reports (xterm protocol, SGR coordinates) when `on` and terminfo
// says it has a mouse (kmous); off again otherwise and at every restore. Returns whether reports
// are on.
bool terminal_use_mouse(bool on);

// Called from the handler of every signal that ends the program, before the terminal is restored
// (for a recovery save of unsaved text); it must use only async-signal-safe calls. What it
// returns (null: nothing) is written to standard error once the terminal is back.
extern const char* (*terminal_signal_hook)(int signal_number);

// The descriptor the terminal's input arrives on (-1 when not started); a loop that also waits
// on other descriptors (a child's output) can add it to its poll set.
int terminal_input_fd();
