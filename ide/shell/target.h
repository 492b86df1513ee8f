// What the Target tools get besides the program's name: command-line arguments and a file for
// standard input, asked for by Target/Arguments and kept while the IDE runs; and how the end of
// the run is told on the top line.
#pragma once

#include <string>

struct RunInput {
  char arguments[61] = "";   // as typed: the command processor reads them
  char input_file[61] = "";  // empty: the keyboard
};
extern RunInput run_input;

// The form of Target/Arguments; the values change only when it is completed. 0, or -1 cancelled.
int arguments_dialog();

// The command line of a Target tool: the tool command, the program's name as one word, then the
// arguments and "< file" for the input when they are set.
std::string target_command(const char* tool, const char* program);

// The line shown at the top of the program's screen when arguments or an input file are set
// ("" when neither is).
std::string run_banner(const char* program);

// The end of a run in words, from the status word (exit code in the low byte; high byte 1
// interrupted, 2 ended by the signal in the low byte). With `simulator` set, the exit codes with
// which veltarun reports why it stopped the program are named as well.
std::string describe_end(unsigned status, bool simulator);
