#include "tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velta::files {

namespace {

std::string error_text(int error)
{
    return std::strerror(error);
}

// The file a name finally reaches through symbolic links, which need not exist yet. A name that
// is no link comes back unchanged.
std::string resolve_links(std::string name)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return name;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
        ssize_t n = ::readlink(name.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size())
            return name;
        target.resize(static_cast<std::size_t>(n));
        std::size_t slash = name.rfind('/');
        if (target.empty() || target[0] == '/' || slash == std::string::npos)
            name = target;
        else
            name = name.substr(0, slash + 1) + target;
    }
    return name;
}

mode_t new_file_mode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string write_directly(const std::string& name, const void* data, std::size_t size)
{
    int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return "cannot open " + name + ": " + error_text(errno);
    int error = write_all(fd, static_cast<const char*>(data), size);
    bool ok = error == 0;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok ? std::string() : "cannot write " + name + ": " + error_text(error);
}

}  // namespace

int write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int put_in_place(const std::string& temporary, const std::string& target)
{
    // Renaming over an existing file makes ext4 start writing the new one out at once
    // (auto_da_alloc), about a millisecond per output; swapping the two names does not, and
    // the target name still holds one whole file at every moment.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        if (::unlink(temporary.c_str()) == 0)
            return 0;
        // What was swapped out cannot be removed (a directory put there meanwhile): put it back.
        int error = errno;
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
            ::unlink(temporary.c_str());
        return error;
    }
    // No target yet, or a file system that cannot swap names.
    return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}

ReadStatus read_input(const std::string& name, std::size_t limit, Input& input)
{
    input = Input{};
    // Non-blocking, so that a named pipe without a writer cannot hold the open up.
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ReadStatus::CANNOT_OPEN;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return ReadStatus::READ_ERROR;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return ReadStatus::NOT_REGULAR;
    }
    input.id = {true, info.st_dev, info.st_ino};
    input.size = static_cast<unsigned long long>(info.st_size);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The size may change while we read: the limit holds whatever stat said. What lies past
    // the size stat gave (normally nothing: one read finds the end) is read in small pieces,
    // so that the usual file costs no memory beyond its own size.
    std::size_t want = limit + 1;
    input.bytes.resize(info.st_size >= 0 && static_cast<unsigned long long>(info.st_size) < want
                           ? static_cast<std::size_t>(info.st_size)
                           : want);
    std::size_t got = 0;
    while (got < want) {
        char spare[4096];
        bool inside = got < input.bytes.size();
        char* into = inside ? input.bytes.data() + got : spare;
        std::size_t room = inside ? input.bytes.size() - got : std::min(sizeof spare, want - got);
        ssize_t n = ::read(fd, into, room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return ReadStatus::READ_ERROR;
        }
        if (n == 0)
            break;
        if (!inside)
            input.bytes.append(spare, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    input.bytes.resize(got);
    if (got > limit) {
        if (input.size < got)
            input.size = got;
        return ReadStatus::TOO_BIG;
    }
    return ReadStatus::OK;
}

std::string read_message(ReadStatus status)
{
    switch (status) {
    case ReadStatus::OK:
        return {};
    case ReadStatus::CANNOT_OPEN:
        return "cannot open file";
    case ReadStatus::NOT_REGULAR:
        return "not a regular file";
    case ReadStatus::TOO_BIG:
        return "file too big";
    case ReadStatus::READ_ERROR:
        return "cannot read file";
    }
    return {};
}

FileId file_id(const std::string& name)
{
    struct stat info;
    if (::stat(name.c_str(), &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino};
}

FileId stream_id(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino};
}

bool same_file(const FileId& a, const FileId& b)
{
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

std::string write_output(const std::string& name, const void* data, std::size_t size)
{
    std::string target = resolve_links(name);
    struct stat info;
    bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode))
        return write_directly(target, data, size);

    std::size_t slash = target.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = directory + "." + base + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return "cannot write " + name + ": cannot create a temporary file beside it: " + error_text(errno);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    bool ok = true;
    int error = 0;
    auto check = [&](bool step) {
        if (ok && !step) {
            ok = false;
            error = errno;
        }
    };
    if (exists) {
        // Owner first: changing it may clear the set-id bits that the mode then puts back.
        if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
        }
        check(::fchmod(fd, info.st_mode & 07777) == 0);
    } else {
        check(::fchmod(fd, new_file_mode()) == 0);
    }
    if (ok && (error = write_all(fd, static_cast<const char*>(data), size)) != 0)
        ok = false;
    check(::close(fd) == 0);
    if (ok && (error = put_in_place(temporary, target)) != 0)
        ok = false;
    if (!ok) {
        ::unlink(temporary.c_str());
        return "cannot write " + name + ": " + error_text(error);
    }
    return {};
}

void remove_stale_output(const std::string& name)
{
    struct stat info;
    if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        std::remove(name.c_str());
}

std::string finish_standard_output()
{
    if (std::fflush(stdout) != 0)
        return "cannot write standard output: " + error_text(errno);
    return std::ferror(stdout) ? "cannot write standard output" : std::string();
}

}  // namespace velta::files
