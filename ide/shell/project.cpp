#include "shell/project.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "editor/buffer.h"
#include "editor/documents.h"
#include "editor/editor.h"
#include "platform/files.h"
#include "shell/build.h"
#include "shell/main_menu.h"
#include "shell/saved_settings.h"
#include "windows/desk.h"

namespace {

std::unique_ptr<Project> open_project;

std::string trimmed(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return text.substr(first, last - first);
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return a == b;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

const Project* current_project() { return open_project.get(); }

bool is_project_name(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return ext == ".PRJ";
}

bool read_project(const std::string& path, Project& out) {
  IdeFile* file = file_open(path.c_str(), "r");
  if (!file) {
    set_message_name("Unable to read the project '", path, "'", std::strerror(errno));
    return false;
  }
  out = Project{};
  out.path = path;
  const std::string directory = directory_of(path);
  char text[256];
  unsigned line = 0;
  bool ok = true;
  while (ok && file_gets(file, text, sizeof text)) {
    ++line;
    const bool cut = file->pushed_back >= 0;
    const std::string name = trimmed(text);
    if (name.empty() || name[0] == '#') continue;
    const std::string source = name[0] == '/' ? name : directory + name;
    const std::string where = " line " + std::to_string(line);
    if (cut || source.size() >= FILE_NAME_SIZE) {
      set_message_name("Project '", path, "'" + where + ": a name longer than 64 characters", nullptr);
      ok = false;
    }
    for (const std::string& other : out.sources)
      if (ok && same_file(other, source)) {
        set_message_name("Project '", path, "'" + where + ": " + name + " is named twice", nullptr);
        ok = false;
      }
    if (ok) out.sources.push_back(source);
  }
  const bool failed = file->failed;
  file_close(file);
  if (ok && failed) {
    set_message_name("Read error in the project '", path, "'", nullptr);
    ok = false;
  }
  if (ok && out.sources.empty()) {
    set_message_name("Project '", path, "' names no source", nullptr);
    ok = false;
  }
  return ok;
}

std::string project_program_stem(const Project& project) { return cut_at_dot(project.path); }

std::string project_objects_directory(const Project& project) { return project_program_stem(project) + ".objects/"; }

int confirm_discard_all() {
  const int back = document_current();
  for (int i = 0; i < document_count(); ++i) {
    if (!document_modified(i)) continue;
    document_switch(i);
    edit_run(false);
    // Stopped: the file asked about stays in the edit window.
    if (confirm_discard() != 0) return -1;
  }
  document_switch(back);
  return 0;
}

bool project_open(const std::string& path) {
  Project project;
  if (!read_project(path, project)) return false;
  if (confirm_discard_all() != 0) return false;
  while (document_count() > 1) document_close(document_count() - 1);
  document_close(0);
  open_project = std::make_unique<Project>(project);
  // Each source in a document of its own, the first current; one that is not there yet starts
  // empty under its name, as the editor starts a new file.
  int opened = 0;
  for (const std::string& source : project.sources) {
    if (opened == MAX_DOCUMENTS) break;
    char name[FILE_NAME_SIZE];
    std::snprintf(name, sizeof name, "%s", source.c_str());
    if (document_open(name)) ++opened;
  }
  if (document_count() > 0) document_switch(0);
  recent_note(path.c_str());
  if (!desk.message || desk.message[0] == ':') {
    const std::string count = std::to_string(project.sources.size());
    set_message_name(":Project '", path, "': " + count + (project.sources.size() == 1 ? " source" : " sources") +
                                             (opened < static_cast<int>(project.sources.size()) ? ", not all open" : ""),
                     nullptr, false);
  }
  return true;
}

void project_close() { open_project.reset(); }
