// The end of a build on the top line (report_build), and the walk through the diagnostics of the
// log with next_diagnostic and the editor's NXE key. Steps are shell scripts written here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "../small_disk.h"
#include "editor_fixture.h"
#include "editor/buffer.h"
#include "shell/build.h"
#include "shell/log.h"
#include "windows/desk.h"

namespace fs = std::filesystem;

namespace {

class BuildReportTest : public edtest::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    log_reset();
    last_build = BuildOutcome{};
    edtest::set_text("");
    std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s", directory.c_str());
    fs::create_directory("src.d");
    write_file("src.d/prog.c", "one\ntwo\nthree\nfour\n");  // 19 bytes
  }
  // A configuration with one step running `body` as a shell script, then the source loaded.
  void configure(const std::string& body, const std::string& extra = "", const char* source = "src.d/prog.c") {
    write_file("step.sh", "#!/bin/sh\n" + body + "\n");
    fs::permissions("step.sh", fs::perms::owner_all);
    // The build's directory goes under the scratch directory, which is removed after the test.
    write_file("TEST.IDE", "TEMP 0 0 " + directory + "\nSTEP Compile|com|" + directory + "/step.sh $I $O\n" + extra);
    ASSERT_EQ(0, load_configuration("TEST", "$r"));
    std::strcpy(file_name, source);
    edit_load(file_name);
    desk.message = nullptr;
  }
  static std::string message() { return desk.message ? desk.message : ""; }
  // The editor's cycle moves the cursor to the pending offset: the line number it lands on.
  static unsigned cursor_line() {
    edit_run(false);
    return count_lf(1, editor.cur_line) + 1;
  }
};

TEST_F(BuildReportTest, SuccessNamesTheProgramAndItsSize) {
  configure("cat \"$1\" > \"$2\"");
  run_build();
  report_build();
  EXPECT_EQ(":Built src.d/prog.com: 19 bytes", message());
}

// A build that stops before its steps keeps its own message: the success of the build before it
// is never reported as this one's.
TEST_F(BuildReportTest, ABuildStoppedEarlyNeverReportsTheLastOnesSuccess) {
  SmallDisk disk(256);
  if (!disk.mounted) GTEST_SKIP() << disk.reason;
  const std::string source = (disk.dir / "prog.c").string();
  write_file(source, "one\n");
  struct Case {
    const char* what;
    const char* extra;             // more configuration
    bool read_only;                // the source's file system is read-only by then
    const char* message_start;     // what the top line says
  } cases[] = {
      {"a command is refused", "SETUP $'abcdefghijklmnopqrstuvwxyz'A\n", false,
       "Step 'SETUP': variable text longer than 25 characters"},
      {"the text cannot be saved", "", true, "Unable to access: '"},  // last: the disk stays read-only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    configure("cat \"$1\" > \"$2\"", c.extra, source.c_str());
    config.setup_expression = nullptr;  // the first build succeeds
    run_build();
    report_build();
    const std::string built = ":Built " + (disk.dir / "prog.com").string() + ": ";
    ASSERT_EQ(built, message().substr(0, built.size()));
    configure("cat \"$1\" > \"$2\"", c.extra, source.c_str());
    if (c.read_only) {
      ASSERT_TRUE(disk.make_read_only());
    }
    edtest::run_keys({char_key_word('x')});
    ASSERT_TRUE(editor.modified || editor.line_state == LINE_CHANGED);
    run_build();
    report_build();
    EXPECT_EQ(c.message_start, message().substr(0, std::strlen(c.message_start)));
    EXPECT_EQ(std::string::npos, message().find("Built"));
  }
}

TEST_F(BuildReportTest, NoStepRunSaysNothing) {
  write_file("TEST.IDE", "REM no steps\n");
  ASSERT_EQ(0, load_configuration("TEST", "$r"));
  run_build();
  report_build();
  EXPECT_EQ("", message());
}

TEST_F(BuildReportTest, AFailureGoesToTheFirstDiagnosticOfTheEditedFile) {
  configure("echo 'other.c(1): elsewhere'\n"
            "echo 'src.d/prog.c(3): first one'\n"
            "echo 'a plain line'\n"
            "echo './src.d/prog.c:2:5: second one'\n"
            "exit 1");
  run_build();
  report_build();
  EXPECT_EQ("first one  Step 'Compile' terminated with exit code 1\a", message());
  EXPECT_EQ(3u, cursor_line());

  // The next ones, then the end of them, then round again from the top.
  const struct {
    bool found;
    const char* message;
    unsigned line;
  } walk[] = {
      {true, "second one", 2},
      {false, "No more diagnostics\a", 2},
      {true, "first one", 3},
  };
  for (const auto& w : walk) {
    EXPECT_EQ(w.found, next_diagnostic()) << w.message;
    EXPECT_EQ(w.message, message());
    EXPECT_EQ(w.line, cursor_line()) << w.message;
  }
}

TEST_F(BuildReportTest, AFailureWithoutADiagnosticKeepsTheStepsMessage) {
  configure("echo 'nothing useful'\nexit 2");
  run_build();
  report_build();
  EXPECT_EQ("Step 'Compile' terminated with exit code 2\a", message());
  EXPECT_EQ(1u, cursor_line());
}

TEST_F(BuildReportTest, TheNextDiagnosticKeyInTheEditor) {
  configure("echo 'src.d/prog.c(4): last line'\necho 'src.d/prog.c(2): second line'\nexit 1");
  run_build();
  report_build();
  edtest::run_keys({headless::alt('N')});
  EXPECT_EQ(2u, count_lf(1, editor.cur_line) + 1);
  EXPECT_EQ("second line", headless::row(0));
}

}  // namespace
