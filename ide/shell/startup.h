// Program entry of the IDE: start-up checks, the command line, the configuration, the three
// permanent windows and the file; then the main loop.
#pragma once

#include <string>
#include <vector>

// The whole program; returns the exit status. Messages of a failed start go to standard error
// (status 255) or, for a configuration that did not load, to standard output (status 0).
int ide_main(int argc, char** argv);

// Steps of the start-up after the terminal is up (exposed for tests on the headless screen).
// Reads the command line into file_name / work_name: "C=" (any case) names a configuration,
// anything else the file to edit; the last of each kind wins. Returns the file argument when it
// is too long for file_name (64 characters), else null.
const char* read_command_line(int argc, char** argv);
// The file arguments in their order (for SETTINGS FILES, which opens each).
extern std::vector<std::string> command_line_files;
// Loads what the command line names: the file (the last one), or with SETTINGS FILES every file
// in a document of its own (a NAME.PRJ opens that project), the first made current.
void load_start_files();
// Opens top_line, lower_window with the title line, and edit_window.
void open_permanent_windows();
// The title line of the lower window before the first split.
extern const char* const title_notice;
