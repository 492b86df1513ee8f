// The whole chain as a user sees it, with the real programs in tmux: open examples/hello.c,
// Compile (three steps), the program beside the source and no temporary files; Target/Simulate
// runs it full screen; a source with an error stops at the compile step and Enter on its
// diagnostic in the log puts the cursor on the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <iterator>
#include <thread>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string run_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class Tmux {
 public:
  Tmux(const fs::path& dir, const std::string& command, const std::string& suffix = "")
      : name_("tamride-chain-" + std::to_string(getpid()) + suffix) {
    std::string cmd = "tmux new-session -d -s " + name_ + " -x 80 -y 25 -c " + quote(dir.string()) + " " +
                      quote(command + "; sleep 30");
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  ~Tmux() { std::system(("tmux kill-session -t " + name_ + " 2>/dev/null").c_str()); }

  std::string screen() { return run_output("tmux capture-pane -p -t " + name_); }
  std::string row(int r) {
    std::string s = screen();
    size_t start = 0;
    for (int i = 0; i < r && start != std::string::npos; ++i) {
      start = s.find('\n', start);
      if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return "";
    return s.substr(start, s.find('\n', start) - start);
  }
  int cursor_row() { return std::atoi(run_output("tmux display -p -t " + name_ + " '#{cursor_y}'").c_str()); }
  // Sends the keys one by one: ESC and a letter sent together would read as Alt with it.
  void keys(const std::string& keys) {
    size_t p = 0;
    while (p < keys.size()) {
      size_t end = keys.find(' ', p);
      if (end == std::string::npos) end = keys.size();
      std::system(("tmux send-keys -t " + name_ + " " + keys.substr(p, end - p)).c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      p = end + 1;
    }
  }
  // Waits until the screen shows `text`.
  bool wait_for(const std::string& text, int seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  std::string name_;
};

class ChainTest : public ::testing::Test {
 protected:
  fs::path tree = TAMRIX_TREE;
  fs::path dir;

  void SetUp() override {
    if (!fs::exists(tree / "bin/tamride") || !fs::exists(tree / "DOS.IDE")) GTEST_SKIP() << "no tamride or DOS.IDE";
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    // Short: the build's directory is under it, and the step commands hold its name.
    char tmpl[] = "/tmp/vtc-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directory(dir / "examples");
    fs::create_directory(dir / "tmp");
    // The product tree through a short name: DOS.IDE's link step names $H three times, and a long
    // checkout path would take its command past the 199 characters a step may expand to.
    fs::create_directory_symlink(tree, dir / "vt");
    fs::copy_file(fs::path(TAMRIX_SOURCE_DIR) / "examples/hello.c", dir / "examples/hello.c");
  }
  fs::path vt() const { return dir / "vt"; }
  bool have(std::initializer_list<const char*> paths) {
    for (const char* p : paths)
      if (!fs::exists(tree / p)) return false;
    return true;
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  std::string ide_command(const std::string& file) {
    // No VTTMP or TEMP: each build's directory goes under TMPDIR, inside the test's directory,
    // where the test sees what is left of it.
    return "env -u VTTMP -u TEMP TMPDIR=" + quote((dir / "tmp").string()) + " VTDIR=" + quote(vt().string()) +
           " XDG_CONFIG_HOME=" + quote((dir / "config").string()) + " TERM=xterm " +
           quote((tree / "bin/tamride").string()) + " C=DOS " + file;
  }
  // Files in the working directory other than the sources.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path() == dir / "config") {  // the IDE's recent files, not the build's
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file() && it->path().extension() != ".c" && it->path().extension() != ".com")
        names.push_back(fs::relative(it->path(), dir).string());
    }
    return names;
  }
};

}  // namespace

TEST_F(ChainTest, CompileAndSimulateHello) {
  if (!have({"bin/veltacc", "bin/veltaas", "bin/veltald", "bin/veltarun", "lib/start.obj", "lib/clib.lib"}))
    GTEST_SKIP() << "the toolchain is not complete in the product tree";
  Tmux t(dir, ide_command("examples/hello.c"));
  ASSERT_TRUE(t.wait_for("Hello, world!")) << t.screen();
  t.keys("Escape c End Enter");  // menu bar, Compile pull-down, its last entry
  ASSERT_TRUE(t.wait_for("*END OF OUTPUT*")) << t.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(fs::exists(dir / "examples/hello.com")) << t.screen();
  // Debug information is on by default: the debug and symbol files are part of the output,
  // nothing else stays.
  std::vector<std::string> left = leftovers();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"examples/hello.dbg", "examples/hello.elf"})) << "temporary files left";
  EXPECT_EQ(t.row(0).find("terminated"), std::string::npos) << t.row(0);

  t.keys("Escape t Enter");  // Target, Simulate
  ASSERT_TRUE(t.wait_for("Press any key")) << t.screen();
  EXPECT_EQ(t.row(0), "Hello, world!") << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("*END OF OUTPUT*")) << t.screen();
  EXPECT_NE(t.screen().find("#include <stdio.h>"), std::string::npos) << "the editor is back";

  t.keys("Escape f End Enter");  // File, Quit
  EXPECT_TRUE(t.wait_for("", 1));
}

// The intermediate files of a build are its own: files called 1.asm, 2.obj and 1.obj in the
// directory where the IDE runs stay byte for byte, and nothing of the build is left.
TEST_F(ChainTest, TheUsersOwnNumberedFilesStayAsTheyAre) {
  if (!have({"bin/veltacc", "bin/veltaas", "bin/veltald", "bin/veltarun", "lib/start.obj", "lib/clib.lib"}))
    GTEST_SKIP() << "the toolchain is not complete in the product tree";
  const std::vector<std::string> mine = {"1.asm", "2.obj", "1.obj"};
  for (const std::string& name : mine) std::ofstream(dir / name, std::ios::binary) << "my own " << name << "\r\n\x1a";
  Tmux t(dir, ide_command("examples/hello.c"));
  ASSERT_TRUE(t.wait_for("Hello, world!")) << t.screen();
  t.keys("Escape c End Enter");
  ASSERT_TRUE(t.wait_for("Built examples/hello.com")) << t.screen();
  for (const std::string& name : mine) {
    std::ifstream in(dir / name, std::ios::binary);
    EXPECT_EQ("my own " + name + "\r\n\x1a", std::string(std::istreambuf_iterator<char>(in), {})) << name;
  }
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the build's directory is left";
  t.keys("Escape t Enter");
  ASSERT_TRUE(t.wait_for("Press any key")) << t.screen();
  EXPECT_EQ(t.row(0), "Hello, world!") << t.screen();
  t.keys("Enter Escape f End Enter");
}

// Two IDEs share one TEMP and build two programs of the same name at the same time: a step that
// waits keeps the first build's files in use while the second writes its own; each IDE still
// gets its own program.
TEST_F(ChainTest, TwoIdesWithOneTempEachBuildTheirOwnProgram) {
  if (!have({"bin/veltacc", "bin/veltaas", "bin/veltald", "bin/veltarun", "lib/start.obj", "lib/clib.lib"}))
    GTEST_SKIP() << "the toolchain is not complete in the product tree";
  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
  for (const char* who : {"a", "b"}) {
    fs::create_directory(dir / who);
    std::ofstream(dir / who / "prog.c") << "#include <stdio.h>\nmain()\n{\n\tprintf(\"program " << who
                                       << "\\n\");\n\treturn 0;\n}\n";
  }
  std::ofstream(dir / "wait.sh") << "#!/bin/sh\nsleep 2\ncat \"$1\" > \"$2\"\n";
  fs::permissions(dir / "wait.sh", fs::perms::owner_all);
  std::ofstream(dir / "SLOW.IDE") << "KEY ESC FUN\n"
                                     "STEP Compile|asm|$H/bin/veltacc -q $I $O\n"
                                     "STEP Wait|asm|" << (dir / "wait.sh").string() << " $I $O\n"
                                     "STEP Assemble|obj|$H/bin/veltaas $I $O\n"
                                     "STEP Link|com|$H/bin/veltald -o $O $H/lib/start.obj $I $H/lib/clib.lib\n";
  auto command = [&](const char* file) {
    return "env -u VTTMP TEMP=" + quote((dir / "shared").string()) + " VTDIR=" + quote(vt().string()) +
           " XDG_CONFIG_HOME=" + quote((dir / "config").string()) + " TERM=xterm " + quote((tree / "bin/tamride").string()) + " C=SLOW " + file;
  };
  Tmux a(dir, command("a/prog.c"), "-a"), b(dir, command("b/prog.c"), "-b");
  ASSERT_TRUE(a.wait_for("program a")) << a.screen();
  ASSERT_TRUE(b.wait_for("program b")) << b.screen();
  a.keys("Escape c End Enter");
  b.keys("Escape c End Enter");
  ASSERT_TRUE(a.wait_for("Built a/prog.com")) << a.screen();
  ASSERT_TRUE(b.wait_for("Built b/prog.com")) << b.screen();
  for (const char* who : {"a", "b"}) {
    const std::string out = run_output("timeout 20 " + quote((tree / "bin/veltarun").string()) +
                                       " --max-instructions 1000000 " + quote((dir / who / "prog.com").string()));
    EXPECT_EQ(std::string("program ") + who + "\r\n", out) << who;
  }
  EXPECT_TRUE(fs::is_empty(dir / "shared")) << "a build's directory is left";
  a.keys("Escape f End Enter");
  b.keys("Escape f End Enter");
}

TEST_F(ChainTest, ADiagnosticStopsTheBuildAndEnterJumpsToIt) {
  if (!have({"bin/veltacc"})) GTEST_SKIP() << "no veltacc";
  std::ofstream(dir / "bad.c") << "main()\n{\n\tint x;\n\tx = y + 1;\n\treturn 0;\n}\n";
  Tmux t(dir, ide_command("bad.c"));
  ASSERT_TRUE(t.wait_for("return 0;")) << t.screen();
  t.keys("Escape c End Enter");
  ASSERT_TRUE(t.wait_for("Step 'Compile' terminated with exit code 254")) << t.screen();
  EXPECT_NE(t.screen().find("bad.c(4): Undefined: y"), std::string::npos) << t.screen();
  EXPECT_FALSE(fs::exists(dir / "bad.com"));

  // The log viewer: the diagnostic is in its first row; Enter goes to line 4 of the text.
  t.keys("Escape l");
  ASSERT_TRUE(t.wait_for("OUTPUT LOG: Line 1 of")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Undefined: y")) << t.screen();
  EXPECT_EQ(t.row(0).find("Undefined: y"), 0u) << t.row(0);
  EXPECT_EQ(t.cursor_row(), 4) << t.screen();  // window row 4 = text line 4
  t.keys("Escape f End Enter n");
}

// A text-mode program: the menu example draws in video memory and reads BIOS keys, and the
// Simulate window shows its screen and passes it the keys.
TEST_F(ChainTest, SimulateShowsATextScreenProgram) {
  if (!have({"bin/veltacc", "bin/veltaas", "bin/veltald", "bin/veltarun", "lib/start.obj", "lib/clib.lib"}))
    GTEST_SKIP() << "the toolchain is not complete in the product tree";
  fs::copy_file(fs::path(TAMRIX_SOURCE_DIR) / "examples/menu.c", dir / "examples/menu.c");
  Tmux t(dir, ide_command("examples/menu.c"));
  ASSERT_TRUE(t.wait_for("A full-screen menu")) << t.screen();
  t.keys("Escape c End Enter");
  ASSERT_TRUE(t.wait_for("*END OF OUTPUT*")) << t.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(fs::exists(dir / "examples/menu.com")) << t.screen();

  t.keys("Escape t Enter");
  ASSERT_TRUE(t.wait_for("TAMRIX  tour")) << t.screen();
  EXPECT_NE(t.screen().find("TAMRIDE keeps one source in a 64 KB buffer."), std::string::npos) << t.screen();
  EXPECT_NE(t.row(24).find("Move   Enter Choose   Esc Quit"), std::string::npos) << t.screen();
  t.keys("Down Down Enter");  // the third entry, chosen: a check mark beside it
  ASSERT_TRUE(t.wait_for("veltaas writes an OMF object file.")) << t.screen();
  ASSERT_TRUE(t.wait_for("3 Assemble       \u221A")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("You chose: Assemble")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("#include <stdio.h>")) << t.screen();
  t.keys("Escape f End Enter");
  EXPECT_TRUE(t.wait_for("", 1));
}

// The example programs, each built with Compile from the IDE as a user would
// (DOS.IDE's steps, the trap warnings on), then run: what they print is what the programs test
// expects of them.
TEST_F(ChainTest, ExamplesBuildFromTheIde) {
  if (!have({"bin/veltacc", "bin/veltaas", "bin/veltald", "bin/veltarun", "lib/start.obj", "lib/clib.lib"}))
    GTEST_SKIP() << "the toolchain is not complete in the product tree";
  struct Example {
    const char* name;
    std::vector<std::string> args;
    bool reads_input;
    bool extended = false;  // standard C: "Extended language (standard C)" is turned on first
  };
  const std::vector<Example> examples = {
      {"filecopy", {"examples/filecopy.c", "copy.out"}, false},
      {"hexdump", {"examples/hexdump.c", "0", "16"}, false},
      {"wordfreq", {}, true},
      {"conmenu", {}, true},
      {"calc", {}, true},
      {"primes", {}, false},
      {"hanoi", {"3"}, false},
      {"wc", {}, true},
      {"rpn", {}, true},
      {"menu", {}, true},
      {"expr", {}, true, true},
      {"tally", {"count"}, true, true},
  };
  const fs::path expected_dir = fs::path(TAMRIX_SOURCE_DIR) / "tests/programs/examples";
  for (const Example& e : examples) {
    SCOPED_TRACE(e.name);
    std::string source = std::string("examples/") + e.name + ".c";
    fs::copy_file(fs::path(TAMRIX_SOURCE_DIR) / source, dir / source, fs::copy_options::overwrite_existing);
    {
      Tmux t(dir, ide_command(source));
      ASSERT_TRUE(t.wait_for("#include")) << t.screen();
      if (e.extended) {
        // Compile/Options, its last switch; leaving the options reopens the Compile menu.
        t.keys("Escape c Home Enter End Enter");
        ASSERT_TRUE(t.wait_for("Extended language (standard C): YES")) << t.screen();
        t.keys("Escape End Enter");
      } else {
        t.keys("Escape c End Enter");
      }
      ASSERT_TRUE(t.wait_for("*END OF OUTPUT*")) << t.screen();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const std::string built = t.screen();
      EXPECT_EQ(t.row(0).find("terminated"), std::string::npos) << built;
      EXPECT_NE(t.row(0).find("Built examples/" + std::string(e.name) + ".com"), std::string::npos) << built;
      t.keys("Escape f End Enter");
    }
    fs::path program = dir / "examples" / (std::string(e.name) + ".com");
    ASSERT_TRUE(fs::exists(program)) << "no program from the IDE";
    std::string command = "cd " + quote(dir.string()) + " && timeout 20 " + quote((tree / "bin/veltarun").string()) +
                          " --max-instructions 50000000 " + quote(program.string());
    for (const std::string& arg : e.args) command += " " + arg;
    if (e.reads_input) command += " < " + quote((expected_dir / (std::string(e.name) + ".in")).string());
    std::string out = run_output(command);
    if (std::string(e.name) == "filecopy") {
      EXPECT_NE(out.find(" bytes copied"), std::string::npos) << out;
      std::ifstream a(dir / "examples/filecopy.c", std::ios::binary), b(dir / "copy.out", std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
    } else if (std::string(e.name) == "hexdump") {
      EXPECT_EQ(out.find("examples/hexdump.c: "), 0u) << out;
      EXPECT_NE(out.find("0000  2F 2A 20 53 68 6F 77 73 20 61 20 66 69 6C 65 20  /* Shows a file \r\n"), std::string::npos)
          << out;
    } else {
      std::ifstream in(expected_dir / (std::string(e.name) + ".out"), std::ios::binary);
      std::string expected;
      for (char c : std::string(std::istreambuf_iterator<char>(in), {})) {
        if (c == '\n') expected += '\r';
        expected += c;
      }
      EXPECT_EQ(out, expected);
    }
  }
}

// A misspelt call: the compile step warns (the warnings are on in DOS.IDE) and the link step
// fails naming the C function and the source file, not the temporary files.
TEST_F(ChainTest, AMisspeltCallIsNamedInTheLinkStepsLog) {
  if (!have({"bin/veltacc", "bin/veltaas", "bin/veltald", "lib/start.obj", "lib/clib.lib"}))
    GTEST_SKIP() << "the toolchain is not complete in the product tree";
  std::ofstream(dir / "typo.c") << "#include <stdio.h>\nmain()\n{\n\tprinft(\"hi\\n\");\n\treturn 0;\n}\n";
  Tmux t(dir, ide_command("typo.c"));
  ASSERT_TRUE(t.wait_for("return 0;")) << t.screen();
  t.keys("Escape c End Enter");
  ASSERT_TRUE(t.wait_for("Step 'Link' terminated with exit code 1")) << t.screen();
  EXPECT_NE(t.screen().find("veltald: undefined function prinft, called from typo.c"), std::string::npos) << t.screen();
  EXPECT_FALSE(fs::exists(dir / "typo.com"));
  t.keys("Escape f End Enter n");
}

TEST_F(ChainTest, DebugHelloStepByStepAndShowItsScreen) {
  if (!have({"bin/veltacc", "bin/veltaas", "bin/veltald", "lib/start.obj", "lib/clib.lib"}))
    GTEST_SKIP() << "the toolchain is not complete in the product tree";
  Tmux t(dir, ide_command("examples/hello.c"));
  ASSERT_TRUE(t.wait_for("Hello, world!")) << t.screen();
  t.keys("Escape c End Enter");  // Compile: debug information is on by default
  ASSERT_TRUE(t.wait_for("*END OF OUTPUT*")) << t.screen();
  ASSERT_TRUE(fs::exists(dir / "examples/hello.dbg")) << t.screen();

  t.keys("Escape t Down Enter");  // Target, Debug: stopped on main's first line
  ASSERT_TRUE(t.wait_for("DEBUG: main, line 6")) << t.screen();
  EXPECT_NE(t.screen().find("Watch (main):"), std::string::npos) << t.screen();
  // The cursor is on the marked line (its tab is four columns wide under DOS.IDE's TAB 4).
  EXPECT_EQ(t.row(t.cursor_row()).find("printf(\"Hello, world!\\n\");"), 4u) << t.screen();

  t.keys("M-o");  // step over the call
  ASSERT_TRUE(t.wait_for("DEBUG: main, line 7")) << t.screen();
  t.keys("M-v");  // the program's screen keeps what it wrote
  ASSERT_TRUE(t.wait_for("Program screen: press any key to return")) << t.screen();
  EXPECT_EQ(t.row(0), "Hello, world!") << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Watch (main):")) << t.screen();
  EXPECT_NE(t.screen().find("DEBUG: main, line 7"), std::string::npos) << "the debugger's screen is back";

  t.keys("M-g");  // on to the end
  ASSERT_TRUE(t.wait_for("Program ended with exit code 0")) << t.screen();
  EXPECT_EQ(t.screen().find("Watch (main):"), std::string::npos) << "the debugger closed: " << t.screen();
  t.keys("Escape f End Enter");
}
