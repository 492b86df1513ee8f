#include "dos_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velta::run {

namespace {

// `path` made absolute from `base` with "." and ".." taken out; false when ".." climbs above "/".
bool normalise(const std::string& base, const std::string& name, std::string& out)
{
    std::vector<std::string> parts;
    std::string full = !name.empty() && name[0] == '/' ? name : base + "/" + name;
    std::size_t at = 0;
    while (at <= full.size()) {
        std::size_t slash = full.find('/', at);
        if (slash == std::string::npos)
            slash = full.size();
        std::string part = full.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    out.clear();
    for (const std::string& part : parts)
        out += "/" + part;
    if (out.empty())
        out = "/";
    return true;
}

bool inside(const std::string& path, const std::string& root)
{
    if (root == "/")
        return true;
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

std::string real_path(const std::string& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr)
        return "";
    return buffer;
}

std::string parent(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

HostTree::HostTree(const std::string& start, const std::vector<std::string>& allowed)
{
    std::string root;
    normalise("/", start, root);
    trees_.push_back({root, real_path(root)});
    for (const std::string& name : allowed) {
        std::string path;
        if (normalise(root, name, path))
            trees_.push_back({path, real_path(path)});
    }
    current_ = root;
}

std::optional<std::size_t> HostTree::tree_of(const std::string& path, bool real) const
{
    // The deepest tree first, so a tree allowed inside another counts as its own.
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < trees_.size(); ++i) {
        const std::string& root = real ? trees_[i].real : trees_[i].path;
        if (root.empty() || !inside(path, root))
            continue;
        if (!best || root.size() > (real ? trees_[*best].real : trees_[*best].path).size())
            best = i;
    }
    return best;
}

HostPath HostTree::resolve(const std::string& name) const
{
    std::string path;
    bool ok;
    if (!name.empty() && name[0] == '/') {
        // A host path into an allowed tree is taken as it is; any other absolute name starts
        // from the root of the drive, the start directory.
        ok = normalise("/", name, path);
        std::optional<std::size_t> tree = ok ? tree_of(path, false) : std::nullopt;
        if (!tree || *tree == 0)
            ok = normalise(trees_[0].path, "." + name, path) && inside(path, trees_[0].path);
    } else {
        ok = normalise(current_, name, path);
    }
    if (!ok || !tree_of(path, false))
        return {"", DOS_PATH_NOT_FOUND};
    // Symbolic links are followed on the host; where they lead must still be inside a tree. A
    // name that does not exist yet is checked through the deepest part that does.
    std::string existing = path;
    for (;;) {
        struct stat info;
        if (::lstat(existing.c_str(), &info) == 0) {
            std::string real = real_path(existing);
            if (real.empty() || !tree_of(real, true))
                return {"", DOS_ACCESS_DENIED};
            break;
        }
        if (existing == "/")
            break;
        existing = parent(existing);
    }
    return {path, 0};
}

std::uint16_t HostTree::change_directory(const std::string& name)
{
    HostPath target = resolve(name);
    if (target.error)
        return target.error;
    struct stat info;
    if (::stat(target.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return DOS_PATH_NOT_FOUND;
    current_ = target.path;
    return 0;
}

std::string HostTree::current_directory() const
{
    const std::string& root = trees_[0].path;
    std::string dos;
    if (tree_of(current_, false) == 0u)
        dos = current_ == root ? "" : current_.substr(root == "/" ? 1 : root.size() + 1);
    else
        dos = current_.substr(1);
    std::replace(dos.begin(), dos.end(), '/', '\\');
    return dos;
}

bool HostTree::reaches(const std::string& path) const
{
    std::string real = real_path(path);
    return !real.empty() && tree_of(real, true).has_value();
}

bool host_read_only(const std::string& path, unsigned mode)
{
    return !(mode & S_IWUSR) || ::access(path.c_str(), W_OK) != 0;
}

DosDevice device_named(const std::string& name)
{
    std::size_t slash = name.rfind('/');
    std::string base = upper(name.substr(slash == std::string::npos ? 0 : slash + 1));
    base = base.substr(0, base.find('.'));
    if (base == "CON")
        return DosDevice::console;
    // The printer and serial ports are there but lead nowhere.
    static const char* const null_devices[] = {"NUL", "PRN", "AUX", "LPT1", "LPT2", "LPT3",
                                               "COM1", "COM2", "COM3", "COM4"};
    for (const char* device : null_devices)
        if (base == device)
            return DosDevice::null;
    return DosDevice::none;
}

bool HostTree::is_tree_root(const std::string& path) const
{
    for (const Tree& tree : trees_)
        if (tree.path == path)
            return true;
    return false;
}

std::optional<std::string> fcb_name(const std::string& name)
{
    if (name == "." || name == "..")
        return name + std::string(11 - name.size(), ' ');
    std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3 || extension.find('.') != std::string::npos)
        return std::nullopt;
    auto field = [](const std::string& part, std::size_t width) -> std::optional<std::string> {
        std::string out;
        for (char c : part) {
            if (c == '*') {
                out.append(width - out.size(), '?');
                return out;
            }
            if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == ':')
                return std::nullopt;
            out += c;
        }
        out.append(width - out.size(), ' ');
        return out;
    };
    auto b = field(base, 8), e = field(extension, 3);
    if (!b || !e)
        return std::nullopt;
    return *b + *e;
}

bool fcb_match(const std::string& pattern, const std::string& name)
{
    for (std::size_t i = 0; i < 11; ++i) {
        if (pattern[i] == '?')
            continue;
        if (std::toupper(static_cast<unsigned char>(pattern[i])) != std::toupper(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

std::vector<FoundFile> find_files(const HostTree& tree, const std::string& directory, const std::string& pattern,
                                  std::uint8_t attributes)
{
    std::vector<FoundFile> found;
    if (attributes == ATTR_VOLUME)
        return found;  // the drive has no volume label
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if ((name == "." || name == "..") && tree.is_tree_root(directory))
                continue;
            names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        bool a_dots = a[0] == '.', b_dots = b[0] == '.';
        if (a_dots != b_dots)
            return a_dots;
        return upper(a) < upper(b);
    });
    for (const std::string& name : names) {
        auto entry = fcb_name(name);
        if (!entry || entry->find('?') != std::string::npos || !fcb_match(pattern, *entry))
            continue;
        std::string path = directory == "/" ? "/" + name : directory + "/" + name;
        struct stat info;
        if (::stat(path.c_str(), &info) != 0)
            continue;
        // A link out of the trees is no file the program can reach: nothing of its target shows.
        struct stat link;
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && !tree.reaches(path))
            continue;
        FoundFile file;
        file.name = name;
        if (S_ISDIR(info.st_mode))
            file.attributes = ATTR_DIRECTORY;
        else if (S_ISREG(info.st_mode))
            file.attributes = ATTR_ARCHIVE;
        else
            file.attributes = ATTR_SYSTEM;  // devices and pipes: nothing a DOS program should open
        if (S_ISDIR(info.st_mode) ? ::access(path.c_str(), W_OK) != 0 : host_read_only(path, info.st_mode))
            file.attributes |= ATTR_READ_ONLY;
        std::uint8_t special = file.attributes & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
        if ((special & ~attributes) != 0)
            continue;
        std::time_t when = info.st_mtime;
        std::tm local{};
        localtime_r(&when, &local);
        int year = std::clamp(local.tm_year + 1900, 1980, 2107);
        file.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
        file.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
        file.size = S_ISREG(info.st_mode) ? static_cast<std::uint32_t>(std::min<long long>(info.st_size, 0xFFFFFFFFLL)) : 0;
        found.push_back(file);
    }
    return found;
}

}  // namespace velta::run
