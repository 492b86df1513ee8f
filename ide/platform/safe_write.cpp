#include "platform/safe_write.h"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixed-buffer string building: no allocation, so that a signal handler can use it.
bool copy_text(char* out, size_t capacity, const char* a, const char* b = "", const char* c = "") {
  size_t n = 0;
  for (const char* part : {a, b, c})
    for (; *part; ++part) {
      if (n + 1 >= capacity) {
        out[0] = '\0';
        return false;
      }
      out[n++] = *part;
    }
  out[n] = '\0';
  return true;
}

void format_unsigned(char* out, unsigned long value) {
  char digits[24];
  size_t n = 0;
  do digits[n++] = static_cast<char>('0' + value % 10);
  while ((value /= 10) != 0);
  size_t i = 0;
  while (n > 0) out[i++] = digits[--n];
  out[i] = '\0';
}

void fail(SafeWrite& w, int error) {
  if (!w.failed) w.error = error;
  w.failed = true;
}

bool write_all(int fd, const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = ::write(fd, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool copy_file_data(int from, int to) {
  char block[4096];
  for (;;) {
    const ssize_t n = ::read(from, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write_all(to, block, static_cast<size_t>(n))) return false;
  }
}

// A file system that cannot sync (EINVAL) still keeps what was written.
bool sync_file(int fd) { return ::fsync(fd) == 0 || errno == EINVAL; }

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Creates a file of our own beside `name` ("dir/.base.PID-N.tmp"), never through a link.
int create_beside(const char* name, char (&out)[SAFE_PATH_CAPACITY]) {
  const char* slash = nullptr;
  for (const char* p = name; *p; ++p)
    if (*p == '/') slash = p;
  char directory[SAFE_PATH_CAPACITY];
  const char* base = name;
  if (slash) {
    const size_t length = static_cast<size_t>(slash - name) + 1;
    if (length >= sizeof directory) {
      errno = ENAMETOOLONG;
      return -1;
    }
    for (size_t i = 0; i < length; ++i) directory[i] = name[i];
    directory[length] = '\0';
    base = slash + 1;
  } else {
    directory[0] = '\0';
  }
  char pid[24];
  format_unsigned(pid, static_cast<unsigned long>(::getpid()));
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char number[24], tail[64];
    format_unsigned(number, attempt);
    if (!copy_text(tail, sizeof tail, pid, "-", number) || !copy_text(out, sizeof out, directory, ".", base) ||
        !copy_text(out, sizeof out, out, ".", tail) || !copy_text(out, sizeof out, out, ".tmp")) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = ::open(out, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// The file that `name` reaches through symbolic links; it need not exist yet.
bool resolve_links(const char* name, char (&out)[SAFE_PATH_CAPACITY]) {
  if (!copy_text(out, sizeof out, name)) return false;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char link[SAFE_PATH_CAPACITY];
    const ssize_t n = ::readlink(out, link, sizeof link - 1);
    if (n < 0 || static_cast<size_t>(n) >= sizeof link - 1) return false;
    link[n] = '\0';
    char* slash = nullptr;
    for (char* p = out; *p; ++p)
      if (*p == '/') slash = p;
    if (link[0] == '/' || slash == nullptr) {
      if (!copy_text(out, sizeof out, link)) return false;
    } else {
      slash[1] = '\0';
      if (!copy_text(out, sizeof out, out, link)) return false;
    }
  }
  errno = ELOOP;
  return false;
}

// Makes a backup copy of `target` beside it and opens `target` itself, emptied, for writing.
bool begin_in_place(SafeWrite& w) {
  const int original = ::open(w.target, O_RDONLY | O_CLOEXEC);
  if (original < 0) return false;
  const int backup = create_beside(w.target, w.temporary);
  if (backup < 0) {
    const int error = errno;
    ::close(original);
    errno = error;
    return false;
  }
  bool ok = copy_file_data(original, backup) && sync_file(backup);
  int error = errno;
  ::close(original);
  if (::close(backup) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) {
    w.fd = ::open(w.target, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (w.fd < 0) {
      ok = false;
      error = errno;
    }
  }
  if (!ok) {
    ::unlink(w.temporary);
    errno = error;
    return false;
  }
  w.in_place = true;
  return true;
}

// Puts the backup's data back into the target; true when it is whole again.
bool restore_from_backup(const SafeWrite& w) {
  const int backup = ::open(w.temporary, O_RDONLY | O_CLOEXEC);
  if (backup < 0) return false;
  const int target = ::open(w.target, O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool ok = target >= 0 && copy_file_data(backup, target) && sync_file(target);
  if (target >= 0 && ::close(target) != 0) ok = false;
  ::close(backup);
  return ok;
}

SafeWrite::FileMark mark_of(const struct stat& st) {
  SafeWrite::FileMark mark;
  mark.known = true;
  mark.device = st.st_dev;
  mark.inode = st.st_ino;
  mark.change_seconds = static_cast<long>(st.st_ctim.tv_sec);
  mark.change_nanoseconds = static_cast<long>(st.st_ctim.tv_nsec);
  return mark;
}

// Whether `name` is, by lstat, the regular file that `own` marks.
bool is_own_file(const SafeWrite& w, const char* name) {
  struct stat st {};
  if (!w.own.known || ::lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const SafeWrite::FileMark mark = mark_of(st);
  return mark.device == w.own.device && mark.inode == w.own.inode && mark.change_seconds == w.own.change_seconds &&
         mark.change_nanoseconds == w.own.change_nanoseconds;
}

// Records the file now at `name` as the one this write made.
void mark_made(SafeWrite& w, const char* name) {
  struct stat st {};
  if (::lstat(name, &st) == 0) w.made = mark_of(st);
}

// Moves the finished temporary file to the first free name of NAME, NAME.1, ...: never over
// anything that is there, a link included.
bool place_new(SafeWrite& w, const char* name) {
  for (unsigned n = 0; n < 100; ++n) {
    char candidate[SAFE_PATH_CAPACITY];
    char number[24];
    format_unsigned(number, n);
    if (!(n == 0 ? copy_text(candidate, sizeof candidate, name) : copy_text(candidate, sizeof candidate, name, ".", number))) {
      errno = ENAMETOOLONG;
      return false;
    }
    if (::renameat2(AT_FDCWD, w.temporary, AT_FDCWD, candidate, RENAME_NOREPLACE) == 0) {
      copy_text(w.target, sizeof w.target, candidate);
      return true;
    }
    if (errno == EEXIST) {
      if (is_own_file(w, candidate) && ::rename(w.temporary, candidate) == 0) {
        copy_text(w.target, sizeof w.target, candidate);
        return true;
      }
      continue;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link fails just as surely on any name
    // that is taken.
    if (::link(w.temporary, candidate) == 0) {
      ::unlink(w.temporary);
      copy_text(w.target, sizeof w.target, candidate);
      return true;
    }
    if (errno != EEXIST) return false;
    if (is_own_file(w, candidate) && ::rename(w.temporary, candidate) == 0) {
      copy_text(w.target, sizeof w.target, candidate);
      return true;
    }
  }
  errno = EEXIST;
  return false;
}

}  // namespace

bool safe_write_begin(SafeWrite& w, const char* name, SafeWriteMode mode, bool private_file) {
  w = SafeWrite{};
  w.mode = mode;
  if (mode == SAFE_CREATE_NEW) {
    // The name to take is decided at the end; `target` keeps the wanted one until then.
    if (!copy_text(w.target, sizeof w.target, name)) {
      fail(w, ENAMETOOLONG);
      return false;
    }
    w.fd = create_beside(name, w.temporary);
    if (w.fd < 0 || (!private_file && ::fchmod(w.fd, new_file_mode()) != 0)) {
      fail(w, errno);
      if (w.fd >= 0) safe_write_cancel(w);
      return false;
    }
    return true;
  }
  if (!resolve_links(name, w.target)) {
    fail(w, errno ? errno : ENAMETOOLONG);
    return false;
  }
  struct stat st {};
  if (::stat(w.target, &st) != 0) {
    if (errno != ENOENT) {
      fail(w, errno);
      return false;
    }
  } else {
    w.existed = true;
  }
  if (w.existed && !S_ISREG(st.st_mode)) {
    // A pipe without a reader must not hang the write: it fails instead.
    w.fd = ::open(w.target, O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (w.fd < 0) {
      fail(w, errno);
      return false;
    }
    ::fcntl(w.fd, F_SETFL, ::fcntl(w.fd, F_GETFL) & ~O_NONBLOCK);
    w.direct = true;
    return true;
  }
  if (w.existed && st.st_nlink > 1) {
    if (!begin_in_place(w)) {
      fail(w, errno);
      return false;
    }
    return true;
  }
  w.fd = create_beside(w.target, w.temporary);
  if (w.fd < 0) {
    fail(w, errno);
    return false;
  }
  bool ok;
  if (w.existed) {
    // Owner first: a change of owner may clear set-id bits that the mode then puts back.
    if (::fchown(w.fd, st.st_uid, st.st_gid) != 0) {
      // Only a privileged writer can give a file away; the mode still comes across.
    }
    ok = ::fchmod(w.fd, st.st_mode & 07777) == 0;
  } else {
    ok = ::fchmod(w.fd, new_file_mode()) == 0;
  }
  if (!ok) {
    fail(w, errno);
    safe_write_cancel(w);
    return false;
  }
  return true;
}

bool safe_write_data(SafeWrite& w, const void* data, size_t count) {
  if (w.failed || w.fd < 0) return false;
  if (!write_all(w.fd, data, count)) {
    fail(w, errno);
    return false;
  }
  return true;
}

SafeWriteResult safe_write_end(SafeWrite& w) {
  if (w.fd < 0) return SAFE_KEPT;
  if (!w.failed && !w.direct && !sync_file(w.fd)) fail(w, errno);
  if (::close(w.fd) != 0) fail(w, errno);
  w.fd = -1;
  if (w.direct) return w.failed ? SAFE_PARTIAL : SAFE_OK;
  if (w.in_place) {
    if (!w.failed) {
      ::unlink(w.temporary);
      return SAFE_OK;
    }
    if (restore_from_backup(w)) {
      ::unlink(w.temporary);
      return SAFE_KEPT;
    }
    copy_text(w.backup, sizeof w.backup, w.temporary);
    return SAFE_DAMAGED;
  }
  if (!w.failed) {
    if (w.mode == SAFE_CREATE_NEW) {
      char wanted[SAFE_PATH_CAPACITY];
      copy_text(wanted, sizeof wanted, w.target);
      if (place_new(w, wanted)) {
        mark_made(w, w.target);
        return SAFE_OK;
      }
    } else if (::rename(w.temporary, w.target) == 0) {
      return SAFE_OK;
    }
    fail(w, errno);
  }
  ::unlink(w.temporary);
  return SAFE_KEPT;
}

void safe_write_cancel(SafeWrite& w) {
  if (w.fd >= 0) ::close(w.fd);
  w.fd = -1;
  if (w.in_place) {
    // The original was emptied when it was opened: it gets its data back.
    if (restore_from_backup(w)) ::unlink(w.temporary);
    return;
  }
  if (!w.direct && w.temporary[0]) ::unlink(w.temporary);
}
