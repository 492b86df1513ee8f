// Typed characters are text: a letter of the upper half of the code page, as a UTF-8 terminal
// sends it, goes into the text as its code-page byte and never runs an edit function; one the
// code page lacks is refused with a message.
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "editor/edit_functions.h"
#include "editor_fixture.h"
#include "windows/key_map.h"

namespace {

using edtest::shown;

// The BIOS words a terminal's bytes decode to, as the terminal back-end would queue them.
std::vector<uint16_t> words_of(const std::string& bytes) {
  std::vector<uint16_t> out;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t at = 0; at < bytes.size();) {
    const KeyDecode d = decode_key(b + at, bytes.size() - at, true);
    if (d.length <= 0) break;
    if (d.result == KeyParse::key) out.push_back(d.word);
    at += static_cast<size_t>(d.length);
  }
  return out;
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class EditorTyping : public edtest::ScratchDirectoryTest {};

TEST_F(EditorTyping, LettersOfTheCodePageAreInsertedAsTheirBytes) {
  // Letters whose code-page bytes are also special key codes: DLI, DEL, FUN, REP and REP.
  struct Letter {
    const char* utf8;
    unsigned char byte;
  } letters[] = {
      {"\xC3\xA6", 0x91},  // ae
      {"\xC3\xAF", 0x8B},  // i diaeresis
      {"\xC3\xB6", 0x94},  // o diaeresis
      {"\xC3\xAB", 0x89},  // e diaeresis
      {"\xC3\xB2", 0x95},  // o grave
      {"\xC3\xA9", 0x82},  // e acute
      {"\xC3\x87", 0x80},  // C cedilla, the byte of Up
      {"\xCE\xB1", 0xE0},  // alpha
      {"\xE2\x88\x9A", 0xFB},  // square root
  };
  for (const Letter& l : letters) {
    edtest::set_text("on|e\ntwo\n");
    edtest::run_keys(words_of(l.utf8));
    const std::string expected = std::string("on") + static_cast<char>(l.byte) + "|e\ntwo\n";
    EXPECT_EQ(shown(edtest::state()), shown(expected)) << shown(l.utf8);
    EXPECT_EQ(headless::keys_left(), 0) << shown(l.utf8);
    EXPECT_STREQ(edit_check_invariants(), "") << shown(l.utf8);
  }
}

TEST_F(EditorTyping, ACharacterTheCodePageLacksIsRefusedWithAMessage) {
  for (const char* utf8 : {"\xE2\x82\xAC" /* euro */, "\xE2\x80\x98" /* left quote */, "\xF0\x9F\x98\x80"}) {
    edtest::set_text("on|e\n");
    edtest::run_keys(words_of(utf8));
    EXPECT_EQ(shown(edtest::state()), shown("on|e\n")) << shown(utf8);
    EXPECT_EQ(headless::row(0), "Character not in the code page") << shown(utf8);
    EXPECT_FALSE(editor.modified) << shown(utf8);
  }
}

TEST_F(EditorTyping, FunctionKeysCommandLinesAndMacrosKeepWorking) {
  // F5 is still DLI, and a macro whose text holds the byte of F5 still runs DLI.
  edtest::set_text("|one\ntwo\n");
  edtest::run_keys({0x3F00});
  EXPECT_EQ(shown(edtest::state()), shown("|two\n"));
  static const char macro[] = "\x91";
  key_macros[0] = macro;
  key_map[SLOT_ALT_A] = KEY_MAP_MACRO + 0;
  edtest::set_text("|one\ntwo\n");
  edtest::run_keys({alt_letter_word('a')});
  EXPECT_EQ(shown(edtest::state()), shown("|two\n"));
  key_macros[0] = nullptr;

  // A letter typed after "Command: " is part of the command: here a search for it.
  edtest::set_text("|abc\nx\x82" "y\n");
  edtest::run_keys(std::vector<uint16_t>{BIOS_F10, char_key_word('?')} + words_of("\xC3\xA9") +
                   std::vector<uint16_t>{BIOS_F10});
  EXPECT_EQ(shown(edtest::state()), shown("abc\nx|\x82" "y\n"));
}

// The real program on a pseudo-terminal: UTF-8 letters typed and saved with the command "w" are
// the code-page bytes in the file.
TEST_F(EditorTyping, RealTerminalSavesTypedLettersAsCodePageBytes) {
  const std::string program = std::string(TAMRIX_TREE) + "/bin/tamride";
  ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("VTDIR", TAMRIX_TREE, 1);
    setenv("TERM", "xterm", 1);
    setenv("LANG", "C.UTF-8", 1);
    execl(program.c_str(), "tamride", "C=DOS", "new.txt", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  auto wait_for = [&](const std::string& text) {
    char buffer[4096];
    struct pollfd fd {master, POLLIN, 0};
    for (int waited = 0; screen.find(text) == std::string::npos && waited < 10000; waited += 50) {
      if (poll(&fd, 1, 50) > 0) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        screen.append(buffer, static_cast<size_t>(n));
      }
    }
  };
  wait_for("new.txt");
  // "a", ae, i diaeresis, o diaeresis, e diaeresis, "b", then F10 w F10 (the command "w").
  const std::string typed = "a\xC3\xA6\xC3\xAF\xC3\xB6\xC3\xAB" "b\x1b[21~w\x1b[21~";
  [[maybe_unused]] ssize_t written = write(master, typed.data(), typed.size());
  std::string saved;
  for (int waited = 0; waited < 10000; waited += 50) {
    saved = read_file("new.txt");
    if (saved.size() >= 8) break;
    usleep(50 * 1000);
  }
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  EXPECT_EQ(shown(saved), shown("a\x91\x8B\x94\x89" "b\r\n"));
}

}  // namespace
