// The real tamride on a tmux server of a test's own, driven through the terminal's keys: what a
// shell command prints, the screen, a row of it, keys one at a time and a wait for a text.
#pragma once

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

namespace tmux_test {

// What `command` prints on its standard output.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// Session "s" of the server on `socket`.
class TmuxScreen {
 public:
  std::string screen() { return run("tmux -L " + socket + " capture-pane -p -t s"); }
  std::string row(int r) {
    std::stringstream s(screen());
    std::string text;
    for (int i = 0; i <= r && std::getline(s, text); ++i) {
    }
    return text;
  }
  // One tmux key name at a time: ESC and a letter sent together would read as Alt with it.
  void keys(const std::string& names) {
    std::stringstream s(names);
    for (std::string name; s >> name;) {
      run("tmux -L " + socket + " send-keys -t s " + name);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  }
  bool wait_for(const std::string& text, int seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string socket;
};

}  // namespace tmux_test
