// Loading, inserting and writing files, and the cases where text could be lost: a file larger
// than the buffer, write errors, a hang-up or termination with unsaved changes, long lines.
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "message_check.h"
#include "../small_disk.h"
#include "editor/buffer.h"
#include "windows/desk.h"
#include "editor_fixture.h"

namespace fs = std::filesystem;

namespace {

using edtest::shown;

class EditorFiles : public edtest::ScratchDirectoryTest {
 protected:
  static void load(const char* name) {
    char buffer[65];
    std::strcpy(buffer, name);
    edit_load(buffer);
  }
  static std::string message() { return desk.message ? desk.message : ""; }
};

TEST_F(EditorFiles, LoadDropsCrEndsAtCtrlZAndKeepsTheLineEnds) {
  write_file("dos.c", "one\r\ntwo\r\n\x1athree\r\n");
  load("dos.c");
  EXPECT_EQ(shown(edtest::text()), shown("one\ntwo\n"));
  EXPECT_STREQ(file_name, "dos.c");
  EXPECT_EQ(message(), "Ctrl+Z in line 3 ends the text; %s not loaded whole\a") << "what follows is named";
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(edit_write("copy.c", 1, editor.text_end), 0);
  EXPECT_EQ(read_file("copy.c"), "one\r\ntwo\r\n") << "CR LF kept";

  write_file("unix.c", "a\nb");
  load("unix.c");
  EXPECT_EQ(shown(edtest::text()), shown("a\nb")) << "no LF added at load";
  EXPECT_EQ(edit_write("copy.c", 1, editor.text_end), 0);
  EXPECT_EQ(read_file("copy.c"), "a\nb") << "LF kept";
}

// A CR that no LF follows is data the text cannot hold: the file loads without it, says so, and
// is never written back over itself (another name may be written). CR LF pairs are line ends.
TEST_F(EditorFiles, ALoneCrIsAPartialLoadThatIsNeverWrittenBack) {
  const struct {
    const char* file;
    const char* text;     // as loaded
    unsigned line;        // of the first lone CR; 0: none
  } cases[] = {
      {"int a;\rint b;\n", "int a;int b;\n", 1},
      {"x\r\nchar *s = \"a\rb\";\r\n", "x\nchar *s = \"ab\";\n", 2},
      {"a\r\r\nb\n", "a\nb\n", 1},
      {"a\nb\r", "a\nb", 2},
      {"a\nb\r\x1a", "a\nb", 2},
      {"a\r\nb\r\n", "a\nb\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.file));
    write_file("cr.c", c.file);
    load("cr.c");
    EXPECT_EQ(shown(c.text), shown(edtest::text()));
    EXPECT_FALSE(editor.modified);
    const std::string reason = "CR without LF dropped in line " + std::to_string(c.line);
    if (c.line == 0) {
      EXPECT_EQ("", message());
      EXPECT_EQ(0, edit_write("cr.c", 1, editor.text_end));
      EXPECT_EQ(c.file, read_file("cr.c"));
      continue;
    }
    EXPECT_EQ(reason + "; %s not loaded whole\a", message());
    EXPECT_NE(0, edit_write("cr.c", 1, editor.text_end));
    EXPECT_EQ(reason + ": not written over 'cr.c'\a", message());
    EXPECT_EQ(c.file, read_file("cr.c")) << "the file is as it was";
    EXPECT_EQ(0, edit_write("other.c", 1, editor.text_end)) << "another name may be written";
  }
  // Read into the text, the same is said.
  write_file("part.c", "p\rq\n");
  edtest::set_text("|\n");
  EXPECT_EQ(0, edit_read_into("part.c", 1));
  EXPECT_EQ("CR without LF dropped in line 1: 'part.c' not read whole\a", message());
}

TEST_F(EditorFiles, MissingFileIsANewEmptyTextAndNoMatchChangesNothing) {
  edtest::set_text("keep|\n");
  load("*.nothing");
  EXPECT_EQ(message(), "No files matching: '*.nothing'\a");
  EXPECT_EQ(edtest::text(), "keep\n");
  load("new.c");
  EXPECT_EQ(message(), ":New file: %s");
  EXPECT_EQ(editor.text_end, 1);
  EXPECT_STREQ(file_name, "new.c");
  EXPECT_FALSE(editor.modified);
}

TEST_F(EditorFiles, LoadResetsPositionsAndTagsButKeepsTheKillBuffer) {
  write_file("a.c", "x\ny\n");
  edtest::set_text("1\n2\n|3\n");
  editor.tag_start = editor.tag_end = 3;
  std::memcpy(editor.kill_buffer, "k\n", 2);
  editor.kill_length = 2;
  load("a.c");
  EXPECT_EQ(editor.tag_start, 0);
  EXPECT_EQ(editor.cur_line, 1);
  EXPECT_EQ(editor.screen_top, 1);
  EXPECT_EQ(editor.kill_length, 2);
}

TEST_F(EditorFiles, FileLargerThanTheBufferKeepsWhatFitAndIsNeverWrittenBackCut) {
  std::string big;
  for (int i = 0; i < 7000; ++i) big += "0123456789\n";  // 77,000 bytes
  write_file("big.c", big);
  load("big.c");
  ASSERT_EQ(editor.text_end, TEXT_LIMIT);
  EXPECT_EQ(edtest::text(), big.substr(0, TEXT_LIMIT - 1)) << "what fit is kept";
  // 65,533 bytes: 5,957 whole lines and 6 characters of line 5,958.
  EXPECT_EQ(edit_cut_line(), 5958u);
  EXPECT_EQ(message(), "File too large: text cut at line 5958; %s not loaded whole\a");
  EXPECT_FALSE(editor.modified);

  editor.modified = true;
  EXPECT_EQ(edit_write(file_name, 1, editor.text_end), 1) << "the save question's write";
  EXPECT_EQ(message(), "Text cut at line 5958 on loading: not written over 'big.c'\a");
  run_command("w");
  EXPECT_TRUE(editor.modified);
  EXPECT_EQ(edit_write("./big.c", 1, 5), 1) << "another spelling of the same file";
  symlink("big.c", "link.c");
  EXPECT_EQ(edit_write("link.c", 1, 5), 1) << "a link to it";
  EXPECT_EQ(edit_write("b*.c", 1, 5), 1) << "a wildcard that picks it";
  EXPECT_EQ(read_file("big.c"), big) << "the file is untouched";

  run_command("w other.c");
  EXPECT_EQ(message(), "") << "another name works";
  EXPECT_TRUE(editor.modified) << "big.c itself still differs from the text";
  EXPECT_EQ(read_file("other.c"), big.substr(0, TEXT_LIMIT - 1));
}

TEST_F(EditorFiles, FileThatExactlyFitsIsNotCut) {
  const std::string text = std::string(400, 'a') + "\n";
  std::string exact;
  while (exact.size() + text.size() <= TEXT_LIMIT - 1u) exact += text;
  exact += std::string(TEXT_LIMIT - 1 - exact.size() - 1, 'b') + "\n";
  ASSERT_EQ(exact.size(), TEXT_LIMIT - 1u);
  write_file("exact.c", exact);
  load("exact.c");
  EXPECT_EQ(editor.text_end, TEXT_LIMIT);
  EXPECT_EQ(edit_cut_line(), 0u);
  EXPECT_EQ(message(), "");
  EXPECT_EQ(edit_write("exact.c", 1, editor.text_end), 0);
  EXPECT_EQ(read_file("exact.c"), exact);
}

TEST_F(EditorFiles, WriteErrorsAreReportedAndKeepModified) {
  edtest::set_text("|text\n");
  editor.modified = true;
  EXPECT_EQ(edit_write("/dev/full", 1, editor.text_end), 1);
  EXPECT_EQ(message(), "Write error: '/dev/full' not written whole (No space left on device)\a");
  run_command("w /dev/full");
  EXPECT_TRUE(editor.modified);
  EXPECT_EQ(message(), "Write error: '/dev/full' not written whole (No space left on device)\a");
}

TEST_F(EditorFiles, LinesLongerThan512AreSplitAtLoadWithAMessage) {
  const std::string a(1200, 'a');
  write_file("long.c", a + "\nshort\n" + std::string(512, 'b') + "\n");
  load("long.c");
  EXPECT_EQ(edtest::text(), a.substr(0, 512) + "\n" + a.substr(0, 512) + "\n" + a.substr(0, 176) +
                                "\nshort\n" + std::string(512, 'b') + "\n");
  EXPECT_EQ(message(), ":Lines longer than 512 characters were split: %s");
  EXPECT_TRUE(editor.modified) << "the text differs from the file";
  EXPECT_STREQ(edit_check_invariants(), "");
}

TEST_F(EditorFiles, ReadIntoSplitsLongLinesAndKeepsJoinsShort) {
  write_file("long.c", std::string(600, 'x') + "\n");
  edtest::set_text("a\n|b\n");
  run_command("r long.c");
  EXPECT_EQ(edtest::text(), "a\n" + std::string(512, 'x') + "\n" + std::string(88, 'x') + "\nb\n");
  EXPECT_TRUE(editor.modified);

  write_file("tail.c", "t");  // no LF: joins the line it is read in front of
  edtest::set_text("a\n|b\n");
  run_command("r tail.c");
  EXPECT_EQ(edtest::text(), "a\ntb\n");

  write_file("tail.c", std::string(500, 't'));
  edtest::set_text("a\n|" + std::string(20, 'b') + "\n");
  run_command("r tail.c");
  EXPECT_EQ(edtest::text(), "a\n" + std::string(500, 't') + "\n" + std::string(20, 'b') + "\n")
      << "a join past 512 gets a line end";

  write_file("tail.c", "t\n");
  edtest::set_text("a\nb|");
  run_command("0r tail.c");
  EXPECT_EQ(edtest::text(), "a\nb\nt\n") << "read onto the end row of a text without a final LF";
  EXPECT_STREQ(edit_check_invariants(), "");
}

TEST_F(EditorFiles, ReadIntoAFullTextKeepsWholeLines) {
  std::string text;
  while (text.size() + 11 < TEXT_LIMIT - 1u - 15) text += "0123456789\n";
  edtest::set_text("|" + text);
  const uint16_t room = static_cast<uint16_t>(TEXT_LIMIT - editor.text_end);
  std::string file;
  for (int i = 0; i < 10; ++i) file += "abcdefg\n";  // 8 bytes a line
  write_file("in.c", file);
  run_command("r in.c");
  EXPECT_EQ(message(), "Out of memory!\a");
  const size_t lines = room / 8;
  EXPECT_EQ(edtest::text(), file.substr(0, lines * 8) + text);
  EXPECT_STREQ(edit_check_invariants(), "");
}

TEST_F(EditorFiles, SaveOnSignalWritesTheTextWithTheChangedLine) {
  write_file("prog.c", "one\ntwo\nthree\n");
  load("prog.c");
  EXPECT_EQ(edit_save_on_signal(), 0);
  EXPECT_EQ(access("prog.c.save", F_OK), -1) << "nothing to save";
  // As if the signal came while the line copy held a change: type into it without flushing.
  edtest::set_text("one\ntwo\n|three\n");
  load_line();
  std::strcpy(editor.line_buffer, "THREE!");
  editor.line_length = 6;
  editor.line_state = LINE_CHANGED;
  EXPECT_EQ(edit_save_on_signal(), 0);
  EXPECT_EQ(read_file("prog.c.save"), "one\ntwo\nTHREE!\n");
  EXPECT_EQ(read_file("prog.c"), "one\ntwo\nthree\n");
  EXPECT_EQ(editor.line_state, LINE_CHANGED) << "the editor state is left alone";

  file_name[0] = '\0';
  EXPECT_EQ(edit_save_on_signal(), 0);
  EXPECT_EQ(read_file("NONAME.save"), "one\ntwo\nTHREE!\n");

  // Typed on the end row of a text whose last line has no LF: a line of its own.
  edtest::set_text("one\ntwo|");
  load_line();
  std::strcpy(editor.line_buffer, "new");
  editor.line_length = 3;
  editor.line_state = LINE_CHANGED;
  EXPECT_EQ(edit_save_on_signal(), 0);
  EXPECT_EQ(read_file("NONAME.save"), "one\ntwo\nnew\n");
}

// The rescue of a file whose directory cannot take it goes to the current directory, then $HOME,
// then the temporary directory (private there), named by the file's full path with "/" as "%";
// the next load of the file names it.
TEST_F(EditorFiles, SaveOnSignalFallsBackWhereTheFilesDirectoryCannotTakeIt) {
  SmallDisk disk(256);
  if (!disk.mounted) GTEST_SKIP() << disk.reason;
  const std::string ro = disk.dir.string(), rw = directory;
  for (const char* sub : {"/src", "/cwd", "/home"}) {
    fs::create_directories(ro + sub);
    fs::create_directories(rw + sub);
  }
  write_file(ro + "/src/x.c", "old\n");
  write_file(rw + "/src/x.c", "old\n");
  fs::create_directories(rw + "/tmp");
  ASSERT_TRUE(disk.make_read_only());
  const char* saved_home = std::getenv("HOME");
  const char* saved_tmpdir = std::getenv("TMPDIR");
  const std::string home_before = saved_home ? saved_home : "", tmpdir_before = saved_tmpdir ? saved_tmpdir : "";
  const auto mangled = [](std::string path) {
    for (char& c : path)
      if (c == '/') c = '%';
    return path + ".save";
  };
  const struct {
    const char* what;
    std::string file, cwd, home;
    std::string rescue;   // where it lands
    unsigned mode;
  } cases[] = {
      {"a read-only directory", ro + "/src/x.c", rw + "/cwd", rw + "/home", rw + "/cwd/" + mangled(ro + "/src/x.c"), 0644},
      {"and a read-only current directory", ro + "/src/x.c", ro + "/cwd", rw + "/home",
       rw + "/home/" + mangled(ro + "/src/x.c"), 0644},
      {"and a read-only home", ro + "/src/x.c", ro + "/cwd", ro + "/home", rw + "/tmp/" + mangled(ro + "/src/x.c"), 0600},
      {"a directory removed meanwhile", "gone/x.c", rw + "/cwd", rw + "/home", rw + "/cwd/" + mangled(rw + "/cwd/gone/x.c"),
       0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, chdir(c.cwd.c_str()));
    setenv("HOME", c.home.c_str(), 1);
    setenv("TMPDIR", (rw + "/tmp").c_str(), 1);
    if (c.file[0] != '/') {
      fs::create_directories("/" + rw + "/cwd/gone");
      write_file(rw + "/cwd/" + c.file, "old\n");
    }
    load(c.file.c_str());
    EXPECT_EQ("", message()) << "no rescue yet";
    if (c.file[0] != '/') fs::remove_all(rw + "/cwd/gone");
    edtest::run_keys({char_key_word('N')});
    ASSERT_EQ(0, edit_save_on_signal());
    EXPECT_STREQ(c.rescue.c_str(), edit_rescue_name());
    EXPECT_EQ("Nold\n", read_file(c.rescue));
    struct stat st {};
    ASSERT_EQ(0, stat(c.rescue.c_str(), &st));
    EXPECT_EQ(c.mode, st.st_mode & 0777u);
    if (c.file[0] != '/') write_file(rw + "/cwd/" + c.file, "old\n");
    load(c.file.c_str());
    EXPECT_TRUE(names_file(message(), "Rescue file for " + c.file + ": ", c.rescue, ""));
    fs::remove(c.rescue);
  }
  ASSERT_EQ(0, chdir(rw.c_str()));
  if (saved_home) setenv("HOME", home_before.c_str(), 1); else unsetenv("HOME");
  if (saved_tmpdir) setenv("TMPDIR", tmpdir_before.c_str(), 1); else unsetenv("TMPDIR");
}

TEST_F(EditorFiles, SaveOnSignalFromARealSignalHandler) {
  write_file("sig.c", "abc\r\n");
  load("sig.c");
  edtest::run_keys({BIOS_END, char_key_word('d')});
  ASSERT_TRUE(editor.modified);
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGHUP, [](int) {
      edit_save_on_signal();
      _exit(3);
    });
    raise(SIGHUP);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  EXPECT_EQ(read_file("sig.c.save"), "abcd\r\n") << "the line ends of the file";
}

// The real program on a pseudo-terminal: typed text that was never saved survives a hang-up or a
// termination in "<name>.save".
std::string run_tamride_until(int sig, const char* file, const std::string& typed,
                              const std::string& echo, const std::string& directory,
                              std::string* after = nullptr) {
  const std::string program = std::string(TAMRIX_TREE) + "/bin/tamride";
  if (access(program.c_str(), X_OK) != 0) return "no tamride at " + program;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("VTDIR", TAMRIX_TREE, 1);
    setenv("TERM", "xterm", 1);
    execl(program.c_str(), "tamride", "C=DOS", file, static_cast<char*>(nullptr));
    _exit(127);
  }
  // Reads the screen output until it has shown `text` (at most 10 seconds).
  std::string shown;
  auto wait_for = [&](const std::string& text) {
    char buffer[4096];
    struct pollfd fd {master, POLLIN, 0};
    for (int waited = 0; shown.find(text) == std::string::npos && waited < 10000; waited += 50) {
      if (poll(&fd, 1, 50) > 0) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, static_cast<size_t>(n));
      }
    }
  };
  wait_for(file);
  [[maybe_unused]] ssize_t written = write(master, typed.data(), typed.size());
  wait_for(echo);
  if (shown.find(echo) == std::string::npos) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(master);
    return "never shown: " + echo;
  }
  kill(child, sig);
  // What it writes on the way out (standard error is the terminal too).
  const size_t before = shown.size();
  wait_for("\x01never shown");
  if (after) *after = shown.substr(before);
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  return "";
}

TEST_F(EditorFiles, HangUpOfTheRealProgramSavesTypedText) {
  ASSERT_EQ(run_tamride_until(SIGHUP, "new.c", "int xyz", "z", directory), "");
  EXPECT_EQ(read_file("new.c.save"), "int xyz\r\n") << "a new file gets CR LF";
  EXPECT_EQ(access("new.c", F_OK), -1) << "the file itself is not written";
}

// The file's directory is read-only: the real program's rescue goes to the current directory and
// standard error names it; the next start on the file says where it is.
TEST_F(EditorFiles, TheRealProgramNamesWhereTheRescueWent) {
  SmallDisk disk(64);
  if (!disk.mounted) GTEST_SKIP() << disk.reason;
  const std::string file = (disk.dir / "ro.c").string();
  write_file(file, "one\n");
  ASSERT_TRUE(disk.make_read_only());
  std::string said;
  ASSERT_EQ(run_tamride_until(SIGTERM, file.c_str(), "X", "Xone", directory, &said), "");
  std::string rescue = file + ".save";
  for (char& c : rescue)
    if (c == '/') c = '%';
  rescue = directory + "/" + rescue;
  EXPECT_EQ("Xone\n", read_file(rescue));
  EXPECT_NE(std::string::npos, said.find("TAMRIDE: unsaved text written to " + rescue)) << said;
  std::string next;
  ASSERT_EQ(run_tamride_until(SIGTERM, file.c_str(), "", "Rescue file for", directory, &next), "");
}

TEST_F(EditorFiles, TerminationOfTheRealProgramSavesChangesToALoadedFile) {
  write_file("old.c", "one\ntwo\n");
  ASSERT_EQ(run_tamride_until(SIGTERM, "old.c", "\x1b[BX", "Xtwo", directory), "");  // Down, X
  EXPECT_EQ(read_file("old.c.save"), "one\nXtwo\n");
  EXPECT_EQ(read_file("old.c"), "one\ntwo\n");
}

}  // namespace
