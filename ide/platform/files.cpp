#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

IdeFile* file_open(const char* name, const char* mode) {
  if (*mode == '$') ++mode;
  bool writing = mode[0] == 'w';
  bool binary = std::strchr(mode, 'b') != nullptr;
  std::FILE* stream = nullptr;
  SafeWrite* safe = nullptr;
  if (writing) {
    safe = new SafeWrite;
    // The stream writes through its own descriptor, so that closing it leaves the one that
    // safe_write syncs and renames.
    int fd = -1;
    if (safe_write_begin(*safe, name, SAFE_REPLACE) && (fd = dup(safe->fd)) >= 0 &&
        (stream = fdopen(fd, "wb")) == nullptr)
      close(fd);
    if (stream == nullptr) {
      const int error = safe->failed ? safe->error : errno;
      if (safe->fd >= 0) safe_write_cancel(*safe);
      delete safe;
      errno = error;
      return nullptr;
    }
  } else {
    // Only a regular file is read: a device or pipe could be endless, or hang the open.
    int fd = open_regular_file(name);
    if (fd < 0) return nullptr;
    stream = fdopen(fd, "rb");
    if (stream == nullptr) {
      close(fd);
      return nullptr;
    }
  }
  IdeFile* file = new IdeFile;
  file->stream = stream;
  file->text = !binary;
  file->writing = writing;
  file->safe = safe;
  return file;
}

int open_regular_file(const char* name) {
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    close(fd);
    errno = error;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool file_is_special(const char* name) {
  struct stat st {};
  return stat(name, &st) == 0 && !S_ISREG(st.st_mode);
}

SafeWriteResult file_commit(IdeFile* file, int* error, char* backup) {
  bool failed = file->failed;
  if (std::fflush(file->stream) != 0 || std::ferror(file->stream)) failed = true;
  int stream_error = errno;
  if (std::fclose(file->stream) != 0) failed = true;
  SafeWrite* safe = file->safe;
  delete file;
  SafeWriteResult result;
  if (failed) {
    if (!safe->failed) safe->error = stream_error;
    safe->failed = true;
  }
  result = safe_write_end(*safe);
  if (error) *error = safe->error;
  if (backup) std::memcpy(backup, safe->backup, SAFE_PATH_CAPACITY);
  delete safe;
  return result;
}

int file_close(IdeFile* file) {
  if (file == nullptr) return 0;
  if (file->writing) return file_commit(file) == SAFE_OK ? 0 : -1;
  std::fclose(file->stream);
  delete file;
  return 0;
}

int file_getc(IdeFile* file) {
  if (file->pushed_back >= 0) {
    int c = file->pushed_back;
    file->pushed_back = -1;
    return c;
  }
  if (!file->text) {
    int c = std::fgetc(file->stream);
    if (c == EOF && std::ferror(file->stream)) file->failed = true;
    return c == EOF ? -1 : c;
  }
  // A CR is dropped; one that no LF follows is data that the text loses, which is noted.
  auto lone_cr = [file] {
    if (file->pending_cr && file->lone_cr_line == 0) file->lone_cr_line = file->lines_read + 1;
    file->pending_cr = false;
  };
  for (;;) {
    if (file->ended) return -1;
    int c = std::fgetc(file->stream);
    if (c == EOF) {
      if (std::ferror(file->stream)) file->failed = true;
      file->ended = true;
      lone_cr();
      return -1;
    }
    if (c == 0x1A) {
      file->ended = true;
      lone_cr();
      return -1;
    }
    if (c == '\r') {
      lone_cr();
      file->pending_cr = true;
      continue;
    }
    if (c == '\n') {
      if (file->line_ends == 0) file->line_ends = file->pending_cr ? 2 : 1;
      ++file->lines_read;
      file->pending_cr = false;
    } else {
      lone_cr();
    }
    return c;
  }
}

size_t file_read(IdeFile* file, void* data, size_t count) {
  auto* out = static_cast<unsigned char*>(data);
  if (!file->text && file->pushed_back < 0) {
    size_t n = std::fread(out, 1, count, file->stream);
    if (n < count && std::ferror(file->stream)) file->failed = true;
    return n;
  }
  size_t n = 0;
  while (n < count) {
    int c = file_getc(file);
    if (c < 0) break;
    out[n++] = static_cast<unsigned char>(c);
  }
  return n;
}

int file_putc(int c, IdeFile* file) {
  if (file->text && c == '\n' && file->write_crlf && std::fputc('\r', file->stream) == EOF) {
    file->failed = true;
    return -1;
  }
  if (std::fputc(c, file->stream) == EOF) {
    file->failed = true;
    return -1;
  }
  return 0;
}

int file_write(IdeFile* file, const void* data, size_t count) {
  const auto* in = static_cast<const unsigned char*>(data);
  if (!file->text || !file->write_crlf) {
    if (std::fwrite(in, 1, count, file->stream) != count) {
      file->failed = true;
      return -1;
    }
    return 0;
  }
  for (size_t i = 0; i < count; ++i)
    if (file_putc(in[i], file) != 0) return -1;
  return 0;
}

int file_puts(IdeFile* file, const char* text) { return file_write(file, text, std::strlen(text)); }

bool file_gets(IdeFile* file, char* line, size_t capacity) {
  size_t n = 0;
  int c = 0;
  while (n + 1 < capacity) {
    c = file_getc(file);
    if (c < 0 || c == '\n') break;
    line[n++] = static_cast<char>(c);
  }
  line[n] = '\0';
  if (n + 1 == capacity && c >= 0 && c != '\n') {
    int next = file_getc(file);
    if (next >= 0 && next != '\n') file->pushed_back = next;
  }
  return !(c < 0 && n == 0);
}

bool file_first_line_crlf(const IdeFile* file) { return file->line_ends == 2; }

bool has_wildcards(const char* name) { return std::strpbrk(name, "*?") != nullptr; }

bool wildcard_match(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0) return true;
  // Iterative glob with one backtrack point per "*".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

FileSearch::~FileSearch() {
  if (directory) closedir(static_cast<DIR*>(directory));
}

bool find_next(FileSearch& search, std::string& name) {
  DIR* dir = static_cast<DIR*>(search.directory);
  if (dir == nullptr) return false;
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (!wildcard_match(search.pattern.c_str(), entry->d_name)) continue;
    std::string path = search.folder.empty() ? entry->d_name : search.folder + entry->d_name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    name = entry->d_name;
    return true;
  }
  return false;
}

bool find_first(const char* pattern, FileSearch& search, std::string& name) {
  if (search.directory) closedir(static_cast<DIR*>(search.directory));
  search.directory = nullptr;
  const char* slash = std::strrchr(pattern, '/');
  search.folder = slash ? std::string(pattern, static_cast<size_t>(slash - pattern + 1)) : std::string();
  search.pattern = slash ? slash + 1 : pattern;
  search.directory = opendir(search.folder.empty() ? "." : search.folder.c_str());
  return find_next(search, name);
}

const char* env_value(const char* name) { return std::getenv(name); }
