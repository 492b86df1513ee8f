// The real tamride in tmux: title line, menu bar, a pull-down opened and left, quit, the terminal
// restored after quit and after SIGTERM, the small-terminal notice; and the start without VTDIR.
#include <gtest/gtest.h>

#include "message_check.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string TAMRIDE = std::string(TAMRIX_TREE) + "/bin/tamride";

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Smoke : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    char pattern[] = "/tmp/ide_smoke.XXXXXX";
    root = mkdtemp(pattern);
    fs::create_directories(root / "vt");
    fs::create_directories(root / "work");
    fs::copy_file(fs::path(TAMRIX_SOURCE_DIR) / "config" / "DOS.IDE", root / "vt" / "DOS.IDE");
    socket = "ide_smoke_" + std::to_string(getpid());
  }
  void TearDown() override {
    if (!socket.empty()) run("tmux -L " + socket + " kill-server 2>/dev/null");
    if (!root.empty()) fs::remove_all(root);
  }
  void start(const std::string& inner) {
    // Saved settings and recent files go to the test's own directory, never the user's.
    std::ofstream(root / "run.sh") << "cd '" << (root / "work").string() << "'\nexport XDG_CONFIG_HOME='"
                                   << (root / "config").string() << "'\n" << inner
                                   << "\necho EXIT=$?\nstty -a > '" << (root / "stty.txt").string()
                                   << "'\nsleep 600\n";
    run("tmux -L " + socket + " new-session -d -s s -x 80 -y 25 'TERM=xterm-256color sh " +
        (root / "run.sh").string() + "'");
  }
  std::string screen() { return run("tmux -L " + socket + " capture-pane -p -t s"); }
  std::string line(int row) {
    std::stringstream s(screen());
    std::string text;
    for (int i = 0; i <= row && std::getline(s, text); ++i) {
    }
    return text;
  }
  void keys(const std::string& keys) { run("tmux -L " + socket + " send-keys -t s " + keys); }
  // Waits until the screen contains `text`; false after five seconds.
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool wait_gone(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (screen().find(text) == std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Line mode, echo, signals and flow control are back as the shell had them.
  void expect_cooked_modes() {
    std::string modes = slurp(root / "stty.txt");
    ASSERT_FALSE(modes.empty());
    for (const char* off : {"-icanon", "-echo ", "-isig", "-ixon", "-opost"})
      EXPECT_EQ(std::string::npos, modes.find(off)) << off << " in\n" << modes;
  }
  std::string env() const { return "VTDIR='" + (root / "vt").string() + "' "; }

  fs::path root;
  std::string socket;
};

TEST_F(Smoke, TitleMenuPullDownAndQuit) {
  start(env() + TAMRIDE + " C=DOS hello.c");
  ASSERT_TRUE(wait_for("F1=Help")) << screen();
  std::string title = line(24);
  EXPECT_EQ("TAMRIDE:", title.substr(0, 8)) << screen();
  EXPECT_EQ(73u, title.find("F1=Help")) << title;

  keys("Escape");  // DOS.IDE binds ESC to the menu
  ASSERT_TRUE(wait_for("C)ompile")) << screen();
  EXPECT_EQ(" C)ompile  T)arget   O)ption   F)ile     K)alc     A)scii    B)rowse   L)og", line(0));

  keys("f");
  ASSERT_TRUE(wait_for("Configuration")) << screen();
  // Quit is the last entry, after Save, Save as and the entries that DOS.IDE's SETTINGS add
  // (Files, Close file, Project, Recent files, Go to line).
  EXPECT_NE(std::string::npos, line(12).find("Quit")) << screen();
  // Code page 437 box drawing comes out as its Unicode glyphs.
  EXPECT_NE(std::string::npos, line(1).find("\u250C\u2500\u2500")) << screen();
  EXPECT_NE(std::string::npos, line(13).find("\u2518")) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_gone("Configuration")) << screen();
  EXPECT_EQ(0u, line(0).find(" C)ompile")) << "the menu bar stays up";

  keys("f");
  ASSERT_TRUE(wait_for("Configuration"));
  keys("q Enter");
  ASSERT_TRUE(wait_for("EXIT=0")) << screen();
  EXPECT_EQ(std::string::npos, screen().find("F1=Help")) << "the IDE's screen is gone";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  expect_cooked_modes();
}

TEST_F(Smoke, SignalsRestoreTheTerminal) {
  struct Case {
    const char* signal;
    int status;
    bool recovery_save;
  } cases[] = {
      // Every catchable signal that ends the program saves the unsaved text; status 128 + n.
      {"TERM", 143, true}, {"HUP", 129, true},  {"SEGV", 139, true},  {"ABRT", 134, true},
      {"INT", 130, true},  {"QUIT", 131, true}, {"PIPE", 141, true},  {"ALRM", 142, true},
      {"USR1", 138, true}, {"USR2", 140, true},
  };
  const std::string base = socket;
  int index = 0;
  for (const Case& c : cases) {
    socket = base + "_" + std::to_string(index++);
    fs::remove(root / "stty.txt");
    fs::remove(root / "work" / "t.c.save");
    // The inner shell becomes tamride (exec), so its pid is tamride's.
    start("sh -c 'echo $$ > " + (root / "pid").string() + "; exec env " + env() + TAMRIDE + " C=DOS t.c'");
    ASSERT_TRUE(wait_for("F1=Help")) << c.signal << "\n" << screen();
    keys("x");  // unsaved text: the editor's recovery save runs from the signal handler
    ASSERT_TRUE(wait_for("x")) << screen();
    std::string pid = slurp(root / "pid");
    ASSERT_FALSE(pid.empty());
    run(std::string("kill -") + c.signal + " " + pid);
    ASSERT_TRUE(wait_for("EXIT=" + std::to_string(c.status))) << c.signal << "\n" << screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(std::string::npos, screen().find("F1=Help")) << c.signal << ": the IDE's screen is gone";
    expect_cooked_modes();
    EXPECT_EQ(c.recovery_save ? "x" : "", slurp(root / "work" / "t.c.save").substr(0, 1)) << c.signal;
    EXPECT_NE(std::string::npos, screen().find("TAMRIDE: unsaved text written to t.c.save"))
        << c.signal << ": the user is told where the text went\n" << screen();
    run("tmux -L " + socket + " kill-server 2>/dev/null");
  }
}

// The terminal killed under a shell wrapper: the hang-up comes both as the terminal's end and as
// SIGHUP, and the one rescue is written whole, its temporary file gone.
TEST_F(Smoke, AKilledTerminalLeavesTheRescueAndNothingElse) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    socket = "ide_smoke_hup_" + std::to_string(getpid()) + "_" + std::to_string(round);
    fs::remove_all(root / "work");
    fs::create_directories(root / "work");
    start("sh -c '" + env() + TAMRIDE + " C=DOS t.c; echo done'");
    ASSERT_TRUE(wait_for("F1=Help")) << screen();
    keys("int");
    ASSERT_TRUE(wait_for("int")) << screen();
    run("tmux -L " + socket + " kill-server 2>/dev/null");
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      names.clear();
      for (const auto& e : fs::directory_iterator(root / "work")) names.push_back(e.path().filename().string());
      if (names.size() == 1 && slurp(root / "work" / "t.c.save") == "int\r\n") break;
    }
    EXPECT_EQ(std::vector<std::string>{"t.c.save"}, names);
    EXPECT_EQ("int\r\n", slurp(root / "work" / "t.c.save"));
  }
}

TEST_F(Smoke, ANamedPipeOnTheCommandLineIsRefusedNotWaitedFor) {
  ASSERT_EQ(::mkfifo((root / "work" / "pipe.c").c_str(), 0600), 0);
  start(env() + TAMRIDE + " C=DOS pipe.c");
  ASSERT_TRUE(wait_for("Not a regular file: 'pipe.c'")) << "an open of the pipe would block\n" << screen();
  ASSERT_TRUE(wait_for("F1=Help")) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("C)ompile")) << screen();
  keys("f");
  ASSERT_TRUE(wait_for("Configuration")) << screen();
  keys("q Enter");
  ASSERT_TRUE(wait_for("EXIT=0")) << screen();
}

TEST_F(Smoke, StopAndContinue) {
  // A shell with job control, as a user has it: the IDE runs as a job that can be stopped.
  if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
  start("PS1='ready> ' exec bash --norc --noprofile -i");
  ASSERT_TRUE(wait_for("ready>")) << screen();
  keys("\"sh -c 'echo \\$\\$ > " + (root / "pid").string() + "; exec env " + env() + TAMRIDE +
       " C=DOS'\" Enter");
  ASSERT_TRUE(wait_for("F1=Help")) << screen();
  std::string pid = slurp(root / "pid");
  ASSERT_FALSE(pid.empty());
  run("kill -TSTP " + pid);
  ASSERT_TRUE(wait_for("Stopped")) << screen();
  EXPECT_TRUE(wait_gone("F1=Help")) << "the terminal is handed back while stopped\n" << screen();
  keys("'stty -a > " + (root / "stty.txt").string() + "' Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  expect_cooked_modes();
  keys("fg Enter");
  ASSERT_TRUE(wait_for("F1=Help")) << "repainted after the continue\n" << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("C)ompile")) << screen();
  keys("f");
  ASSERT_TRUE(wait_for("Configuration")) << screen();
  keys("q Enter");
  ASSERT_TRUE(wait_gone("F1=Help")) << screen();
}

TEST_F(Smoke, SmallTerminalNotice) {
  start(env() + TAMRIDE + " C=DOS");
  ASSERT_TRUE(wait_for("F1=Help")) << screen();
  run("tmux -L " + socket + " resize-window -t s -x 60 -y 20");
  ASSERT_TRUE(wait_for("needs a terminal of 80 x 25")) << screen();
  ASSERT_TRUE(wait_for("Please enlarge it.")) << "the notice is wrapped, not cut\n" << screen();
  // Typed at the notice: dropped, so the text stays unchanged and Quit asks nothing.
  keys("x y z");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run("tmux -L " + socket + " resize-window -t s -x 80 -y 25");
  ASSERT_TRUE(wait_for("F1=Help")) << screen();
  EXPECT_EQ(std::string::npos, screen().find("xyz")) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("C)ompile")) << screen();
  keys("f");
  ASSERT_TRUE(wait_for("Configuration")) << screen();
  keys("q Enter");
  ASSERT_TRUE(wait_for("EXIT=0")) << screen();
}

TEST(StartUp, MissingVtdir) {
  char pattern[] = "/tmp/ide_smoke_env.XXXXXX";
  fs::path dir = mkdtemp(pattern);
  int status = std::system(("env -u VTDIR " + TAMRIDE + " C=DOS 2>'" + (dir / "err").string() +
                            "' >'" + (dir / "out").string() + "'").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(255, WEXITSTATUS(status));
  EXPECT_EQ("Environment variable VTDIR is not set!", slurp(dir / "err"));
  EXPECT_EQ("", slurp(dir / "out"));
  fs::remove_all(dir);
}

TEST_F(Smoke, ConfigurationThatDoesNotLoad) {
  std::ofstream(root / "work" / "BAD.IDE") << "REM\nFROB\n";
  std::ofstream(root / "work" / "ROOM.IDE") << "OPTION\nTEXT 2 Name|abc\nEND\n";
  struct Case {
    const char* args;
    int status;
    std::string out, err;
  } cases[] = {
      {"C=BAD", 0, "Unknown config item: FROB\a", ""},
      {"C=ROOM", 255, "", "Not enough room"},
      {"C=NONE", 0, "", ""},  // the missing file, checked below
  };
  const std::string base = socket;
  int index = 0;
  for (const Case& c : cases) {
    // A fresh server for each run: a server just told to exit may still hold the old socket.
    socket = base + "_" + std::to_string(index++);
    fs::remove(root / "stty.txt");
    start(env() + TAMRIDE + " " + c.args + " >'" + (root / "out").string() + "' 2>'" + (root / "err").string() + "'");
    ASSERT_TRUE(wait_for("EXIT=" + std::to_string(c.status))) << c.args << "\n" << screen();
    if (c.out.empty() && c.status == 0)
      EXPECT_TRUE(names_file(slurp(root / "out"), "Unable to access: '", (root / "vt" / "NONE.IDE").string(),
                             "' (No such file or directory)\a"));
    else
      EXPECT_EQ(c.out, slurp(root / "out")) << c.args;
    EXPECT_EQ(c.err, slurp(root / "err")) << c.args;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    expect_cooked_modes();
    run("tmux -L " + socket + " kill-server 2>/dev/null");
  }
}

// Undo, redo and the save key on a real terminal: Alt+U, Alt+R and Alt+S arrive as ESC and a
// letter.
TEST_F(Smoke, UndoRedoAndSave) {
  std::ofstream(root / "work" / "notes.c") << "first line\n";
  start(env() + TAMRIDE + " C=DOS notes.c");
  ASSERT_TRUE(wait_for("first line")) << screen();
  keys("a b c");
  ASSERT_TRUE(wait_for("abcfirst line")) << screen();
  keys("M-u");
  ASSERT_TRUE(wait_gone("abcfirst line")) << screen();
  EXPECT_EQ("first line", line(1)) << screen();
  keys("M-r");
  ASSERT_TRUE(wait_for("abcfirst line")) << screen();
  keys("M-s");
  ASSERT_TRUE(wait_for("Saved: notes.c")) << screen();
  EXPECT_EQ("abcfirst line\n", slurp(root / "work" / "notes.c"));
  keys("Escape");  // alone: ESC and a letter at once would be Alt with the letter
  ASSERT_TRUE(wait_for("C)ompile")) << screen();
  keys("f End Enter");  // Quit asks nothing: the text is saved
  EXPECT_TRUE(wait_for("EXIT=0")) << screen();
}

// Target/Arguments and a run: the tool gets the arguments and the input file, its screen begins
// with them, and the top line tells the exit code afterwards.
TEST_F(Smoke, ArgumentsAndInputForTheProgram) {
  std::ofstream(root / "work" / "sim.sh") << "echo \"args:$*\"\nread line\necho \"input:$line\"\nexit 3\n";
  std::ofstream(root / "work" / "in.txt") << "from the file\n";
  // The one step makes the program, so that the simulator has one to run.
  std::ofstream(root / "vt" / "RUN.IDE") << "SIMULATE sh sim.sh\nSTEP Make|com|/bin/touch $O\nKEY ESC FUN\n";
  start(env() + TAMRIDE + " C=RUN prog.c");
  ASSERT_TRUE(wait_for("*END OF FILE*")) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("C)ompile")) << screen();
  keys("c End Enter");
  ASSERT_TRUE(wait_for("*END OF OUTPUT*")) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("C)ompile")) << screen();
  keys("t a Enter");
  ASSERT_TRUE(wait_for("Arguments:")) << screen();
  keys("x Space y Enter i n . t x t Enter");
  ASSERT_TRUE(wait_gone("Arguments:")) << screen();
  keys("t Home Enter");
  ASSERT_TRUE(wait_for("Press any key")) << screen();
  EXPECT_EQ("Running prog.com x y < in.txt", line(0)) << screen();
  EXPECT_NE(std::string::npos, screen().find("args:prog.com x y")) << screen();
  EXPECT_NE(std::string::npos, screen().find("input:from the file")) << screen();
  keys("Enter");
  ASSERT_TRUE(wait_for("Program ended with exit code 3")) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("C)ompile")) << screen();
  keys("f End Enter");
  EXPECT_TRUE(wait_for("EXIT=0")) << screen();
}

// The mouse on a real terminal: the IDE asks for reports, a click (an SGR report, as the terminal
// sends it) places the cursor, the wheel scrolls, and a click on the menu bar opens a menu.
TEST_F(Smoke, MouseClicksAndWheel) {
  std::ofstream out(root / "work" / "m.c");
  for (int i = 1; i <= 60; ++i) out << "row " << i << "\n";
  out.close();
  start(env() + TAMRIDE + " C=DOS m.c");
  ASSERT_TRUE(wait_for("row 23")) << screen();
  keys("-l \"$(printf '\\033[<0;5;3M')\"");  // column 5 of screen row 3: the second text line
  keys("X");
  ASSERT_TRUE(wait_for("row X2")) << screen();
  keys("-l \"$(printf '\\033[<65;10;10M')\"");  // wheel down: three lines
  ASSERT_TRUE(wait_for("row 26")) << screen();
  EXPECT_EQ("row 4", line(1)) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("C)ompile")) << screen();
  keys("-l \"$(printf '\\033[<0;33;1M')\"");  // F)ile on the menu bar
  ASSERT_TRUE(wait_for("Configuration")) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_gone("Configuration")) << screen();
  keys("f End Enter n");  // Quit without saving
  EXPECT_TRUE(wait_for("EXIT=0")) << screen();
}

// SETTINGS MOUSE 0: no reports are asked for, and a report that comes anyway is no key: the
// text stays as it was.
TEST_F(Smoke, MouseOffLeavesKeysAsTheyWere) {
  std::ofstream(root / "work" / "m.c") << "one\ntwo\n";
  std::ofstream(root / "vt" / "NOMOUSE.IDE") << "KEY ESC FUN\nSETTINGS MOUSE 0\n";
  start(env() + TAMRIDE + " C=NOMOUSE m.c");
  ASSERT_TRUE(wait_for("two")) << screen();
  keys("-l \"$(printf '\\033[<0;3;3M')\"");
  keys("X");
  ASSERT_TRUE(wait_for("Xone")) << screen();  // the cursor did not move to the second line
  EXPECT_EQ("two", line(2)) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("C)ompile")) << screen();
  keys("f End Enter n");
  EXPECT_TRUE(wait_for("EXIT=0")) << screen();
}

// SETTINGS TERMSIZE (on in DOS.IDE): the screen takes the terminal's size and follows a resize;
// while a pull-down is open it keeps its size until the menu bar is back. The "*" of unsaved
// changes (SETTINGS MODMARK) stands at the right end of the top line.
TEST_F(Smoke, TheScreenFollowsTheTerminal) {
  std::ofstream(root / "work" / "r.c") << "int x;\n";
  start(env() + TAMRIDE + " C=DOS r.c");
  ASSERT_TRUE(wait_for("F1=Help")) << screen();
  EXPECT_EQ(73u, line(24).find("F1=Help")) << screen();
  auto resize = [&](int columns, int rows) {
    run("tmux -L " + socket + " resize-window -t s -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  };
  auto title_at = [&](int row, size_t column) {
    for (int i = 0; i < 100; ++i) {
      if (line(row).find("F1=Help") == column && line(row).rfind("TAMRIDE:", 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  resize(200, 60);
  ASSERT_TRUE(title_at(59, 193)) << screen();
  keys("a");
  ASSERT_TRUE(wait_for("aint x;")) << screen();
  for (int i = 0; i < 100 && line(0).size() < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(199u, line(0).find('*')) << line(0);
  EXPECT_EQ(0u, line(0).find("EDIT: r.c")) << line(0);

  keys("Escape");
  ASSERT_TRUE(wait_for("C)ompile")) << screen();
  keys("f");
  ASSERT_TRUE(wait_for("Configuration")) << screen();
  resize(120, 40);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(31u, line(3).find("\u2502Configuration")) << "the pull-down stays\n" << screen();
  EXPECT_EQ(std::string::npos, screen().find("F1=Help")) << "the 60 rows are cut to 40 while it is open\n" << screen();
  keys("Escape");
  ASSERT_TRUE(title_at(39, 113)) << "laid out for 120 x 40 at the menu bar\n" << screen();
  EXPECT_EQ(0u, line(0).find(" C)ompile  T)arget")) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("EDIT: r.c")) << "back in the editor\n" << screen();
  resize(80, 25);
  ASSERT_TRUE(title_at(24, 73)) << screen();
  for (int i = 0; i < 100 && line(0).find('*') != 79; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(79u, line(0).find('*')) << line(0);
  keys("Escape");
  ASSERT_TRUE(wait_for("C)ompile")) << screen();
  keys("f End Enter n");
  EXPECT_TRUE(wait_for("EXIT=0")) << screen();
}

// Without SETTINGS TERMSIZE a larger terminal shows the 80 x 25 screen at its top left.
TEST_F(Smoke, WithoutTheSettingTheScreenStaysEightyByTwentyFive) {
  std::ofstream(root / "vt" / "PLAIN.IDE") << "KEY ESC FUN\n";
  std::ofstream(root / "work" / "p.c") << "int x;\n";
  start(env() + TAMRIDE + " C=PLAIN p.c");
  ASSERT_TRUE(wait_for("F1=Help")) << screen();
  run("tmux -L " + socket + " resize-window -t s -x 200 -y 60");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  keys("a");
  ASSERT_TRUE(wait_for("aint x;")) << screen();
  EXPECT_EQ(73u, line(24).find("F1=Help")) << screen();
  EXPECT_EQ(std::string::npos, line(0).find('*')) << line(0);
  keys("Escape");
  ASSERT_TRUE(wait_for("C)ompile")) << screen();
  keys("f End Enter n");
  EXPECT_TRUE(wait_for("EXIT=0")) << screen();
}

}  // namespace
