// Saves that cannot lose the original (full disk, links, permission bits), the recovery file
// that never follows a link or replaces a file it did not make, and the refusal of files that
// are not regular files in the editor, `r` and the browser.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "message_check.h"
#include "../small_disk.h"
#include "editor/browser.h"
#include "editor_fixture.h"
#include "editor/buffer.h"
#include "platform/files.h"
#include "windows/desk.h"

namespace fs = std::filesystem;

namespace {

class SafeSave : public edtest::ScratchDirectoryTest {
 protected:
  static void load(const std::string& name) {
    char buffer[65];
    std::snprintf(buffer, sizeof buffer, "%s", name.c_str());
    edit_load(buffer);
  }
  static std::string message() { return desk.message ? desk.message : ""; }
  // The loaded file's text replaced by `text`, with unsaved changes.
  // `bytes` bytes of text in lines of 99 characters and a line end (lines that load whole).
  static std::string lines_of(size_t bytes, char c) {
    std::string text;
    while (text.size() + 100 <= bytes) text += std::string(99, c) + "\n";
    if (text.size() < bytes) text += std::string(bytes - text.size() - 1, c) + "\n";
    return text;
  }
  static void change_to(const std::string& text) {
    edtest::set_text(text);
    editor.modified = true;
  }
  static std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> list;
    for (const auto& entry : fs::directory_iterator(dir)) list.push_back(entry.path().filename().string());
    std::sort(list.begin(), list.end());
    return list;
  }
  static std::string lines(int count, char fill) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(38, fill) + "\n";
    return text;
  }
};

TEST_F(SafeSave, ASaveOnAFullDiskLeavesTheOriginalByteForByte) {
  SmallDisk disk(256);
  if (!disk.mounted) GTEST_SKIP() << disk.reason;
  const std::string name = (disk.dir / "f.c").string();
  const std::string original = lines(1000, 'o');  // 39,000 bytes
  write_file(name, original);
  disk.fill();
  load(name);
  ASSERT_EQ(edtest::text(), original);
  change_to(lines(1500, 'n'));
  run_command("w");
  EXPECT_TRUE(names_file(message(), "Write error, file unchanged: '", name, "'" " (No space left on device)\a"));
  EXPECT_TRUE(editor.modified);
  EXPECT_TRUE(read_file(name) == original) << "the original changed";
  EXPECT_EQ(names(disk.dir), (std::vector<std::string>{"f.c", "filler", "filler2"})) << "a temporary file is left";

  // A new file that cannot be written is not made at all.
  const std::string fresh = (disk.dir / "new.c").string();
  EXPECT_EQ(edit_write(fresh.c_str(), 1, editor.text_end), 1);
  EXPECT_TRUE(names_file(message(), "Write error, nothing written: '", fresh, "'" " (No space left on device)\a"));
  EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(SafeSave, AFileWithOtherHardLinksIsPutBackFromItsBackup) {
  // Room for the backup of the 20,000-byte original but not for the 40,000-byte new text: the
  // in-place write fails half-way and the original comes back from the backup.
  SmallDisk disk(64);
  if (!disk.mounted) GTEST_SKIP() << disk.reason;
  const fs::path file = disk.dir / "f.c", other = disk.dir / "other.c", spare = disk.dir / "spare";
  const std::string original = lines_of(20000, 'o');
  write_file(file.string(), original);
  fs::create_hard_link(file, other);
  write_file(spare.string(), std::string(6 * 4096, 's'));
  disk.fill();
  fs::remove(spare);
  load(file.string());
  change_to(lines_of(40000, 'n'));
  EXPECT_EQ(edit_write(file.c_str(), 1, editor.text_end), 1);
  EXPECT_TRUE(names_file(message(), "Write error, file unchanged: '", file.string(), "'" " (No space left on device)\a"));
  EXPECT_TRUE(read_file(file.string()) == original);
  EXPECT_TRUE(read_file(other.string()) == original);
  EXPECT_EQ(fs::hard_link_count(file), 2u);
  EXPECT_EQ(names(disk.dir), (std::vector<std::string>{"f.c", "filler", "filler2", "other.c"}));
}

TEST_F(SafeSave, ASaveKeepsPermissionBitsLinksAndHardLinks) {
  write_file("real.c", "old\n");
  ASSERT_EQ(chmod("real.c", 0640), 0);
  ASSERT_EQ(symlink("real.c", "link.c"), 0);
  write_file("a.c", "old\n");
  ASSERT_EQ(link("a.c", "b.c"), 0);
  const struct {
    const char* saved;  // the name saved to
    const char* shows;  // a name that must show the new text
  } cases[] = {
      {"real.c", "real.c"},
      {"link.c", "real.c"},
      {"a.c", "b.c"},
  };
  int round = 0;
  for (const auto& c : cases) {
    const std::string text = "new text " + std::to_string(++round) + "\n";
    load(c.saved);
    change_to(text);
    run_command("w");
    EXPECT_FALSE(editor.modified) << c.saved;
    EXPECT_EQ(read_file(c.shows), text) << c.saved;
  }
  struct stat st {};
  ASSERT_EQ(stat("real.c", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the permission bits are kept";
  EXPECT_TRUE(fs::is_symlink("link.c")) << "the link stays a link";
  EXPECT_EQ(fs::hard_link_count("a.c"), 2u) << "the hard links stay one file";
  EXPECT_EQ(names("."), (std::vector<std::string>{"a.c", "b.c", "link.c", "real.c"})) << "nothing left over";
}

TEST_F(SafeSave, TheRecoveryFileNeverFollowsALinkNorReplacesAFileItDidNotMake) {
  write_file("victim", "precious\n");
  write_file("t.c", "text\n");
  load("t.c");
  change_to("unsaved\n");
  // A link planted at the recovery name: the text goes to the next free name.
  ASSERT_EQ(symlink("victim", "t.c.save"), 0);
  EXPECT_EQ(edit_save_on_signal(), 0);
  ASSERT_NE(edit_rescue_name(), nullptr);
  EXPECT_STREQ(edit_rescue_name(), "t.c.save.1");
  EXPECT_EQ(read_file("t.c.save.1"), "unsaved\n");
  EXPECT_EQ(read_file("victim"), "precious\n");
  EXPECT_TRUE(fs::is_symlink("t.c.save"));

  // Its own file of the last time may be replaced; a file someone else made may not.
  change_to("unsaved again\n");
  EXPECT_EQ(edit_save_on_signal(), 0);
  EXPECT_STREQ(edit_rescue_name(), "t.c.save.1");
  EXPECT_EQ(read_file("t.c.save.1"), "unsaved again\n");

  fs::remove("t.c.save.1");
  write_file("t.c.save.1", "someone else's\n");
  ASSERT_EQ(symlink("nowhere", "t.c.save.2"), 0);  // a dangling link is taken as well
  EXPECT_EQ(edit_save_on_signal(), 0);
  EXPECT_STREQ(edit_rescue_name(), "t.c.save.3");
  EXPECT_EQ(read_file("t.c.save.3"), "unsaved again\n");
  EXPECT_EQ(read_file("t.c.save.1"), "someone else's\n");
  EXPECT_FALSE(fs::exists("nowhere")) << "the dangling link's target was made";
}

TEST_F(SafeSave, ARecoveryFileThatCannotBeWrittenWholeIsNotLeftHalfWritten) {
  SmallDisk disk(64);
  if (!disk.mounted) GTEST_SKIP() << disk.reason;
  const std::string name = (disk.dir / "t.c").string();
  write_file(name, "x\n");
  load(name);
  change_to(lines_of(20001, 'u'));
  disk.fill();
  // Nothing half written is left on the full disk: the rescue goes to the current directory.
  EXPECT_EQ(edit_save_on_signal(), 0);
  std::string rescue = name + ".save";
  for (char& c : rescue)
    if (c == '/') c = '%';
  EXPECT_EQ(fs::current_path().string() + "/" + rescue, edit_rescue_name() ? edit_rescue_name() : "");
  EXPECT_EQ(names(disk.dir), (std::vector<std::string>{"filler", "filler2", "t.c"}));
}

TEST_F(SafeSave, FilesThatAreNotRegularAreRefusedWithAMessage) {
  ASSERT_EQ(mkfifo("pipe.c", 0600), 0);
  fs::create_directory("folder.c");
  // A blocking open or an endless read would hang here: the alarm ends the test instead.
  alarm(20);
  const char* const names_[] = {"pipe.c", "folder.c", "/dev/zero"};
  for (const char* name : names_) {
    // A directory is named as one; other files that are not regular as not regular.
    const std::string refusal = std::string(std::strcmp(name, "folder.c") == 0 ? "Directory, not a file: '"
                                                                                : "Not a regular file: '") +
                                name + "'\a";
    write_file("keep.c", "kept\n");
    load("keep.c");
    load(name);
    EXPECT_EQ(message(), refusal) << name;
    EXPECT_STREQ(file_name, "keep.c") << name << ": the loaded file stays";
    EXPECT_EQ(edtest::text(), "kept\n") << name;

    run_command((std::string("r ") + name).c_str());
    EXPECT_EQ(message(), refusal) << name;
    EXPECT_EQ(edtest::text(), "kept\n") << name;

    char browse_name[65];
    std::snprintf(browse_name, sizeof browse_name, "%s", name);
    EXPECT_FALSE(browse_open(browse_name)) << name;
    EXPECT_EQ(message(), refusal) << name;
  }
  alarm(0);
}

TEST_F(SafeSave, IndexingAVeryLargeFileStopsOnEsc) {
  // 256 MB without a byte on disk; ESC (or Ctrl+C) waiting when the indexing looks gives it up.
  { std::ofstream("big.txt") << "first line\n"; }
  fs::resize_file("big.txt", 256u << 20);
  const uint16_t stop_keys[] = {BIOS_ESC, 0x2E03 /* Ctrl+C */};
  for (uint16_t key : stop_keys) {
    headless_push_key(key);
    char name[65] = "big.txt";
    EXPECT_FALSE(browse_open(name)) << key;
    EXPECT_EQ(message(), "Indexing of 'big.txt' stopped\a") << key;
    EXPECT_FALSE(screen_key_waiting()) << "the key that stopped it is taken";
  }
  // Another key waiting is typed ahead for the browser: indexing goes on and leaves it there.
  fs::resize_file("big.txt", 4u << 20);
  headless_push_key(BIOS_DOWN);
  char name[65] = "big.txt";
  EXPECT_TRUE(browse_open(name));
  EXPECT_TRUE(screen_key_waiting());
  browse_reset();
}

}  // namespace
