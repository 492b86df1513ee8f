#include "shell/target.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/child.h"
#include "platform/files.h"

#include "shell/ide_state.h"
#include "shell/main_menu.h"
#include "windows/desk.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

RunInput run_input;

int arguments_dialog() {
  RunInput edited = run_input;
  // The arguments may fill a DOS command tail and one more, which is then refused with its length.
  static const FormField arguments{0, 0, sizeof run_input.arguments - 1, "Arguments: "};
  static const FormField input{0, 1, 50, "Input file:"};
  static const FormField* const fields[] = {&arguments, &input, nullptr};
  static const FormDescription form{64 << 8 | 4, fields};
  if (run_form(centred_column(7), centred_row(10), win_attr(WIN_SAVE | WIN_CLEAR_ON_OPEN | WIN_BORDER_SINGLE, palette.colors[COLOR_MENU]), &form,
               edited.arguments, edited.input_file) != 0)
    return -1;
  // Blanks alone are no arguments and name no file.
  for (char* text : {edited.arguments, edited.input_file}) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
  }
  run_input = edited;
  return 0;
}

std::vector<std::string> run_arguments() { return split_command_tail(run_input.arguments); }

unsigned tail_length(const std::vector<std::string>& args) {
  unsigned n = 0;
  for (const std::string& arg : args) n += 1 + static_cast<unsigned>(arg.size());
  return n;
}

int open_run_input() {
  if (!run_input.input_file[0]) return -1;
  const int fd = open_regular_file(run_input.input_file);
  if (fd >= 0) return fd;
  const char* name = run_input.input_file;
  if (errno == EISDIR)
    set_message_name("Directory, not a file: '", name, "'", nullptr);
  else if (errno == ENODEV)
    set_message_name("Not a regular file: '", name, "'", nullptr);
  else
    set_message_name("Cannot open the input file '", name, "'", std::strerror(errno));
  return -2;
}

std::vector<std::string> target_shell_args(const char* tool, const char* program,
                                           const std::vector<std::string>& args) {
  // A name that begins with "-" would read as an option of the tool.
  std::string name = program;
  if (!name.empty() && name[0] == '-') name = "./" + name;
  std::vector<std::string> out{"-c", std::string(tool) + " \"$@\"", "sh", name};
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

std::string run_banner(const char* program) {
  if (!run_input.arguments[0] && !run_input.input_file[0]) return "";
  std::string line = std::string("Running ") + program;
  if (run_input.arguments[0]) line += std::string(" ") + run_input.arguments;
  if (run_input.input_file[0]) line += std::string(" < ") + run_input.input_file;
  return line.substr(0, 80);
}

std::string describe_end(unsigned status, bool simulator) {
  char text[96];
  const unsigned high = status >> 8 & 0xFF, low = status & 0xFF;
  if (high == 1) return "Program interrupted with Ctrl+C";
  if (high == 2) {
    std::snprintf(text, sizeof text, "Program ended by signal %u", low);
    return text;
  }
  std::snprintf(text, sizeof text, "Program ended with exit code %u", low);
  std::string out = text;
  if (simulator) {
    static const struct {
      unsigned code;
      const char* reason;
    } reasons[] = {
        {250, "an unsupported DOS or BIOS service"},
        {251, "a jump outside the program"},
        {252, "the instruction limit"},
        {253, "a CPU fault"},
        {255, "the program could not be run"},
    };
    for (const auto& r : reasons)
      if (r.code == low) out += std::string(" (veltarun: ") + r.reason + ")";
  }
  return out;
}
