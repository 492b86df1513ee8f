#include "shell/target.h"

#include <cstdio>
#include <cstring>

#include "shell/ide_state.h"
#include "shell/main_menu.h"
#include "windows/widgets.h"
#include "windows/window.h"

RunInput run_input;

int arguments_dialog() {
  RunInput edited = run_input;
  static const FormField arguments{0, 0, 50, "Arguments: "};
  static const FormField input{0, 1, 50, "Input file:"};
  static const FormField* const fields[] = {&arguments, &input, nullptr};
  static const FormDescription form{64 << 8 | 4, fields};
  if (run_form(7, 10, win_attr(WIN_SAVE | WIN_CLEAR_ON_OPEN | WIN_BORDER_SINGLE, ide.colors[COLOR_MENU]), &form,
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

std::string target_command(const char* tool, const char* program) {
  char word[2 * sizeof ide.output_name + 8];
  quote_for_shell(program, word, sizeof word);
  std::string line = std::string(tool) + " " + word;
  if (run_input.arguments[0]) line += std::string(" ") + run_input.arguments;
  if (run_input.input_file[0]) {
    char file[2 * sizeof run_input.input_file + 8];
    quote_for_shell(run_input.input_file, file, sizeof file);
    line += std::string(" < ") + file;
  }
  return line;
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
