// run_build with real child programs (shell scripts written here) through the headless back end:
// file names and numbering, temporary files, failures, the log's limits, the bell, full-screen
// steps, keys and Ctrl+C.
#include "message_check.h"
#include "shell/build.h"

#include "editor/editor.h"
#include "platform/headless.h"
#include "platform/screen.h"
#include "shell/config.h"
#include "shell/ide_state.h"
#include "shell/log.h"
#include "shell/main_menu.h"
#include "windows/desk.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

#include <gtest/gtest.h>

#include "../small_disk.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The log's lines as the viewer would index them (NUL separated).
std::vector<std::string> log_lines() {
  std::vector<std::string> lines;
  std::string line;
  for (unsigned i = 0; i < output_log.log_length; ++i) {
    if (output_log.text[i] == 0) {
      lines.push_back(line);
      line.clear();
    } else {
      line += output_log.text[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string screen_row(int row) {
  std::string s;
  for (int c = 0; c < SCREEN_COLUMNS; ++c) s += static_cast<char>(cell_char(screen_cell(row, c)));
  size_t end = s.find_last_not_of(' ');
  return s.substr(0, end == std::string::npos ? 0 : end + 1);
}

class BuildTest : public ::testing::Test {
 protected:
  fs::path dir;
  fs::path old_cwd;

  void SetUp() override {
    char tmpl[] = "/tmp/tamride-build-XXXXXX";
    dir = mkdtemp(tmpl);
    old_cwd = fs::current_path();
    fs::current_path(dir);
    headless_reset();
    reset_ide_state();
    reset_configuration();
    connect_layers();
    log_reset();
    std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s", dir.c_str());
    desk.top_line = win_open(0, 0, 80, 1, win_attr(WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE, palette.colors[COLOR_TOP]));
    desk.lower_window = win_open(0, 24, 80, 1,
                                win_attr(WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE | WIN_SCROLL, palette.colors[COLOR_LOWER]));
    desk.edit_window = win_open(0, 1, 80, 23,
                               win_attr(WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE | WIN_SCROLL, palette.colors[COLOR_EDIT]));
    // A step script: records its name and arguments, copies its input to its output.
    script("step.sh",
           "echo \"$1 $2 $3\" >> " + (dir / "record").string() + "\n"
           "echo \"running $1\"\n"
           "cat \"$2\" > \"$3\"\n");
    write("src.d/prog.c", "int main;\n");
    fs::create_directory(dir / "tmp");
  }

  void TearDown() override {
    win_close(desk.edit_window);
    win_close(desk.lower_window);
    win_close(desk.top_line);
    fs::current_path(old_cwd);
    fs::remove_all(dir);
  }

  void write(const std::string& name, const std::string& text) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name) << text;
  }

  std::string script(const std::string& name, const std::string& body) {
    write(name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(dir / name, fs::perms::owner_all);
    return (dir / name).string();
  }

  // Loads the configuration text (the real loader) and the source into the editor.
  void configure(const std::string& text, const char* file = "src.d/prog.c") {
    write("TEST.IDE", text);
    ASSERT_EQ(load_configuration("TEST", "$r"), 0) << (desk.message ? desk.message : "");
    std::snprintf(file_name, sizeof file_name, "%s", file);
    edit_load(file_name);
    desk.message = nullptr;
  }

  std::string steps3(const char* middle_flag = "") {
    std::string s = (dir / "step.sh").string();
    return "STEP Compile|asm|" + s + " Compile $I $O\n"
           "STEP " + middle_flag + "Assemble|obj|" + s + " Assemble $I $O\n"
           "STEP !Link|com|" + s + " Link $I $O\n";
  }

  // What the steps recorded, with the build's own directory written as "T/".
  std::string record() { return with_t(read_file(dir / "record")); }
  static std::string with_t(std::string text) {
    const std::string& d = last_build.directory;
    for (size_t at; !d.empty() && (at = text.find(d)) != std::string::npos;) text.replace(at, d.size(), "T/");
    return text;
  }
  std::string message() { return desk.message ? desk.message : ""; }
};

}  // namespace

TEST_F(BuildTest, ThreeStepsFromTheTempCopyLeaveOnlyTheFinalFile) {
  configure("TEMP 1 0 tmp\n" + steps3());
  run_build();
  EXPECT_EQ(message(), "");
  EXPECT_EQ(record(),
            "Compile T/0.TMP T/1.asm\n"
            "Assemble T/1.asm T/2.obj\n"
            "Link T/2.obj src.d/prog.com\n");
  EXPECT_EQ(read_file(dir / "src.d/prog.com"), "int main;\n");
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "temporary files left behind";
  EXPECT_STREQ(ide.output_name, "src.d/prog.com");
  EXPECT_EQ(screen_row(0), "Link");  // the last step's display name, without its "!"
  // The log holds the last step's output, shown in the (now split) lower window.
  EXPECT_EQ(log_lines(), std::vector<std::string>{"running Link"});
  EXPECT_EQ(ide.lower_owner, LOWER_LOG);
  EXPECT_EQ(screen_row(21), "running Link");
  EXPECT_EQ(screen_row(22), "*END OF OUTPUT*");
}

// The delivered DOS.IDE and its switch "Extended language (standard C)": off (as it starts), a
// program in standard C stops at the Compile step; on, the compiler gets -x and the program
// builds and runs.
TEST_F(BuildTest, TheDosConfigurationsExtendedLanguageSwitch) {
  const fs::path tree = TAMRIX_TREE;
  if (!fs::exists(tree / "bin/veltacc") || !fs::exists(tree / "DOS.IDE")) GTEST_SKIP() << "no product tree";
  std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s", tree.c_str());
  ASSERT_EQ(load_configuration("DOS", "$r"), 0) << message();
  write("std.c", "#define TWICE(x) ((x) * 2)\n#if TWICE(2) == 4\nmain() { return TWICE(21); }\n#endif\n");
  std::snprintf(file_name, sizeof file_name, "%s", "std.c");
  edit_load(file_name);
  desk.message = nullptr;
  run_build();
  EXPECT_NE(message().find("Step 'Compile' terminated with exit code 254"), std::string::npos) << message();
  EXPECT_FALSE(fs::exists(dir / "std.com"));
  config.compile_options[4].value = 1;
  desk.message = nullptr;
  run_build();
  EXPECT_EQ(message(), "");
  ASSERT_TRUE(fs::exists(dir / "std.com"));
  std::string run = (tree / "bin/veltarun").string() + " --max-instructions 100000 " + (dir / "std.com").string();
  int status = std::system(run.c_str());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

// The example written in the extended language builds from DOS.IDE with the switch on, and
// its longs, function pointers and structures give the values C gives.
TEST_F(BuildTest, TheExtendedLanguageExampleBuildsAndRuns) {
  const fs::path tree = TAMRIX_TREE;
  if (!fs::exists(tree / "bin/veltacc") || !fs::exists(tree / "DOS.IDE")) GTEST_SKIP() << "no product tree";
  std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s", tree.c_str());
  ASSERT_EQ(load_configuration("DOS", "$r"), 0) << message();
  fs::copy_file(fs::path(TAMRIX_SOURCE_DIR) / "examples/evalx.c", dir / "evalx.c");
  std::snprintf(file_name, sizeof file_name, "%s", "evalx.c");
  edit_load(file_name);
  config.compile_options[4].value = 1;
  desk.message = nullptr;
  run_build();
  EXPECT_EQ(message(), "");
  ASSERT_TRUE(fs::exists(dir / "evalx.com"));
  std::string run = (tree / "bin/veltarun").string() + " --max-instructions 5000000 " + (dir / "evalx.com").string() +
                    " > " + (dir / "evalx.out").string();
  ASSERT_EQ(std::system(run.c_str()), 0);
  EXPECT_EQ(read_file(dir / "evalx.out"),
            "1 + 2 * 3 = 7\r\n(1 + 2) * 3 = 9\r\n100000 * 300 = 30000000\r\n2147483647 + 1 = -2147483648\r\n"
            "-7 / 2 = -3\r\n-7 % 2 = -1\r\n1 - 2 - 3 = -4\r\n65536 * 65536 = 0\r\n"
            "12 / (3 - 3) = division by zero\r\n4 + = syntax error\r\n");
}

TEST_F(BuildTest, KeepTempFilesKeepsThemAll) {
  configure("TEMP 1 1 tmp\n" + steps3());
  run_build();
  EXPECT_EQ(message(), "");
  const std::string t = last_build.directory;
  ASSERT_EQ("tmp/vt", t.substr(0, 6));
  for (const std::string& f : {t + "0.TMP", t + "1.asm", t + "2.obj", std::string("src.d/prog.com")})
    EXPECT_TRUE(fs::exists(dir / f)) << f;
  // The log says where they are, after what the last step printed.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"running Link", "Temporary files kept in " + t}));
}

TEST_F(BuildTest, FromTheSourceTheSourceIsNeverDeletedAndIsSavedWhenModified) {
  configure("TEMP 0 0 tmp\n" + steps3());
  // An unsaved change is saved to the file before the build.
  edit_buffer[1] = 'I';
  editor.modified = true;
  run_build();
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(read_file(dir / "src.d/prog.c"), "Int main;\n");
  EXPECT_EQ(record(),
            "Compile src.d/prog.c T/1.asm\n"
            "Assemble T/1.asm T/2.obj\n"
            "Link T/2.obj src.d/prog.com\n");
  EXPECT_TRUE(fs::exists(dir / "src.d/prog.c"));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(BuildTest, AFailedWriteOfTheTextStopsTheBuildWithTheWriteError) {
  SmallDisk disk(64);
  if (!disk.mounted) GTEST_SKIP() << disk.reason;
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "int variable_number_" + std::to_string(i) + ";\n";
  // The temporary copy on a full disk: nothing is compiled from a copy that is not whole.
  configure("TEMP 1 0 " + disk.dir.string() + "\n" + steps3());
  disk.fill();
  std::memcpy(edit_buffer + 1, big.data(), big.size());
  editor.text_end = static_cast<uint16_t>(1 + big.size());
  run_build();
  ASSERT_EQ(disk.dir.string() + "/vt", last_build.directory.substr(0, disk.dir.string().size() + 3));
  EXPECT_TRUE(names_file(message(), "Write error, nothing written: '", last_build.temp_copy,
                         "' (No space left on device)\a"));
  EXPECT_FALSE(fs::exists(dir / "record")) << "a step ran:\n" << record();
  EXPECT_FALSE(fs::exists(last_build.directory)) << "the build's directory stays";

  // The source itself on a full disk, with unsaved changes: the old file is not built either.
  fs::remove(disk.dir / "filler");
  fs::remove(disk.dir / "filler2");
  std::ofstream(disk.dir / "p.c") << "int old;\n";
  configure("TEMP 0 0 tmp\n" + steps3(), (disk.dir / "p.c").c_str());
  disk.fill();
  std::memcpy(edit_buffer + 1, big.data(), big.size());
  editor.text_end = static_cast<uint16_t>(1 + big.size());
  editor.modified = true;
  run_build();
  EXPECT_TRUE(names_file(message(), "Write error, file unchanged: '", (disk.dir / "p.c").string(),
                         "' (No space left on device)\a"));
  EXPECT_TRUE(editor.modified);
  EXPECT_EQ(read_file(disk.dir / "p.c"), "int old;\n");
  EXPECT_FALSE(fs::exists(dir / "record")) << "a step ran:\n" << record();
}

// The intermediate files go to a directory of the build's own: files of the same names where
// they used to go (the current directory, a shared TEMP, a prefix's directory), links planted
// there included, are never written, followed or deleted.
TEST_F(BuildTest, TheBuildNeverTouchesFilesItDidNotCreate) {
  const std::string s = (dir / "step.sh").string();
  // The first step also records the mode of the directory it writes into.
  const std::string first = script("first.sh", "stat -c %a \"$(dirname \"$2\")\" >> " + (dir / "record").string() +
                                                   "\ncat \"$1\" > \"$2\"");
  const std::string steps = "STEP Compile|asm|" + first + " $I $O\nSTEP Assemble|obj|" + s +
                            " Assemble $I $O\nSTEP Link|com|" + s + " Link $I $O\n";
  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
  write("victim", "not yours\n");
  struct Case {
    const char* what;
    const char* temp;                  // the TEMP item's prefix ("" none: the current directory)
    std::vector<std::string> files;    // the user's own files, beside which the build used to write
    std::vector<std::string> links;    // links to the victim, planted where the build used to write
  } cases[] = {
      {"the current directory", "", {"0.TMP", "1.asm", "2.obj", "1.obj"}, {}},
      {"a shared temporary directory", "shared/", {"shared/2.obj"}, {"shared/0.TMP", "shared/1.asm"}},
      {"a prefix that is no directory", "shared/vt", {"shared/vt0.TMP", "shared/vt2.obj"}, {"shared/vt1.asm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "record");
    for (const std::string& f : c.files) write(f, "mine: " + f + "\n");
    for (const std::string& l : c.links) fs::create_symlink(dir / "victim", dir / l);
    configure(std::string("TEMP 1 0 ") + c.temp + "\n" + steps);
    run_build();
    EXPECT_EQ(message(), "");
    EXPECT_EQ(record(), "700\nAssemble T/1.asm T/2.obj\nLink T/2.obj src.d/prog.com\n");
    EXPECT_EQ(read_file(dir / "src.d/prog.com"), "int main;\n");
    for (const std::string& f : c.files) EXPECT_EQ(read_file(dir / f), "mine: " + f + "\n") << f;
    for (const std::string& l : c.links) EXPECT_TRUE(fs::is_symlink(dir / l)) << l;
    EXPECT_EQ(read_file(dir / "victim"), "not yours\n");
    EXPECT_FALSE(fs::exists(last_build.directory)) << "the build's directory is removed";
    for (const std::string& f : c.files) fs::remove(dir / f);
    for (const std::string& l : c.links) fs::remove(dir / l);
  }
}

// Where the build's directory goes: under the prefix when that names a directory, else under
// $TMPDIR, else /tmp; $T is that directory with a final "/".
TEST_F(BuildTest, TheBuildsDirectoryAndT) {
  const std::string show = script("show.sh", "echo \"$1\" >> " + (dir / "record").string());
  fs::create_directory(dir / "tmpdir");
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_tmpdir = saved ? saved : "";
  const std::string tmpdir = (dir / "tmpdir").string(), missing = (dir / "missing").string();
  struct Case {
    const char* temp;
    std::string tmpdir;  // empty: unset
    std::string parent;
  } cases[] = {
      {"tmp", "", "tmp/"},
      {"tmp/", tmpdir, "tmp/"},
      {"tmp/x", tmpdir, tmpdir + "/"},
      {"", tmpdir, tmpdir + "/"},
      {"", "", "/tmp/"},
      {"", missing, "/tmp/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.temp) + " with TMPDIR " + (c.tmpdir.empty() ? "unset" : c.tmpdir));
    fs::remove(dir / "record");
    if (!c.tmpdir.empty()) setenv("TMPDIR", c.tmpdir.c_str(), 1); else unsetenv("TMPDIR");
    configure(std::string("TEMP 0 1 ") + c.temp + "\nSTEP Show|com|" + show + " $T\n");
    run_build();
    const std::string t = last_build.directory;
    EXPECT_EQ(record(), "T/\n");
    EXPECT_EQ(t.substr(0, c.parent.size() + 2), c.parent + "vt");
    EXPECT_EQ(t.size(), c.parent.size() + 9);
    EXPECT_TRUE(fs::is_directory(t));
    fs::remove_all(t);
  }
  if (saved) setenv("TMPDIR", saved_tmpdir.c_str(), 1); else unsetenv("TMPDIR");
}

// A source whose name holds blanks, quotes or shell characters reaches each step as one
// argument; files named like its pieces are not touched.
TEST_F(BuildTest, ANameWithBlanksOrQuotesIsOneArgument) {
  const std::string args = script("args.sh", "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> " +
                                                 (dir / "record").string() + "; echo >> " + (dir / "record").string() +
                                                 "; cat \"$1\" > \"$2\"");
  const char* names[] = {"my prog.c", "it's \"q\".c", "a;b $x *.c"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    fs::remove(dir / "record");
    write(name, "int main;\n");
    write("my", "mine\n");
    write("prog.c", "mine too\n");
    configure("TEMP 0 0 tmp\nSTEP Compile|asm|" + args + " $I $O\nSTEP Link|com|" + args + " $I $O\n", name);
    run_build();
    EXPECT_EQ(message(), "");
    const std::string stem = cut_at_dot(name);
    EXPECT_EQ(record(), "[" + std::string(name) + "][T/1.asm]\n[T/1.asm][" + stem + ".com]\n");
    EXPECT_EQ(read_file(dir / (stem + ".com")), "int main;\n");
    EXPECT_EQ(read_file(dir / "my"), "mine\n");
    EXPECT_EQ(read_file(dir / "prog.c"), "mine too\n");
  }
}

TEST_F(BuildTest, DisabledStepsAreNotCountedInTheNumbering) {
  std::string s = (dir / "step.sh").string();
  configure("TEMP 1 1 tmp\n"
            "STEP A|a|" + s + " A $I $O\n"
            "STEP -B|b|" + s + " B $I $O\n"
            "STEP C|c|" + s + " C $I $O\n"
            "STEP D|d|" + s + " D $I $O\n"
            "STEP -E|e|" + s + " E $I $O\n");
  run_build();
  EXPECT_EQ(record(),
            "A T/0.TMP T/1.a\n"
            "C T/1.a T/2.c\n"
            "D T/2.c src.d/prog.d\n");
}

TEST_F(BuildTest, SetupDecidesTheLastStepAndAStepEnabledLaterGetsATempName) {
  configure("TEMP 1 1 tmp\nSETUP $N2\n" + steps3());
  run_build();
  EXPECT_EQ(record(),
            "Compile T/0.TMP T/1.asm\n"
            "Assemble T/1.asm src.d/prog.obj\n");
  EXPECT_EQ(config.steps[2].enabled, 0);  // stays disabled after the build

  fs::remove(dir / "record");
  std::string s = (dir / "step.sh").string();
  configure("TEMP 1 1 tmp\n"
            "STEP A|a|" + s + " A $I $O$Y2\n"
            "STEP B|b|" + s + " B $I $O\n"
            "STEP -C|c|" + s + " C $I $O\n");
  run_build();
  EXPECT_EQ(record(),
            "A T/0.TMP T/1.a\n"
            "B T/1.a src.d/prog.b\n"
            "C src.d/prog.b T/3.c\n");
  EXPECT_EQ(with_t(ide.output_name), "T/3.c");
  EXPECT_TRUE(fs::exists(ide.output_name)) << "the directory holding the program stays";
}

TEST_F(BuildTest, AllStepsDisabledRunsNothingAndShowsThePreviousLog) {
  configure("TEMP 1 0 tmp\nSETUP $'x'A\nSTEP -A|a|/nonexistent\n");
  for (char c : std::string("old\n")) log_store(static_cast<unsigned char>(c));
  log_finish();
  run_build();
  EXPECT_EQ(message(), "");
  EXPECT_EQ(log_lines(), std::vector<std::string>{"old"});
  EXPECT_EQ(screen_row(21), "old");
}

TEST_F(BuildTest, TheFirstFailingStepStopsTheBuild) {
  std::string s = (dir / "step.sh").string();
  std::string fail = script("fail.sh", "echo \"prog.c(3): undefined symbol\" >&2\nexit 3");
  configure("TEMP 1 0 tmp\n"
            "STEP Compile|asm|" + s + " Compile $I $O\n"
            "STEP Assemble|obj|" + fail + " $I $O\n"
            "STEP Link|com|" + s + " Link $I $O\n");
  run_build();
  EXPECT_EQ(message(), "Step 'Assemble' terminated with exit code 3\a");
  EXPECT_EQ(record(), "Compile T/0.TMP T/1.asm\n");
  const std::string t = last_build.directory;
  EXPECT_TRUE(fs::exists(t + "1.asm"));  // the failing step's input stays
  EXPECT_FALSE(fs::exists(t + "0.TMP"));
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"prog.c(3): undefined symbol", "Temporary files kept in " + t}));
}

TEST_F(BuildTest, ProgramsThatCrashOrCannotStart) {
  struct Case {
    std::string command;
    std::string message;
  } cases[] = {
      {script("segv.sh", "kill -SEGV $$"), "Step 'S' killed by signal 11\a"},
      {(dir / "missing").string(), "Step 'S' terminated with exit code 2\a"},
      {"", "Step 'S' terminated with exit code 2\a"},
      {(dir / "src.d").string(), "Step 'S' terminated with exit code 5\a"},
  };
  for (const auto& c : cases) {
    configure("TEMP 1 0 tmp\nSTEP S|com|" + c.command + "\n");
    run_build();
    EXPECT_EQ(message(), c.message) << c.command;
    EXPECT_EQ(editor.text_end, 11) << "the edit buffer survives";
  }
}

// A step that did not end by itself says how it ended, and the build stops there: the next step
// never runs.
TEST_F(BuildTest, StepsStoppedOrKilledSayHowAndStopTheBuild) {
  struct Case {
    std::string body;
    std::vector<uint16_t> keys;  // typed while the step runs
    bool pause;
    std::string message;
  } cases[] = {
      {"while :; do sleep 1; done", {0x2E03 /* Ctrl+C */}, false, "Step 'First' stopped by Ctrl+C\a"},
      {"kill -TERM $$", {}, false, "Step 'First' killed by signal 15\a"},
      {"kill -KILL $$", {}, false, "Step 'First' killed by signal 9\a"},
      {"exit 0", {}, true, "Step 'First': build stopped with ESC at the pause\a"},
      {"exit 4", {}, true, "Step 'First' terminated with exit code 4\a"},
  };
  for (const Case& c : cases) {
    fs::remove(dir / "record");
    const std::string first = script("first.sh", c.body);
    configure("TEMP 1 0 tmp\nSTEP First|asm|" + first + "\nSTEP Second|com|" + (dir / "step.sh").string() +
              " Second $I $O\n");
    settings_table[SETTING_PAUSE].value = c.pause ? 1 : 0;
    for (uint16_t k : c.keys) headless_push_key(k);
    run_build();
    EXPECT_EQ(message(), c.message) << c.body;
    EXPECT_EQ(record(), "") << c.body << ": the next step must not run";
  }
  settings_table[SETTING_PAUSE].value = 0;
}

// A step command past the old 99-character cut runs whole.
TEST_F(BuildTest, AStepCommandOf130CharactersRunsWhole) {
  const std::string step = (dir / "step.sh").string();
  const std::string first = std::string(130 - step.size() - 1 - 6, 'w');  // " $I $O" ends it
  std::string command = step + " " + first;
  configure("TEMP 1 0 tmp\nSTEP Long|com|" + command + " $I $O\n");
  ASSERT_EQ(130u, (command + " $I $O").size());
  run_build();
  EXPECT_EQ(message(), "");
  EXPECT_EQ(record(), first + " T/0.TMP src.d/prog.com\n");
}

// A silent step's UTF-8 output reaches the log and the lower window as code-page characters.
TEST_F(BuildTest, Utf8OutputOfAStepIsShownInTheCodePage) {
  const std::string say = script("say.sh", "printf '\\342\\200\\230x\\342\\200\\231 \\303\\251\\n'");
  configure("TEMP 1 0 tmp\nSTEP Say|com|" + say + "\n");
  run_build();
  EXPECT_EQ(log_lines(), std::vector<std::string>{"?x? \x82"});
  bool shown = false;
  for (int row = desk.lower_window->top; row < desk.lower_window->top + desk.lower_window->height; ++row)
    shown = shown || screen_row(row).find("?x? \x82") != std::string::npos;
  EXPECT_TRUE(shown) << "the lower window shows the same";
}

TEST_F(BuildTest, TheLogKeepsTheFirst3999CharactersTheWindowShowsAll) {
  // 100 lines of 49 characters and a line feed: 5000 characters.
  std::string flood = script("flood.sh",
                             "i=0; while [ $i -lt 100 ]; do printf '%03d%s\\n' $i "
                             "'----------------------------------------------'; i=$((i+1)); done");
  configure("TEMP 1 0 tmp\nSTEP F|com|" + flood + "\n");
  run_build();
  EXPECT_EQ(message(), "");
  EXPECT_EQ(output_log.log_length, 3999u);
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 80u);  // 79 whole lines of 50 and 49 characters of the 80th
  EXPECT_EQ(lines[0].substr(0, 3), "000");
  EXPECT_EQ(lines[79].size(), 49u);
  EXPECT_EQ(lines[79].substr(0, 3), "079");
}

TEST_F(BuildTest, ABellRingsOnceAndTheBuildGoesOn) {
  std::string bell = script("bell.sh", "printf 'a\\007b\\n'; : > \"$1\"");
  std::string s = (dir / "step.sh").string();
  configure("TEMP 1 0 tmp\nSTEP Bell|x|" + bell + " $O\nSTEP Link|com|" + s + " Link $I $O\n");
  int bells = headless_bell_count();
  run_build();
  EXPECT_EQ(headless_bell_count(), bells + 1);
  EXPECT_EQ(message(), "");
  EXPECT_TRUE(fs::exists(dir / "src.d/prog.com"));
}

TEST_F(BuildTest, TheBellIsNotStoredAndControlCharactersFollowTheWindowRules) {
  std::string out = script("ctl.sh", "printf 'ab\\007c\\tx\\rZ\\n\\033[1mq\\n'");
  configure("TEMP 1 0 tmp\nSTEP Out|com|" + out + "\n");
  run_build();
  // Tabs become blanks on the terminal; BEL, CR and ESC are not stored.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"abc     xZ", "[1mq"}));
}

TEST_F(BuildTest, AVisibleStepsScreenIsCopiedWithoutBlankRows) {
  std::string show = script("show.sh", "printf 'first\\n\\n   third  \\n\\033[10;5Hat ten\\n\\n\\n'");
  configure("TEMP 1 0 tmp\nSTEP Show|com|$V" + show + "\n");
  run_build();
  EXPECT_EQ(message(), "");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"first", "   third", "    at ten"}));
  // The full-screen window was closed: the IDE's screen is back.
  EXPECT_EQ(screen_row(21), "first");
}

TEST_F(BuildTest, RefusedCommandsRunNothing) {
  std::string s = (dir / "step.sh").string();
  // 199 characters expand; one more is refused.
  std::string name = s + " Compile $I $O ";
  size_t room = 199 - (s + " Compile tmp/vtXXXXXX/0.TMP src.d/prog.asm ").size();
  setenv("TAMRIDE_LONG", std::string(room, 'x').c_str(), 1);
  configure("TEMP 1 0 tmp\n"
            "STEP Compile|asm|" + name + "$'TAMRIDE_LONG'E\n");
  run_build();
  EXPECT_EQ(message(), "");
  ASSERT_TRUE(fs::exists(dir / "record"));
  fs::remove(dir / "record");
  setenv("TAMRIDE_LONG", std::string(room + 1, 'x').c_str(), 1);
  configure("TEMP 1 0 tmp\n"
            "STEP Compile|asm|" + name + "$'TAMRIDE_LONG'E\n");
  run_build();
  EXPECT_EQ(message(), "Step 'Compile': command longer than 199 characters\a");
  EXPECT_FALSE(fs::exists(dir / "record"));

  configure("TEMP 1 0 tmp\nSETUP $'abcdefghijklmnopqrstuvwxyz'A\n" + steps3());
  run_build();
  EXPECT_EQ(message(), "Step 'SETUP': variable text longer than 25 characters\a");
  EXPECT_FALSE(fs::exists(dir / "record"));
}

TEST_F(BuildTest, ALongTailIsPassedWhole) {
  std::string args = script("args.sh", "echo \"$#:${#1}:${#2}\"");
  // A tail of 142 characters (a configuration line gives at most 99, the environment more).
  setenv("TAMRIDE_A", std::string(80, 'a').c_str(), 1);
  setenv("TAMRIDE_B", std::string(60, 'b').c_str(), 1);
  configure("TEMP 1 0 tmp\nSTEP Args|com|" + args + " $'TAMRIDE_A'E $'TAMRIDE_B'E\n");
  run_build();
  EXPECT_EQ(log_lines(), std::vector<std::string>{"2:80:60"});
}

TEST_F(BuildTest, OptionsVariablesAndEnvironmentReachTheCommandLine) {
  std::string args = script("args.sh", "for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo");
  setenv("TAMRIDE_TEST_VAR", "from-env", 1);
  configure("TEMP 1 0 tmp\n"
            "SETUP $'-v'B\n"
            "OPTION\n"
            "SWITCH 1 Quiet|-q|-v\n"
            "PICK 1 Model|tiny|small|\n"
            "UNSIGNED 42 Stack\n"
            "SIGNED -5 Offset\n"
            "TEXT 8 Define|NDEBUG\n"
            "SWITCH 0 Map|-m\n"
            "END\n"
            "STEP Args|com|" + args + " $0 $1 $2 $3 $4 x$5x $B $'TAMRIDE_TEST_VAR'E \"$f.lst\" $$\n");
  run_build();
  EXPECT_EQ(message(), "");
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"[-q][small][42][-5][NDEBUG][xx][-v][from-env][src.d/prog.lst][$]"});

  // The switch off gives its off-text; a pick beyond its last choice and a value at 65535 too.
  config.compile_options[0].value = 0;
  config.compile_options[1].value = 2;
  config.compile_options[2].value = 65535;
  config.compile_options[3].value = 0x8000;
  run_build();
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"[-v][65535][-32768][NDEBUG][xx][-v][from-env][src.d/prog.lst][$]"});
}

TEST_F(BuildTest, TheScreenIsPresentedWhileTheChildRunsAtMostEvery30Ms) {
  // Output in five bursts 100 ms apart: each burst is presented on its own.
  std::string slow = script("slow.sh", "for i in 1 2 3 4 5; do echo $i; sleep 0.1; done");
  configure("TEMP 1 0 tmp\nSTEP Slow|com|" + slow + "\n");
  int before = headless_present_count();
  run_build();
  EXPECT_GE(headless_present_count() - before, 5);

  // A flood of output is presented once per 30 ms, not once per read.
  std::string flood = script("flood.sh", "head -c 2000000 /dev/zero | tr '\\0' x");
  configure("TEMP 1 0 tmp\nSTEP Flood|com|" + flood + "\n");
  before = headless_present_count();
  auto t0 = std::chrono::steady_clock::now();
  run_build();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LE(headless_present_count() - before, ms / 30 + 3) << ms << " ms";
  EXPECT_EQ(output_log.log_length, 3999u);
}

// Records the top line at every present, and whether the step had finished by then.
struct PresentRecorder : ScreenBackend {
  ScreenBackend* inner = nullptr;
  fs::path finished_mark;
  std::vector<std::pair<std::string, bool>> frames;
  void present() override {
    frames.emplace_back(screen_row(0), fs::exists(finished_mark));
    inner->present();
  }
  bool key_waiting() override { return inner->key_waiting(); }
  uint16_t read_key() override { return inner->read_key(); }
  void wait_input(int ms) override { inner->wait_input(ms); }
  void bell() override { inner->bell(); }
};

TEST_F(BuildTest, ASilentStepsNameIsShownWhileItRuns) {
  std::string quiet = script("quiet.sh", "sleep 0.2; touch " + (dir / "finished").string());
  configure("TEMP 1 0 tmp\nSTEP Quiet|com|" + quiet + "\n");
  top_line_print(palette.colors[COLOR_MENU], "menu bar");
  PresentRecorder recorder;
  recorder.finished_mark = dir / "finished";
  recorder.inner = set_screen_backend(&recorder);
  run_build();
  set_screen_backend(recorder.inner);
  ASSERT_TRUE(fs::exists(dir / "finished"));
  bool shown_while_running = false;
  for (const auto& [top, finished] : recorder.frames)
    if (top == "Quiet" && !finished) shown_while_running = true;
  std::string seen;
  for (const auto& [top, finished] : recorder.frames) seen += "\n  '" + top + (finished ? "' (finished)" : "'");
  EXPECT_TRUE(shown_while_running) << "expected a frame with 'Quiet' on the top line before the step ended; frames:" << seen;
}

TEST_F(BuildTest, KeysGoToTheChildAndCtrlCInterruptsIt) {
  std::string reader = script("reader.sh", "read line; echo \"got:$line\"");
  configure("TEMP 1 0 tmp\nSTEP Read|com|" + reader + "\n");
  for (uint16_t w : {0x2368, 0x1769, 0x1C0D}) headless_push_key(w);  // h i Enter
  run_build();
  EXPECT_EQ(message(), "");
  std::vector<std::string> lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "got:hi");

  std::string loop = script("loop.sh", "while :; do sleep 1; done");
  configure("TEMP 1 0 tmp\nSTEP Loop|com|" + loop + "\n");
  headless_push_key(0x2E03);  // Ctrl+C
  run_build();
  EXPECT_EQ(message(), "Step 'Loop' stopped by Ctrl+C\a");
  EXPECT_EQ(headless_keys_left(), 0);
}

TEST_F(BuildTest, PauseAfterStepsShowsTheCommandAndEscStopsTheBuild) {
  configure("TEMP 1 0 tmp\n" + steps3());
  settings_table[SETTING_PAUSE].value = 1;
  // Keys typed while a step runs go to the step, so the pause finds the queue empty and the
  // headless keyboard answers ESC.
  int starved = headless_starved_count();
  run_build();
  EXPECT_EQ(headless_starved_count(), starved + 1);
  EXPECT_EQ(message(), "Step 'Compile': build stopped with ESC at the pause\a");
  EXPECT_EQ(record(), "Compile T/0.TMP T/1.asm\n");
  // The top line showed the expanded command rather than the name.
  const std::string t = last_build.directory;
  EXPECT_EQ(screen_row(0), ((dir / "step.sh").string() + " Compile " + t + "0.TMP " + t + "1.asm").substr(0, 79));
}

TEST_F(BuildTest, ShellCommandNeedsAProcessor) {
  const char* comspec = std::getenv("COMSPEC");
  const char* shell = std::getenv("SHELL");
  std::string saved_comspec = comspec ? comspec : "", saved_shell = shell ? shell : "";
  unsetenv("COMSPEC");
  unsetenv("SHELL");
  shell_command("true");
  EXPECT_EQ(message(), "Cannot locate COMSPEC\a");

  // SHELL runs the command with -c; its output stays on the screen until a key is pressed.
  desk.message = nullptr;
  setenv("SHELL", "/bin/sh", 1);
  uint16_t before = screen_cell(5, 0);
  int starved = headless_starved_count();
  shell_command("echo one two > out.txt; echo shown");
  EXPECT_EQ(message(), "");
  EXPECT_EQ(read_file(dir / "out.txt"), "one two\n");
  EXPECT_EQ(headless_starved_count(), starved + 1) << "waited for a key after the command";
  EXPECT_EQ(screen_cell(5, 0), before) << "the IDE's screen is restored";
  EXPECT_EQ(output_log.log_length, 0u) << "a shell command does not touch the log";

  // COMSPEC comes first; a processor named .COM or .EXE gets "/C", and no command gives an
  // empty tail (the interactive shell).
  std::string processor = script("CMD.EXE", "echo \"$#|$1|$2\" >> " + (dir / "processor").string());
  setenv("COMSPEC", processor.c_str(), 1);
  shell_command("echo hi there");
  shell_command(nullptr);
  EXPECT_EQ(read_file(dir / "processor"), "2|/C|echo hi there\n0||\n");

  if (comspec) setenv("COMSPEC", saved_comspec.c_str(), 1); else unsetenv("COMSPEC");
  if (shell) setenv("SHELL", saved_shell.c_str(), 1); else unsetenv("SHELL");
}

// A COMSPEC that names nothing runnable is a message, not a screen that flashes by.
TEST_F(BuildTest, ShellCommandWithAMissingProcessorSaysSo) {
  const char* comspec = std::getenv("COMSPEC");
  std::string saved = comspec ? comspec : "";
  write("plain.txt", "not a program\n");
  const std::string cases[] = {(dir / "missing/CMD.EXE").string(), dir.string(), (dir / "plain.txt").string()};
  for (const std::string& processor : cases) {
    setenv("COMSPEC", processor.c_str(), 1);
    desk.message = nullptr;
    const uint16_t before = screen_cell(5, 0);
    const int starved = headless_starved_count();
    shell_command("true");
    EXPECT_EQ(message(), "Cannot locate COMSPEC: '" + processor + "'\a");
    EXPECT_EQ(headless_starved_count(), starved) << processor << ": no key waited for";
    EXPECT_EQ(screen_cell(5, 0), before) << processor;
  }
  if (comspec) setenv("COMSPEC", saved.c_str(), 1); else unsetenv("COMSPEC");
}
