// What the Target tools get besides the program's name: command-line arguments and a file for
// standard input, asked for by Target/Arguments and kept while the IDE runs; and how the end of
// the run is told on the top line.
#pragma once

#include <string>
#include <vector>

struct RunInput {
  char arguments[128] = "";  // as typed: split at blanks, double quotes group
  char input_file[61] = "";  // empty: the keyboard
};
extern RunInput run_input;

// DOS's command tail holds at most 126 characters.
constexpr unsigned TAIL_MAX = 126;

// The form of Target/Arguments; the values change only when it is completed. 0, or -1 cancelled.
int arguments_dialog();

// The arguments as the program gets them: split at blanks, double quotes grouping (the quotes
// dropped). No shell reads them.
std::vector<std::string> run_arguments();
// The length of the DOS command tail they make (a blank before each).
unsigned tail_length(const std::vector<std::string>& args);

// Opens the input file for the program: -1 when none is set, the descriptor when it is a
// regular file that could be opened, else -2 with `message` set. Never waits on a pipe.
int open_run_input();

// The arguments of /bin/sh that run a tool command with the program's name and the arguments as
// its positional parameters: the shell reads the configured command, never the names or the
// arguments.
std::vector<std::string> target_shell_args(const char* tool, const char* program,
                                           const std::vector<std::string>& args);

// The line shown at the top of the program's screen when arguments or an input file are set
// ("" when neither is).
std::string run_banner(const char* program);

// The end of a run in words, from the status word (exit code in the low byte; high byte 1
// interrupted, 2 ended by the signal in the low byte). With `simulator` set, the exit codes with
// which veltarun reports why it stopped the program are named as well.
std::string describe_end(unsigned status, bool simulator);
