// Projects: the NAME.PRJ format and its errors; a project's build with step scripts (every step
// but the last once per source that is out of date, into NAME.objects/, the last once with every
// object); and with the product's tools: a program of two sources and a shared header built from
// its project, a diagnostic that opens the file it names, and a debugging session that steps from
// one source into a function of the other.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/documents.h"
#include "editor/editor.h"
#include "editor_fixture.h"
#include "shell/build.h"
#include "shell/config.h"
#include "shell/debug_session.h"
#include "shell/ide_state.h"
#include "shell/log.h"
#include "shell/project.h"
#include "windows/palette.h"

namespace fs = std::filesystem;

namespace {

class ProjectTest : public edtest::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    documents_reset();
    edtest::set_text("");
    log_reset();
    ide.several_files = true;
    std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s", directory.c_str());
  }
  void TearDown() override {
    debug_forget();
    project_close();
    // The windows go before the state that names them (a build leaves the lower one current).
    for (Window** w : {&desk.edit_window, &desk.lower_window, &desk.top_line}) {
      win_close(*w);
      *w = nullptr;
    }
    window_layer.current_window = nullptr;
    documents_reset();
    reset_configuration();
    reset_ide_state();
    ScratchDirectoryTest::TearDown();
  }
  std::string script(const std::string& name, const std::string& body) {
    write_file(name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(name, fs::perms::owner_all);
    return (fs::path(directory) / name).string();
  }
  static std::string message() { return desk.message ? desk.message : ""; }
  // What the steps recorded, with the build's own directory written as "T/"; emptied.
  std::string record() {
    std::string text = read_file("record");
    const std::string& d = last_build.directory;
    for (size_t at; !d.empty() && (at = text.find(d)) != std::string::npos;) text.replace(at, d.size(), "T/");
    fs::remove("record");
    return text;
  }
  static std::string current_line() {
    return std::string(reinterpret_cast<const char*>(edit_buffer + editor.cur_line), line_length_at(editor.cur_line));
  }
};

TEST_F(ProjectTest, TheProjectFileAndItsErrors) {
  fs::create_directories("sub");
  write_file("sub/app.prj", "# the program\n  main.c  \n\nlib/util.c\n/abs/x.c\n");
  Project p;
  ASSERT_TRUE(read_project("sub/app.prj", p)) << message();
  EXPECT_EQ(p.sources, (std::vector<std::string>{"sub/main.c", "sub/lib/util.c", "/abs/x.c"}));
  EXPECT_EQ(project_objects_directory(p), "sub/app.objects/");
  EXPECT_EQ(project_program_stem(p), "sub/app");

  struct Case {
    const char* text;  // null: no file
    const char* message;
  } cases[] = {
      {nullptr, "Unable to read the project 'bad.prj' (No such file or directory)\a"},
      {"# nothing\n\n", "Project 'bad.prj' names no source\a"},
      {"a.c\nb.c\n./a.c\n", "Project 'bad.prj' line 3: ./a.c is named twice\a"},
      {"a.c\nb.c\na.c\n", "Project 'bad.prj' line 3: a.c is named twice\a"},
      {"a.c\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.c\n",
       "Project 'bad.prj' line 2: a name longer than 64 characters\a"},
  };
  write_file("a.c", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove("bad.prj");
    if (c.text) write_file("bad.prj", c.text);
    desk.message = nullptr;
    EXPECT_FALSE(read_project("bad.prj", p));
    EXPECT_EQ(message(), c.message);
  }
  // Opening one that does not read changes nothing.
  edtest::set_text("kept\n");
  EXPECT_FALSE(project_open("bad.prj"));
  EXPECT_EQ(current_project(), nullptr);
  EXPECT_EQ(edtest::text(), "kept\n");
}

TEST_F(ProjectTest, OpeningAProjectAsksAboutChangesAndOpensItsSources) {
  edtest::open_windows();
  documents_reset();
  write_file("one.c", "one\n");
  write_file("two.c", "two\n");
  write_file("p.prj", "one.c\ntwo.c\nnew.c\n");
  write_file("old.c", "old\n");
  char name[FILE_NAME_SIZE] = "old.c";
  ASSERT_TRUE(document_open(name));
  edtest::run_keys({char_key_word('x')});
  // ESC at the question: nothing changes.
  headless::keys({BIOS_ESC});
  EXPECT_FALSE(project_open("p.prj"));
  EXPECT_STREQ(file_name, "old.c");
  EXPECT_EQ(current_project(), nullptr);
  // N: the project's sources take the place of what was open, the first current.
  headless::keys({char_key_word('n')});
  ASSERT_TRUE(project_open("p.prj"));
  EXPECT_EQ(headless::keys_left(), 0);
  ASSERT_EQ(document_count(), 3);
  EXPECT_STREQ(document_name(0), "one.c");
  EXPECT_STREQ(document_name(1), "two.c");
  EXPECT_STREQ(document_name(2), "new.c");
  EXPECT_STREQ(file_name, "one.c");
  EXPECT_EQ(edtest::text(), "one\n");
  EXPECT_EQ(message(), ":Project 'p.prj': 3 sources");
  EXPECT_EQ(read_file("old.c"), "old\n");
}

TEST_F(ProjectTest, EveryStepButTheLastOncePerSourceThatIsOutOfDate) {
  const std::string step = script("step.sh", "echo \"$1 $2 $3\" >> record\ncat \"$2\" > \"$3\"\n");
  const std::string link = script("link.sh", "out=$1; shift\necho \"Link $out $*\" >> record\ncat \"$@\" > \"$out\"\n");
  write_file("T.IDE", "STEP Compile|asm|" + step + " Compile $I $O\nSTEP Assemble|obj|" + step +
                          " Assemble $I $O\nSTEP Link|com|" + link + " $O $I\n");
  ASSERT_EQ(load_configuration("T", "$r"), 0);
  fs::create_directories("src");
  write_file("src/main.c", "#include \"util.h\"\nmain\n");
  write_file("src/util.c", "util\n");
  write_file("src/util.h", "header\n");
  write_file("src/other.c", "# include \"util.h\"\nother\n");
  write_file("src/app.prj", "main.c\nutil.c\nother.c\n");
  ASSERT_TRUE(project_open("src/app.prj"));
  desk.message = nullptr;

  run_build();
  EXPECT_EQ(message(), "");
  EXPECT_EQ(record(),
            "Compile src/main.c T/1-1.asm\nAssemble T/1-1.asm src/app.objects/main.obj\n"
            "Compile src/util.c T/2-1.asm\nAssemble T/2-1.asm src/app.objects/util.obj\n"
            "Compile src/other.c T/3-1.asm\nAssemble T/3-1.asm src/app.objects/other.obj\n"
            "Link src/app.com src/app.objects/main.obj src/app.objects/util.obj src/app.objects/other.obj\n");
  EXPECT_EQ(read_file("src/app.com"), "#include \"util.h\"\nmain\nutil\n# include \"util.h\"\nother\n");
  EXPECT_STREQ(ide.program_name, "src/app.com");
  EXPECT_EQ(last_build.compiled, 3u);
  EXPECT_FALSE(fs::exists(last_build.directory)) << "the build's own directory goes";

  // Nothing changed: only the last step runs.
  run_build();
  EXPECT_EQ(record(), "Link src/app.com src/app.objects/main.obj src/app.objects/util.obj src/app.objects/other.obj\n");
  EXPECT_EQ(last_build.up_to_date, 3u);

  // The shared header changed: the two sources that include it are compiled again.
  fs::last_write_time("src/util.h", fs::file_time_type::clock::now() + std::chrono::seconds(5));
  run_build();
  EXPECT_EQ(record(),
            "Compile src/main.c T/1-1.asm\nAssemble T/1-1.asm src/app.objects/main.obj\n"
            "Compile src/other.c T/3-1.asm\nAssemble T/3-1.asm src/app.objects/other.obj\n"
            "Link src/app.com src/app.objects/main.obj src/app.objects/util.obj src/app.objects/other.obj\n");

  // A source changed in the editor is saved first and compiled again.
  fs::last_write_time("src/util.h", fs::file_time_type::clock::now() - std::chrono::seconds(5));
  document_switch(1);
  edtest::run_keys({char_key_word('X')});
  ASSERT_TRUE(editor.modified);
  run_build();
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(read_file("src/util.c"), "Xutil\n");
  EXPECT_EQ(record(),
            "Compile src/util.c T/2-1.asm\nAssemble T/2-1.asm src/app.objects/util.obj\n"
            "Link src/app.com src/app.objects/main.obj src/app.objects/util.obj src/app.objects/other.obj\n");

  // A step that fails stops the build, and its object does not pass for up to date next time.
  const std::string failing = script("fail.sh", "echo \"$1 $2 $3\" >> record\necho broken > \"$3\"\nexit 3\n");
  write_file("T.IDE", "STEP Compile|asm|" + step + " Compile $I $O\nSTEP Assemble|obj|" + failing +
                          " Assemble $I $O\nSTEP Link|com|" + link + " $O $I\n");
  ASSERT_EQ(load_configuration("T", "$r"), 0);
  fs::last_write_time("src/main.c", fs::file_time_type::clock::now() + std::chrono::seconds(5));
  desk.message = nullptr;
  run_build();
  EXPECT_EQ(message(), "Step 'Assemble' terminated with exit code 3\a");
  EXPECT_FALSE(fs::exists("src/app.objects/main.obj"));
  EXPECT_TRUE(last_build.failed);
  EXPECT_EQ(record(), "Compile src/main.c T/1-1.asm\nAssemble T/1-1.asm src/app.objects/main.obj\n");
}

TEST_F(ProjectTest, CompileFromTempBuildsTheChangedSourcesFromCopies) {
  const std::string step = script("step.sh", "echo \"$1 $2 $3\" >> record\ncat \"$2\" > \"$3\"\n");
  const std::string link = script("link.sh", "out=$1; shift\necho \"Link $out $*\" >> record\ncat \"$@\" > \"$out\"\n");
  write_file("T.IDE", "TEMP 1 0\nSTEP Compile|obj|" + step + " Compile $I $O\nSTEP Link|com|" + link + " $O $I\n");
  ASSERT_EQ(load_configuration("T", "$r"), 0);
  write_file("a.c", "a\n");
  write_file("b c.c", "b\n");
  write_file("p.prj", "a.c\nb c.c\n");
  ASSERT_TRUE(project_open("p.prj"));
  run_build();
  ASSERT_EQ(message(), ":Project 'p.prj': 2 sources");
  record();
  // b c.c changed in the editor: built from a copy of the text, the file left as it is, and a
  // name with a blank stays one argument.
  document_switch(1);
  edtest::run_keys({char_key_word('B')});
  fs::last_write_time("p.objects/a.obj", fs::file_time_type::clock::now() + std::chrono::seconds(5));
  run_build();
  EXPECT_EQ(record(), "Compile T/2-0.TMP p.objects/b c.obj\nLink p.com p.objects/a.obj p.objects/b c.obj\n");
  EXPECT_TRUE(editor.modified);
  EXPECT_EQ(read_file("b c.c"), "b\n");
  EXPECT_EQ(read_file("p.com"), "a\nBb\n");
  // The copy stands for its source for the diagnostics and the debugger.
  ASSERT_EQ(program_inputs.size(), 2u);
  EXPECT_EQ(program_inputs[1].source, "b c.c");
  EXPECT_EQ(program_inputs[1].input, last_build.directory + "2-0.TMP");
}

// The product's tools on a program of two sources that share a header.
class ProjectTools : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    const fs::path tree = TAMRIX_TREE;
    for (const char* tool : {"bin/veltacc", "bin/veltaas", "bin/veltald", "lib/clib.lib", "DOS.IDE"})
      if (!fs::exists(tree / tool)) GTEST_SKIP() << "no " << tool << " in the product tree";
    std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s", tree.c_str());
    edtest::open_windows();
    ide.several_files = true;
    std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s", tree.c_str());
    ASSERT_EQ(load_configuration("DOS", "$r"), 0) << message();
    documents_reset();
    write_file("count.h", "int add(int a, int b);\nint twice(int x);\n");
    write_file("main.c",
               "#include \"count.h\"\n"
               "\n"
               "int main()\n"
               "{\n"
               "    int k;\n"
               "    k = add(2, 3);\n"
               "    k = twice(k);\n"
               "    return k;\n"
               "}\n");
    write_file("count.c",
               "#include \"count.h\"\n"
               "\n"
               "int add(int a, int b)\n"
               "{\n"
               "    int sum;\n"
               "    sum = a + b;\n"
               "    return sum;\n"
               "}\n"
               "\n"
               "int twice(int x)\n"
               "{\n"
               "    return x + x;\n"
               "}\n");
    write_file("prog.prj", "main.c\ncount.c\n");
    ASSERT_TRUE(project_open("prog.prj"));
    desk.message = nullptr;
  }
  // Rows of the edit window drawn as the debugger's marked line.
  static std::vector<std::string> marked_rows() {
    const uint8_t marked = static_cast<uint8_t>((palette.colors[COLOR_TOP] & 0x0F) << 4 | 0x0F);
    std::vector<std::string> rows;
    for (int r = 1; r < 1 + desk.edit_window->height; ++r)
      if (headless::attr(r, 0) == marked) rows.push_back(headless::row(r));
    return rows;
  }
};

TEST_F(ProjectTools, TwoSourcesAndASharedHeaderBuildAndRun) {
  run_build();
  report_build();
  EXPECT_EQ(message().substr(0, 15), ":Built prog.com") << message();
  ASSERT_TRUE(fs::exists("prog.com"));
  EXPECT_TRUE(fs::exists("prog.objects/main.obj"));
  EXPECT_TRUE(fs::exists("prog.objects/count.obj"));
  const std::string run = std::string(TAMRIX_TREE) + "/bin/veltarun --max-instructions 1000000 prog.com";
  const int status = std::system(run.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 10);
}

TEST_F(ProjectTools, ADiagnosticOpensTheFileItNames) {
  // main.c is current; the error is in count.c, which is closed first: the build opens it.
  document_close(1);
  ASSERT_EQ(document_count(), 1);
  write_file("count.c", "#include \"count.h\"\n\nint add(int a, int b)\n{\n    return a + nothere;\n}\n");
  run_build();
  report_build();
  EXPECT_STREQ(file_name, "count.c");
  EXPECT_EQ(document_count(), 2);
  edit_run(false);
  EXPECT_EQ(current_line(), "    return a + nothere;");
  EXPECT_EQ(message().substr(0, 16), "Undefined: nothe") << message();
  EXPECT_NE(message().find("Step 'Compile' terminated with exit code 254"), std::string::npos) << message();
}

TEST_F(ProjectTools, TheDebuggerStepsFromOneSourceIntoTheOther) {
  run_build();
  ASSERT_STREQ(ide.program_name, "prog.com") << message();
  struct Step {
    const char* what;
    std::vector<uint16_t> keys;
    const char* file;    // the file in the edit window
    const char* top;     // the top line's start
    const char* marked;  // the marked line
  } steps[] = {
      {"start", {headless::alt('i')}, "main.c", "DEBUG: main, line 6", "    k = add(2, 3);"},
      {"into add, in count.c", {headless::alt('i')}, "count.c", "DEBUG: add, count.c line 6", "    sum = a + b;"},
      {"over", {headless::alt('o')}, "count.c", "DEBUG: add, count.c line 7", "    return sum;"},
      {"out, back in main.c", {headless::alt('f')}, "main.c", "DEBUG: main, line 6", "    k = add(2, 3);"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    for (uint16_t k : s.keys) headless::keys({k});
    headless::keys({headless::fkey(8)});
    edit_run(true);
    EXPECT_STREQ(file_name, s.file);
    EXPECT_EQ(headless::row(0).substr(0, std::string(s.top).size()), s.top) << headless::row(0);
    EXPECT_EQ(marked_rows(), std::vector<std::string>{s.marked});
  }
  // A breakpoint in count.c, set while main.c is shown, stops the program there.
  headless::keys({headless::alt('x')});  // count.c
  for (int i = 0; i < 11; ++i) headless::keys({BIOS_DOWN});
  headless::keys({BIOS_CTRL_PGUP});
  for (int i = 1; i < 12; ++i) headless::keys({BIOS_DOWN});
  headless::keys({headless::alt('b'), headless::alt('x'), headless::alt('g'), headless::fkey(8)});
  edit_run(true);
  EXPECT_STREQ(file_name, "count.c");
  EXPECT_EQ(headless::row(0).substr(0, 34), "Breakpoint: twice, count.c line 12") << headless::row(0);
  EXPECT_EQ(marked_rows(), std::vector<std::string>{"    return x + x;"});
  headless::keys({headless::alt('g'), headless::fkey(8)});
  edit_run(true);
  EXPECT_EQ(headless::row(0).substr(0, 31), "Program ended with exit code 10") << headless::row(0);
  EXPECT_FALSE(debug_active());
}

}  // namespace
