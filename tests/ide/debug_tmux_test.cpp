// The debugger of the real tamride in tmux, through the terminal's keys: a program compiled in
// the IDE and debugged with Target/Debug and the debugger's Alt keys.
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

class DebugTmux : public ::testing::Test, public tmux_test::TmuxScreen {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    for (const char* tool : {"bin/tamride", "bin/veltacc", "bin/veltaas", "bin/veltald", "lib/clib.lib", "DOS.IDE"})
      if (!fs::exists(tree / tool)) GTEST_SKIP() << "no " << tool << " in the product tree";
    char pattern[] = "/tmp/tamride-debug-XXXXXX";
    dir = mkdtemp(pattern);
    socket = "tamride-debug-" + std::to_string(getpid());
  }
  void TearDown() override {
    if (!socket.empty()) run("tmux -L " + socket + " kill-server 2>/dev/null");
    if (!dir.empty()) fs::remove_all(dir);
  }
  // Writes `source` as NAME, starts the IDE on it and compiles it.
  void start_and_compile(const std::string& name, const std::string& source) {
    std::ofstream(dir / name) << source;
    std::ofstream(dir / "run.sh") << "cd '" << dir.string() << "'\nXDG_CONFIG_HOME='" << (dir / "config").string()
                                  << "' VTDIR='" << tree.string()
                                  << "' TERM=xterm '" << (tree / "bin/tamride").string() << "' C=DOS " << name
                                  << "\nsleep 600\n";
    run("tmux -L " + socket + " new-session -d -s s -x 80 -y 25 'sh " + (dir / "run.sh").string() + "'");
    ASSERT_TRUE(wait_for("EDIT")) << screen();
    keys("Escape c End Enter");
    ASSERT_TRUE(wait_for("*END OF OUTPUT*")) << screen();
  }

  fs::path tree = TAMRIX_TREE;
  fs::path dir;
};

constexpr const char* spin_source = "int count;\n\nint main()\n{\n    for (;;)\n        count = count + 1;\n}\n";

// A program that never ends runs with the top line saying so; keys typed meanwhile do not keep
// the stop key from being read: the first pauses the program, the second ends the session.
TEST_F(DebugTmux, ARunningProgramShowsItAndThePauseKeyWorksAfterOtherKeys) {
  start_and_compile("spin.c", spin_source);
  keys("Escape t Down Enter");
  ASSERT_TRUE(wait_for("DEBUG: main, line 6")) << screen();
  keys("M-g");
  ASSERT_TRUE(wait_for("Running... !K pauses the program")) << screen();
  keys("x Down Enter");
  keys("M-k");
  ASSERT_TRUE(wait_for("Stopped: main, line")) << screen();
  EXPECT_EQ(row(5), "    for (;;)") << "the keys typed while it ran reached the text:\n" << screen();
  keys("M-k");
  ASSERT_TRUE(wait_for("Debugging ended: the program was stopped")) << screen();
}

// The program's screen after it ended, as its video memory has it; the breakpoint list and the
// calls through their Alt keys.
TEST_F(DebugTmux, TheScreenAfterTheEndAndTheListsThroughTheirKeys) {
  start_and_compile("screen.c",
                    "#include <dos.h>\n#include <stdio.h>\n\nint main()\n{\n"
                    "    int86(0x10, 0x0200, 0, 0, 0x050A);\n"
                    "    int86(0x10, 0x0941, 0x001E, 3, 0);\n"
                    "    int86(0x10, 0x0200, 0, 0, 0x0700);\n"
                    "    printf(\"last words\\n\");\n"
                    "    return 0;\n}\n");
  keys("M-l IC");
  ASSERT_TRUE(wait_for("Break at:")) << screen();
  keys("m a i n Enter Escape");
  ASSERT_TRUE(wait_for("Breakpoint at main: set when the program starts")) << screen();
  keys("M-g");
  ASSERT_TRUE(wait_for("Breakpoint: main, line 6")) << screen();
  keys("M-a");
  ASSERT_TRUE(wait_for("> #0 main()  line 6")) << screen();
  keys("Escape M-g");
  ASSERT_TRUE(wait_for("Program ended with exit code 0")) << screen();
  keys("M-v");
  ASSERT_TRUE(wait_for("Program screen: press any key to return")) << screen();
  EXPECT_EQ(row(5), "          AAA") << screen();
  EXPECT_EQ(row(7), "last words") << screen();
  keys("Enter");
  ASSERT_TRUE(wait_for("int86(0x10, 0x0200, 0, 0, 0x050A);")) << screen();
}

}  // namespace
