// Program entry of the IDE: start-up checks, the command line, the configuration, the three
// permanent windows and the file; then the main loop.
#pragma once

// The whole program; returns the exit status. Messages of a failed start go to standard error
// (status 255) or, for a configuration that did not load, to standard output (status 0).
int ide_main(int argc, char** argv);

// Steps of the start-up after the terminal is up (exposed for tests on the headless screen).
// Reads the command line into file_name / work_name: "C=" (any case) names a configuration,
// anything else the file to edit; the last of each kind wins. Returns the file argument when it
// is too long for file_name (64 characters), else null.
const char* read_command_line(int argc, char** argv);
// Opens top_line, lower_window with the title line, and edit_window.
void open_permanent_windows();
// The title line of the lower window before the first split.
extern const char* const title_notice;
