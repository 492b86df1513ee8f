// The real tamride in tmux with the shipped DOS.IDE, which turns on the added settings: a project
// named on the command line built and debugged from one source into the other; settings saved in
// one run and there in the next; two files on the command line, switched with Alt+X, asked about
// at Quit and both rescued when a signal ends the program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tmux_screen.h"

namespace fs = std::filesystem;

namespace {

using tmux_test::run;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FilesTmux : public ::testing::Test, public tmux_test::TmuxScreen {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    for (const char* tool : {"bin/tamride", "bin/veltacc", "bin/veltaas", "bin/veltald", "lib/clib.lib", "DOS.IDE"})
      if (!fs::exists(tree / tool)) GTEST_SKIP() << "no " << tool << " in the product tree";
    char pattern[] = "/tmp/ide25-files-XXXXXX";
    dir = mkdtemp(pattern);
    fs::create_directories(dir / "work");
  }
  void TearDown() override {
    stop();
    // A program ended by the terminal's end may still be writing its rescue.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
  // Starts the IDE in work/ with `args`; its configuration directory is the test's own.
  void start(const std::string& args) {
    // A server of its own for each start: the one just killed may still hold its socket.
    socket = "tamride-files-" + std::to_string(getpid()) + "-" + std::to_string(++starts);
    std::ofstream(dir / "run.sh") << "cd '" << (dir / "work").string() << "'\necho $$ > '" << (dir / "pid").string()
                                  << "'\nexec env XDG_CONFIG_HOME='" << (dir / "config").string() << "' VTDIR='"
                                  << tree.string() << "' TERM=xterm '" << (tree / "bin/tamride").string() << "' C=DOS "
                                  << args << " 2> '" << (dir / "err").string() << "'\n";
    std::ofstream(dir / "outer.sh") << "sh '" << (dir / "run.sh").string() << "'\necho EXIT=$?\nsleep 600\n";
    run("tmux -L " + socket + " new-session -d -s s -x 80 -y 25 'sh " + (dir / "outer.sh").string() + "'");
  }
  void stop() {
    if (!socket.empty()) run("tmux -L " + socket + " kill-server 2>/dev/null");
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / "work" / name) << text; }

  fs::path tree = TAMRIX_TREE;
  fs::path dir;
  int starts = 0;
};

TEST_F(FilesTmux, AProjectBuildsAndTheDebuggerStepsIntoItsOtherSource) {
  write("count.h", "int add(int a, int b);\n");
  write("main.c", "#include \"count.h\"\n\nint main()\n{\n    int k;\n    k = add(2, 3);\n    return k;\n}\n");
  write("count.c", "#include \"count.h\"\n\nint add(int a, int b)\n{\n    int sum;\n    sum = a + b;\n    return sum;\n}\n");
  write("prog.prj", "main.c\ncount.c\n");
  start("prog.prj");
  ASSERT_TRUE(wait_for("Project 'prog.prj': 2 sources")) << screen();
  keys("Escape c End Enter");
  ASSERT_TRUE(wait_for("Built prog.com")) << screen();
  EXPECT_TRUE(fs::exists(dir / "work/prog.objects/main.obj"));
  EXPECT_TRUE(fs::exists(dir / "work/prog.objects/count.obj"));
  keys("Escape t Down Enter");
  ASSERT_TRUE(wait_for("DEBUG: main, line 6")) << screen();
  keys("M-i");
  ASSERT_TRUE(wait_for("DEBUG: add, count.c line 6")) << screen();
  EXPECT_EQ(row(3), "int add(int a, int b)") << "count.c is in the edit window:\n" << screen();
  // Three lines of context above the line jumped to (DOS.IDE): the window starts at line 3.
  EXPECT_EQ(row(4), "{") << screen();
  keys("M-f");
  ASSERT_TRUE(wait_for("DEBUG: main, line 6")) << screen();
  EXPECT_EQ(row(3), "int main()") << screen();
  keys("M-g");
  ASSERT_TRUE(wait_for("Program ended with exit code 5")) << screen();
  keys("Escape f End Enter");
  ASSERT_TRUE(wait_for("EXIT=0")) << screen();
}

TEST_F(FilesTmux, SettingsSavedInOneRunAreThereInTheNext) {
  write("a.c", "int a;\n");
  start("a.c");
  ASSERT_TRUE(wait_for("EDIT: a.c")) << screen();
  keys("Escape o Down Enter");
  ASSERT_TRUE(wait_for("Tab width        :")) << screen();
  keys("PageUp 8 Enter End Up Enter Escape");
  ASSERT_TRUE(wait_for("Settings saved to")) << screen();
  EXPECT_EQ(slurp(dir / "config/tamrix/DOS.settings"),
            "REM TAMRIDE settings: what differs from DOS.IDE (Option/Save settings)\nSETTING Tab width|8\n");
  keys("Escape f End Enter");
  ASSERT_TRUE(wait_for("EXIT=0")) << screen();
  stop();
  start("a.c");
  ASSERT_TRUE(wait_for("EDIT: a.c")) << screen();
  keys("Escape o");
  ASSERT_TRUE(wait_for("Tab width        : 8")) << screen();
  // And the recent files of the first run.
  keys("Escape f r Enter");
  ASSERT_TRUE(wait_for("1 a.c")) << screen();
}

TEST_F(FilesTmux, TwoFilesOnTheCommandLineAreSwitchedAskedAboutAndRescued) {
  write("a.c", "aaa\n");
  write("b.c", "bbb\n");
  start("a.c b.c");
  ASSERT_TRUE(wait_for("EDIT: a.c")) << screen();
  keys("x M-x");
  ASSERT_TRUE(wait_for("EDIT: b.c")) << screen();
  keys("y M-x");
  ASSERT_TRUE(wait_for("xaaa")) << screen();
  keys("Escape f End Enter");
  ASSERT_TRUE(wait_for("a.c has unsaved changes... Save now (Y/N)?")) << screen();
  keys("y");
  ASSERT_TRUE(wait_for("b.c has unsaved changes... Save now (Y/N)?")) << screen();
  EXPECT_EQ(row(1), "ybbb") << "the file asked about is shown";
  keys("Escape");  // stays in the IDE, on the file asked about
  ASSERT_TRUE(wait_for("EDIT: b.c")) << screen();
  EXPECT_EQ(slurp(dir / "work/a.c"), "xaaa\n");
  // A signal now: the changed file that is not current is rescued too.
  keys("M-x z");
  ASSERT_TRUE(wait_for("xzaaa")) << screen();  // a.c's cursor where it was
  const std::string pid = slurp(dir / "pid");
  ASSERT_FALSE(pid.empty());
  run("kill -TERM " + pid);
  ASSERT_TRUE(wait_for("EXIT=143")) << screen();
  EXPECT_EQ(slurp(dir / "work/a.c.save"), "xzaaa\n");
  EXPECT_EQ(slurp(dir / "work/b.c.save"), "ybbb\n");
  const std::string err = slurp(dir / "err");
  EXPECT_NE(err.find("TAMRIDE: unsaved text of a.c written to a.c.save"), std::string::npos) << err;
  EXPECT_NE(err.find("TAMRIDE: unsaved text of b.c written to b.c.save"), std::string::npos) << err;
}

}  // namespace
