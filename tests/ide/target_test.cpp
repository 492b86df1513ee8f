// Target tools with arguments and an input file: the command line they get, the line shown when
// the program starts, and the end of the run in words; one run through the menus with a script
// as the simulator.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "editor/buffer.h"
#include "shell/build.h"
#include "shell/main_menu.h"
#include "shell/startup.h"
#include "shell/target.h"
#include "windows/desk.h"

namespace fs = std::filesystem;

namespace {

// The arguments are split as typed, never by a shell; the banner shows them as typed.
TEST(TargetCommand, ArgumentsAreSplitAtBlanksAndQuotesGroup) {
  const struct {
    const char* arguments;
    const char* input;
    std::vector<std::string> args;
    unsigned tail;
    const char* banner;
  } cases[] = {
      {"", "", {}, 0, ""},
      {"a b", "", {"a", "b"}, 4, "Running p.com a b"},
      {"", "in.txt", {}, 0, "Running p.com < in.txt"},
      {"-x \"two words\" \"\"", "my data", {"-x", "two words", ""}, 14, "Running p.com -x \"two words\" \"\" < my data"},
      {"*.c $HOME x;echo y `id`", "", {"*.c", "$HOME", "x;echo", "y", "`id`"}, 24,
       "Running p.com *.c $HOME x;echo y `id`"},
  };
  for (const auto& c : cases) {
    std::strcpy(run_input.arguments, c.arguments);
    std::strcpy(run_input.input_file, c.input);
    EXPECT_EQ(c.args, run_arguments()) << c.arguments;
    EXPECT_EQ(c.tail, tail_length(run_arguments())) << c.arguments;
    EXPECT_EQ(c.banner, run_banner("p.com")) << c.arguments << " | " << c.input;
  }
  run_input = RunInput{};
}

// The tool command goes through the shell; the program's name and the arguments reach the tool
// as they are, whatever they hold: nothing in them is expanded or run.
TEST(TargetCommand, TheShellReadsOnlyTheToolCommand) {
  char pattern[] = "/tmp/tamride-target-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string tool = "printf '[%s]' >" + dir + "/seen.txt";
  const struct {
    const char* program;
    std::vector<std::string> args;
    const char* seen;
  } cases[] = {
      {"examples/hello.com", {}, "[examples/hello.com]"},
      {"x;touch INJECTED.com", {"*", "$HOME", "a;touch INJECTED", "`touch INJECTED`", "$(touch INJECTED)"},
       "[x;touch INJECTED.com][*][$HOME][a;touch INJECTED][`touch INJECTED`][$(touch INJECTED)]"},
      {"it's \"q\".com", {"two words", "", "<in", "|cat"}, "[it's \"q\".com][two words][][<in][|cat]"},
      {"-x.com", {"-y"}, "[./-x.com][-y]"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv_strings{"/bin/sh"};
    for (const std::string& a : target_shell_args(tool.c_str(), c.program, c.args)) argv_strings.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      execv("/bin/sh", argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(0, status) << c.program;
    std::ifstream in(dir + "/seen.txt");
    EXPECT_EQ(c.seen, std::string(std::istreambuf_iterator<char>(in), {})) << c.program;
    EXPECT_FALSE(fs::exists(dir + "/INJECTED")) << c.program;
    EXPECT_FALSE(fs::exists(dir + "/INJECTED.com")) << c.program;
  }
  fs::remove_all(dir);
}

TEST(TargetCommand, TheEndInWords) {
  const struct {
    unsigned status;
    bool simulator;
    const char* words;
  } cases[] = {
      {0, true, "Program ended with exit code 0"},
      {3, true, "Program ended with exit code 3"},
      {252, true, "Program ended with exit code 252 (veltarun: the instruction limit)"},
      {252, false, "Program ended with exit code 252"},
      {250, true, "Program ended with exit code 250 (veltarun: an unsupported DOS or BIOS service)"},
      {251, true, "Program ended with exit code 251 (veltarun: a jump outside the program)"},
      {253, true, "Program ended with exit code 253 (veltarun: a CPU fault)"},
      {255, true, "Program ended with exit code 255 (veltarun: the program could not be run)"},
      {0x100, true, "Program interrupted with Ctrl+C"},
      {0x209, true, "Program ended by signal 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.words, describe_end(c.status, c.simulator)) << c.status;
}

// The headless keys, but a child program gets none of those queued behind HOLD: the first read of
// HOLD stops key_waiting() from telling of more keys until someone waits for input, which only a
// widget does (the running child polls instead).
constexpr uint16_t HOLD = 0xFE00;  // no key: get_key passes over it
class GatedBackend final : public ScreenBackend {
 public:
  explicit GatedBackend(ScreenBackend& keys) : keys_(keys) {}
  void present() override { keys_.present(); }
  bool key_waiting() override { return !held_ && keys_.key_waiting(); }
  uint16_t read_key() override {
    const uint16_t word = keys_.read_key();
    if (word == HOLD) held_ = true;
    return word;
  }
  void wait_input(int ms) override {
    if (held_) first_row_after_run = headless::row(0);
    held_ = false;
    keys_.wait_input(ms);
  }
  void bell() override { keys_.bell(); }
  std::string first_row_after_run;  // the tool's screen at its "Press any key"

 private:
  ScreenBackend& keys_;
  bool held_ = false;
};

class TargetRun : public edtest::ScratchDirectoryTest {};

// Target/Arguments, then Target/Simulate: the tool sees the arguments and the input file; its
// screen starts with the line naming them; the top line then says how the program ended.
TEST_F(TargetRun, ArgumentsAndInputReachTheProgramAndItsEndIsShown) {
  const std::string saved_comspec = std::getenv("COMSPEC") ? std::getenv("COMSPEC") : "";
  unsetenv("COMSPEC");
  setenv("SHELL", "/bin/sh", 1);
  write_file("sim.sh", "#!/bin/sh\necho \"$@\" > args.out\ncat > input.out\nexit 3\n");
  fs::permissions("sim.sh", fs::perms::owner_all);
  write_file("in.txt", "typed input\n");
  write_file("TEST.IDE", "SIMULATE " + directory + "/sim.sh\n");
  ASSERT_EQ(0, load_configuration("TEST", "$r"));
  std::strcpy(ide.program_name, "prog.com");
  write_file("prog.com", "");  // the program the simulator is given must exist
  edit_load(file_name);
  run_input = RunInput{};

  const uint16_t F8 = 0x4200, F1 = 0x3B00;
  std::string after_run;
  headless::keys({F8, char_key_word('t'), char_key_word('a'), BIOS_ENTER});
  headless::type("one two");
  headless::keys({BIOS_ENTER});
  headless::type("in.txt");
  headless::keys({BIOS_ENTER});
  // Back at the menu bar: Simulate, then a key at the tool's "Press any key".
  headless::keys({char_key_word('t'), BIOS_HOME, BIOS_ENTER, HOLD, BIOS_ENTER, F1});
  headless::keys({F8, char_key_word('f'), char_key_word('q'), BIOS_ENTER});
  static std::string* top = &after_run;
  help_handler = [](int) { *top = headless::row(0); };
  GatedBackend gated(screen_backend());
  set_screen_backend(&gated);
  EXPECT_EQ(0, main_loop());
  set_screen_backend(nullptr);
  help_handler = nullptr;
  EXPECT_EQ("Running prog.com one two < in.txt", gated.first_row_after_run);
  EXPECT_EQ("prog.com one two\n", read_file("args.out"));
  EXPECT_EQ("typed input\n", read_file("input.out"));
  EXPECT_EQ("Program ended with exit code 3", after_run);
  EXPECT_STREQ("one two", run_input.arguments);
  EXPECT_STREQ("in.txt", run_input.input_file);
  run_input = RunInput{};
  if (!saved_comspec.empty()) setenv("COMSPEC", saved_comspec.c_str(), 1);
}

// Target/Simulate with arguments and an input file that a shell would have read as syntax, or
// that cannot be the program's input: the program gets the text as typed and runs with its own
// exit code; what cannot be given to it is refused before anything runs.
TEST_F(TargetRun, ArgumentsAreNeverShellSyntaxAndABadInputIsRefused) {
  const std::string saved_comspec = std::getenv("COMSPEC") ? std::getenv("COMSPEC") : "";
  unsetenv("COMSPEC");
  write_file("sim.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > args.out\ncat > input.out\nexit 7\n");
  fs::permissions("sim.sh", fs::perms::owner_all);
  write_file("TEST.IDE", "SIMULATE " + directory + "/sim.sh\n");
  ASSERT_EQ(0, load_configuration("TEST", "$r"));
  std::strcpy(ide.program_name, "prog.com");
  write_file("prog.com", "");
  write_file("in.txt", "from the file\n");
  ASSERT_EQ(0, mkfifo("fifo", 0600));
  fs::create_directory("adir");
  const std::string long_tail = std::string(64, 'a') + " " + std::string(62, 'b');  // a tail of 128
  const struct {
    std::string arguments;
    const char* input;
    const char* args_seen;  // null: the simulator did not run
    const char* top;
  } cases[] = {
      {"x;echo INJECTED >file $HOME *.c", "in.txt", "[prog.com][x;echo][INJECTED][>file][$HOME][*.c]",
       "Program ended with exit code 7"},
      {"\"two words\"", "", "[prog.com][two words]", "Program ended with exit code 7"},
      {"", "missing.txt", nullptr, "Cannot open the input file 'missing.txt' (No such file or directory)"},
      {"", "fifo", nullptr, "Not a regular file: 'fifo'"},
      {"", "adir", nullptr, "Directory, not a file: 'adir'"},
      {long_tail, "", nullptr, "Command tail of 128 characters: at most 126"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments + " < " + c.input);
    if (!desk.top_line) open_permanent_windows();
    edit_load(file_name);
    for (const char* f : {"args.out", "input.out"}) fs::remove(f);
    std::strcpy(run_input.arguments, c.arguments.c_str());
    std::strcpy(run_input.input_file, c.input);
    const uint16_t F8 = 0x4200, F1 = 0x3B00;
    headless::keys({F8, char_key_word('t'), BIOS_HOME, BIOS_ENTER});
    // The simulator reads the keyboard when no file is given: Ctrl+D ends its input.
    if (c.args_seen && !c.input[0]) headless::keys({0x2004});
    if (c.args_seen) headless::keys({HOLD, BIOS_ENTER});
    headless::keys({F1, F8, char_key_word('f'), char_key_word('q'), BIOS_ENTER});
    static std::string top;
    help_handler = [](int) { top = headless::row(0); };
    GatedBackend gated(screen_backend());
    set_screen_backend(&gated);
    EXPECT_EQ(0, main_loop());
    set_screen_backend(nullptr);
    help_handler = nullptr;
    EXPECT_EQ(c.args_seen ? c.args_seen : "", fs::exists("args.out") ? read_file("args.out") : "");
    if (c.args_seen && c.input[0]) {
      EXPECT_EQ("from the file\n", read_file("input.out"));
    }
    EXPECT_EQ(c.top, top);
    EXPECT_FALSE(fs::exists("file"));
  }
  run_input = RunInput{};
  if (!saved_comspec.empty()) setenv("COMSPEC", saved_comspec.c_str(), 1);
}

// After a failed build the Target tools still get the program of the last build that succeeded,
// never the failed step's partial output; a failed last step that wrote over that program
// leaves none.
TEST_F(TargetRun, TheToolsGetTheProgramOfTheLastGoodBuild) {
  const std::string saved_comspec = std::getenv("COMSPEC") ? std::getenv("COMSPEC") : "";
  unsetenv("COMSPEC");
  setenv("SHELL", "/bin/sh", 1);
  write_file("sim.sh", "#!/bin/sh\n{ echo \"$1\"; cat \"$1\"; } > run.out\n");
  // Each step writes its output, then fails when the text asks it to.
  write_file("cc.sh", "#!/bin/sh\ncat \"$1\" > \"$2\"\n! grep -q 'bad compile' \"$1\"\n");
  write_file("ld.sh", "#!/bin/sh\ncat \"$1\" > \"$2\"\n! grep -q 'bad link' \"$1\"\n");
  for (const char* script : {"sim.sh", "cc.sh", "ld.sh"}) fs::permissions(script, fs::perms::owner_all);
  write_file("TEST.IDE", "TEMP 0 0 " + directory + "\nSTEP Compile|asm|" + directory + "/cc.sh $I $O\nSTEP Link|com|" +
                             directory + "/ld.sh $I $O\nSIMULATE " + directory + "/sim.sh\n");
  ASSERT_EQ(0, load_configuration("TEST", "$r"));
  std::strcpy(file_name, "prog.c");
  run_input = RunInput{};
  const struct {
    const char* text;
    const char* ran;  // what the simulator was given and read; null: it did not run
    const char* top;  // the top line after Simulate
  } builds[] = {
      {"good one\n", "prog.com\ngood one\n", "Program ended with exit code 0"},
      {"bad compile\n", "prog.com\ngood one\n", "Program ended with exit code 0"},
      {"bad link\n", nullptr, "No program 'prog.com': compile it first"},
  };
  for (const auto& b : builds) {
    SCOPED_TRACE(b.text);
    write_file("prog.c", b.text);
    if (!desk.top_line) open_permanent_windows();  // the last run's Quit closed them
    edit_load(file_name);
    fs::remove("run.out");
    run_build();
    const uint16_t F8 = 0x4200, F1 = 0x3B00;
    headless::keys({F8, char_key_word('t'), BIOS_HOME, BIOS_ENTER});
    if (b.ran) headless::keys({HOLD, BIOS_ENTER});
    headless::keys({F1, F8, char_key_word('f'), char_key_word('q'), BIOS_ENTER});
    static std::string top;
    help_handler = [](int) { top = headless::row(0); };
    GatedBackend gated(screen_backend());
    set_screen_backend(&gated);
    EXPECT_EQ(0, main_loop());
    set_screen_backend(nullptr);
    help_handler = nullptr;
    EXPECT_EQ(b.ran ? b.ran : "", fs::exists("run.out") ? read_file("run.out") : "");
    EXPECT_EQ(b.top, top);
  }
  if (!saved_comspec.empty()) setenv("COMSPEC", saved_comspec.c_str(), 1);
}

}  // namespace
