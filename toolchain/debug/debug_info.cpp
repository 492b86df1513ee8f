#include "debug_info.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace velta::debug {
namespace {

bool number(const std::string& word, long& value, int base = 10)
{
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    return error == std::errc() && end == word.data() + word.size();
}

// TYPE STRUCT N DIMS... from words[at] on.
bool read_type(const std::vector<std::string>& w, std::size_t at, CType& type)
{
    long word = 0, id = 0, count = 0;
    if (w.size() < at + 3 || !number(w[at], word) || !number(w[at + 1], id) || !number(w[at + 2], count))
        return false;
    if (count < 0 || w.size() < at + 3 + static_cast<std::size_t>(count))
        return false;
    type.word = static_cast<std::uint16_t>(word);
    type.struct_id = static_cast<int>(id);
    for (long i = 0; i < count; ++i) {
        long dim = 0;
        if (!number(w[at + 3 + static_cast<std::size_t>(i)], dim))
            return false;
        type.dims.push_back(static_cast<std::uint16_t>(dim));
    }
    return true;
}

// "b OFFSET" or "a ADDRESS" at words[at].
bool read_place(const std::vector<std::string>& w, std::size_t at, Variable& v)
{
    long value = 0;
    if (w.size() < at + 2)
        return false;
    if (w[at] == "b" && number(w[at + 1], value)) {
        v.in_frame = true;
        v.offset = static_cast<std::int16_t>(value);
        return true;
    }
    if (w[at] == "a" && number(w[at + 1], value, 16)) {
        v.address = static_cast<std::uint16_t>(value);
        return true;
    }
    return false;
}

}  // namespace

bool parse_debug_info(std::string_view text, DebugInfo& info, std::string& error)
{
    info = DebugInfo{};
    std::istringstream in{std::string(text)};
    std::string line;
    if (!std::getline(in, line) || line.rfind("TAMRIX debug ", 0) != 0) {
        error = "not a TAMRIX debug file";
        return false;
    }
    std::map<std::string, std::vector<Variable>> scoped;
    StructInfo* current_struct = nullptr;
    int module = -1;
    int line_number = 1;
    while (std::getline(in, line)) {
        ++line_number;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        long a = 0, b = 0, c = 0;
        bool ok = true;
        if (w[0] == "file" && w.size() >= 3 && number(w[1], a) && a >= 0 && a < 10000) {
            std::string name = line.substr(line.find(w[1], 4) + w[1].size() + 1);
            if (static_cast<std::size_t>(a) >= info.files.size())
                info.files.resize(static_cast<std::size_t>(a) + 1);
            info.files[static_cast<std::size_t>(a)] = name;
        } else if (w[0] == "module") {
            ok = w.size() >= 2 && number(w[1], a) && a >= 0 && a < 10000;
            if (ok) {
                module = static_cast<int>(a);
                if (static_cast<std::size_t>(a) >= info.modules.size())
                    info.modules.resize(static_cast<std::size_t>(a) + 1);
                info.modules[static_cast<std::size_t>(a)] = w.size() >= 3 ? w[2] : std::string();
            }
        } else if (w[0] == "line") {
            ok = w.size() == 4 && number(w[1], a, 16) && number(w[2], b) && number(w[3], c);
            if (ok)
                info.lines.push_back({static_cast<std::uint16_t>(a), static_cast<int>(b), static_cast<int>(c)});
        } else if (w[0] == "func") {
            ok = w.size() == 6 && number(w[2], a, 16) && number(w[3], b, 16) && number(w[5], c);
            if (ok)
                info.functions.push_back({w[1], w[4], static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b),
                                          static_cast<std::uint16_t>(c), std::move(scoped[w[1]]), module});
            scoped.erase(w[1]);
        } else if (w[0] == "var") {
            Variable v;
            ok = w.size() >= 8 && read_place(w, 3, v) && read_type(w, 5, v.type);
            if (ok) {
                v.name = w[2];
                v.module = module;
                if (w[1] == "-")
                    info.globals.push_back(v);
                else
                    scoped[w[1]].push_back(v);
            }
        } else if (w[0] == "struct") {
            ok = w.size() == 3 && number(w[1], a) && number(w[2], b);
            if (ok) {
                current_struct = &info.structs[static_cast<int>(a)];
                current_struct->size = static_cast<std::uint16_t>(b);
            }
        } else if (w[0] == "member") {
            Member m;
            ok = current_struct && w.size() >= 6 && number(w[2], a) && read_type(w, 3, m.type);
            if (ok) {
                m.name = w[1];
                m.offset = static_cast<std::uint16_t>(a);
                current_struct->members.push_back(m);
            }
        } else if (w[0] == "public") {
            ok = w.size() == 3 && number(w[2], a, 16);
            if (ok)
                info.publics[w[1]] = static_cast<std::uint16_t>(a);
        }
        if (!ok) {
            error = "line " + std::to_string(line_number) + " of the debug file cannot be read";
            return false;
        }
    }
    std::stable_sort(info.lines.begin(), info.lines.end(),
                     [](const LineEntry& x, const LineEntry& y) { return x.address < y.address; });
    // A line marked twice at one address (a loop's test right after its start) is one entry.
    info.lines.erase(std::unique(info.lines.begin(), info.lines.end(),
                                 [](const LineEntry& x, const LineEntry& y) {
                                     return x.address == y.address && x.file == y.file && x.line == y.line;
                                 }),
                     info.lines.end());
    std::sort(info.functions.begin(), info.functions.end(),
              [](const Function& x, const Function& y) { return x.start < y.start; });
    return true;
}

const Function* DebugInfo::function_at(std::uint16_t address) const
{
    for (const Function& f : functions)
        if (address >= f.start && address < f.end)
            return &f;
    return nullptr;
}

const Function* DebugInfo::function_named(std::string_view name) const
{
    for (const Function& f : functions)
        if (f.name == name)
            return &f;
    return nullptr;
}

const LineEntry* DebugInfo::line_containing(std::uint16_t address) const
{
    const Function* f = function_at(address);
    if (!f)
        return nullptr;
    auto after = std::upper_bound(lines.begin(), lines.end(), address,
                                  [](std::uint16_t a, const LineEntry& e) { return a < e.address; });
    if (after == lines.begin())
        return nullptr;
    const LineEntry& entry = *(after - 1);
    return entry.address >= f->start ? &entry : nullptr;
}

bool DebugInfo::is_line_start(std::uint16_t address) const
{
    auto found = std::lower_bound(lines.begin(), lines.end(), address,
                                  [](const LineEntry& e, std::uint16_t a) { return e.address < a; });
    return found != lines.end() && found->address == address;
}

std::vector<std::uint16_t> DebugInfo::line_addresses(int file, int line) const
{
    std::vector<std::uint16_t> found;
    for (const LineEntry& e : lines)
        if (e.file == file && e.line == line)
            found.push_back(e.address);
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<int> DebugInfo::line_with_code(int file, int line) const
{
    std::optional<int> best;
    for (const LineEntry& e : lines)
        if (e.file == file && e.line >= line && (!best || e.line < *best))
            best = e.line;
    return best;
}

std::optional<std::uint16_t> DebugInfo::first_line_address(const Function& f) const
{
    for (const LineEntry& e : lines)
        if (e.address >= f.start && e.address < f.end)
            return e.address;
    return std::nullopt;
}

std::string DebugInfo::symbol_near(std::uint16_t address) const
{
    const std::pair<const std::string, std::uint16_t>* best = nullptr;
    for (const auto& entry : publics)
        if (entry.second <= address && (!best || entry.second > best->second))
            best = &entry;
    if (!best)
        return "";
    std::string text = best->first;
    if (address != best->second)
        text += "+" + std::to_string(address - best->second);
    return text;
}

}  // namespace velta::debug
