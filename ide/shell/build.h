// Build steps and program execution: the build, the expansion of a step's command template, the
// capture of a child's output into the lower window and the output log, and the command
// processor for the DOS Shell and the Target tools.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// ---- Command expansion ------------------------------------------------------------------------

// Expanded commands live in 200-byte buffers: at most 199 characters.
constexpr size_t COMMAND_MAX = 199;
// The variables A to D hold at most 25 characters.
constexpr size_t VARIABLE_MAX = 25;

enum class ExpandResult { ok, too_long, variable_too_long };

// What a template's codes read and change. The expansion works on a copy and the caller keeps the
// changes only when it succeeded, so a refused command changes nothing.
struct ExpandState {
  std::string_view temp_prefix;  // $T
  std::string_view home_dir;     // $H
  std::string_view input_name;   // $I (and $i)
  std::string_view output_name;  // $O (and $o)
  std::string_view file_name;    // $F (and $f)
  std::array<std::string, 4> variables;  // A to D
  std::vector<unsigned char> enabled;    // the steps' enabled flags, in configuration order
  bool visible = false;                  // $V seen
  std::function<const char*(const char*)> get_env;  // null: std::getenv
  // Several inputs (a project's last step): $I gives each as a name of its own, separated by
  // blanks, and $i each cut at its dot; input_name is then not used.
  std::vector<std::string> input_names;
  // The longest command expanded: 199, or more for a project's last step, which names every
  // object (no DOS command tail holds it; the programs get their arguments one by one).
  size_t limit = COMMAND_MAX;
};

// Pass 1: "$" and a digit d become the text of compile option d (`option_text(d)`); the inserted
// text is not scanned again.
ExpandResult expand_options(std::string_view text, const std::function<std::string(int)>& option_text,
                            std::string& out);

// Pass 2: the codes $V $Y $N $'text' $A-$D $T $H $I $O $F $i $o $f and $ with anything else.
// `spans` (when given) gets one byte per byte of `out`: 1 where it came from a name ($I $O $F
// $i $o $f $H $T), which split_command never cuts, else 0.
ExpandResult expand_codes(std::string_view text, ExpandState& state, std::string& out,
                          std::string* spans = nullptr);

// An expanded command as the program and its arguments: the program is the text up to the first
// blank (space, tab, line feed), the rest is split at blanks with double quotes grouping. A
// blank or quote inside a name's span is part of the word it stands in.
std::vector<std::string> split_command(std::string_view text, std::string_view spans);

// The text an option inserts for "$" and its index: a switch's on- or off-text, a pick's current
// choice, a value in decimal or the text of a text option; nothing for anything else.
struct OptionRecord;
std::string option_text(const OptionRecord& record);

// A name cut at the first "." of its name part (what follows the last "/").
std::string cut_at_dot(std::string_view name);

// ---- Output log -------------------------------------------------------------------------------

constexpr unsigned LOG_CAPACITY = 3999;

// The captured output of the last program a build step started: at most 3999 characters, lines
// separated by NUL (a captured line feed is stored as NUL), then the NUL that ends the text.
struct OutputLog {
  char text[LOG_CAPACITY + 1] = {};
  unsigned log_length = 0;  // characters stored
  unsigned log_top = 0;     // first line the log viewer shows
  unsigned next_diagnostic = 0;  // log line from which the next-diagnostic key searches
};
extern OutputLog output_log;

// Empties the log (a build step is starting a program).
void log_reset();
// The store rules of a captured character: a line feed is stored as NUL, other characters below
// 32 are dropped, the rest stored as they are, and nothing beyond 3999 characters.
void log_store(unsigned char c);
// Stores the NUL that ends the text.
void log_finish();
// Copies the terminal screen's rows 0 to 23 into the log: each row up to its last non-blank
// character and a line end; a blank row is not stored.
class VtScreen;
void log_copy_screen(const VtScreen& vt);

// The capture handler: one byte a captured child wrote, into the lower window (with the window
// layer's control characters) and into the log.
void capture_char(unsigned char c);

// ---- Build and programs -----------------------------------------------------------------------

// Runs the enabled steps of the configuration on the edited text, or, while a project is open
// (project.h), on the project: every enabled step but the last once for each source whose object
// (the output of the step before the last, in the project's objects directory) is missing or
// older than the source or a file it includes with "", then the last step once with every object
// as $I. Open files of the project with unsaved changes are saved first (with "Compile from
// temp", the sources among them are built from copies). A failure is left in `message`.
// Shows the output log at the end. The intermediate files go to a directory made for this build
// alone (mode 700) under `temp_prefix` when it names a directory, else under $TMPDIR or /tmp;
// $T names it. It is removed afterwards unless "Keep temp. files" is on or a step failed, and
// then the log names it.
void run_build();

// How the last build ended: whether it failed (a write, a refused command or a step), how many
// steps it reached, whether a step it ran failed (the log is then that step's), and the build's
// own directory of intermediate files with its copy of the text ("0.TMP"), which stay named
// here after the directory is removed.
// A source of a build: the name its first step was given ($I: the source itself, or the copy of
// the text built from) and the source.
struct BuildInput {
  std::string input;
  std::string source;
};
struct BuildOutcome {
  bool failed = false;
  unsigned steps_run = 0;
  bool step_failed = false;
  std::string directory;  // with a final "/"; empty when none could be made
  std::string temp_copy;
  std::vector<BuildInput> inputs;
  // A project's build: the sources compiled, and those that were up to date.
  unsigned compiled = 0, up_to_date = 0;
};
extern BuildOutcome last_build;
// The inputs of the build that made ide.program_name (what the debugger finds its files by).
extern std::vector<BuildInput> program_inputs;
// The end of the last build on the top line, for the Compile entry: a success names the program
// and its size; a failure with a diagnostic for the edited file puts the cursor on its line and
// its message in front of the step's failure.
void report_build();

// Expands `command` (both passes) and, unless `name` is null, runs the program it names with the
// step's display name on the top line. Returns the status word (0 success); a command the
// expansion refuses runs nothing, sets `message` and returns STEP_REFUSED.
constexpr unsigned STEP_REFUSED = 0x10000;
unsigned run_step(const char* name, const char* command);

// Runs the command processor (COMSPEC, else SHELL) with the command, or interactively when
// `command` is null, on the full screen.
void shell_command(const char* command);
// A Target tool: /bin/sh with `shell_args` (target_shell_args) on the full screen, `input` (when
// not -1) as its standard input; `banner` (when not empty) is the first line of the tool's
// screen. The screen stays until a key is pressed. Returns the status word.
constexpr const char* TOOL_SHELL = "/bin/sh";
unsigned run_tool(const std::vector<std::string>& shell_args, const std::string& banner, int input);
