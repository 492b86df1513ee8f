#include "cpu_tests.h"

#include "cpu8086.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace velta::run {

namespace {

// Just enough JSON for the vectors and their metadata: objects, arrays, numbers, strings,
// true, false and null.
struct Json {
    enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    // Names and values of an object's members, in the same order. (A vector of pairs would
    // need Json complete where libstdc++ instantiates the pair, which clang refuses.)
    std::vector<std::string> member_names;
    std::vector<Json> member_values;

    const Json* find(const std::string& key) const
    {
        for (std::size_t i = 0; i < member_names.size(); ++i)
            if (member_names[i] == key)
                return &member_values[i];
        return nullptr;
    }
    long integer() const { return static_cast<long>(number); }
};

class JsonParser {
public:
    explicit JsonParser(const std::string& text) : text_(text) {}

    std::optional<Json> parse()
    {
        Json value;
        if (!parse_value(value, 0))
            return std::nullopt;
        skip_space();
        if (at_ != text_.size())
            return std::nullopt;
        return value;
    }

private:
    void skip_space()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }
    bool parse_string(std::string& out)
    {
        if (text_[at_] != '"')
            return false;
        ++at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            char ch = text_[at_++];
            if (ch == '\\' && at_ < text_.size()) {
                char esc = text_[at_++];
                switch (esc) {
                case 'n': ch = '\n'; break;
                case 't': ch = '\t'; break;
                case 'r': ch = '\r'; break;
                case 'b': ch = '\b'; break;
                case 'f': ch = '\f'; break;
                case 'u':
                    // Only ASCII is expected in names; anything else becomes a question mark.
                    if (at_ + 4 > text_.size())
                        return false;
                    ch = static_cast<char>(std::strtol(text_.substr(at_, 4).c_str(), nullptr, 16));
                    if (static_cast<unsigned char>(ch) >= 0x80)
                        ch = '?';
                    at_ += 4;
                    break;
                default: ch = esc; break;
                }
            }
            out += ch;
        }
        if (at_ >= text_.size())
            return false;
        ++at_;
        return true;
    }
    bool parse_value(Json& value, int depth)
    {
        if (depth > 64)
            return false;
        skip_space();
        if (at_ >= text_.size())
            return false;
        char ch = text_[at_];
        if (ch == '{') {
            value.kind = Json::OBJECT;
            ++at_;
            skip_space();
            if (at_ < text_.size() && text_[at_] == '}') {
                ++at_;
                return true;
            }
            for (;;) {
                skip_space();
                std::string key;
                if (at_ >= text_.size() || !parse_string(key))
                    return false;
                skip_space();
                if (at_ >= text_.size() || text_[at_] != ':')
                    return false;
                ++at_;
                Json member;
                if (!parse_value(member, depth + 1))
                    return false;
                value.member_names.push_back(std::move(key));
                value.member_values.push_back(std::move(member));
                skip_space();
                if (at_ < text_.size() && text_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (at_ < text_.size() && text_[at_] == '}') {
                    ++at_;
                    return true;
                }
                return false;
            }
        }
        if (ch == '[') {
            value.kind = Json::ARRAY;
            ++at_;
            skip_space();
            if (at_ < text_.size() && text_[at_] == ']') {
                ++at_;
                return true;
            }
            for (;;) {
                Json item;
                if (!parse_value(item, depth + 1))
                    return false;
                value.items.push_back(std::move(item));
                skip_space();
                if (at_ < text_.size() && text_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (at_ < text_.size() && text_[at_] == ']') {
                    ++at_;
                    return true;
                }
                return false;
            }
        }
        if (ch == '"') {
            value.kind = Json::STRING;
            return parse_string(value.text);
        }
        for (const char* word : {"true", "false", "null"}) {
            std::string w = word;
            if (text_.compare(at_, w.size(), w) == 0) {
                at_ += w.size();
                value.kind = w == "null" ? Json::NUL : Json::BOOL;
                value.number = w == "true";
                return true;
            }
        }
        const char* begin = text_.c_str() + at_;
        char* end = nullptr;
        value.number = std::strtod(begin, &end);
        if (end == begin)
            return false;
        value.kind = Json::NUMBER;
        at_ += static_cast<std::size_t>(end - begin);
        return true;
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

// A whole file, inflated when it is gzipped (zlib reads plain files as they are).
std::optional<std::string> read_file(const std::string& path)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[65536];
    int got;
    while ((got = gzread(file, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    bool failed = got < 0;
    gzclose(file);
    if (failed)
        return std::nullopt;
    return text;
}

// The flags mask for a file named XX.json(.gz) or XX.R.json(.gz), from metadata.json in its
// folder; all ones when there is none.
std::uint16_t flags_mask(const std::filesystem::path& file, std::map<std::string, std::optional<Json>>& metadata)
{
    std::string folder = file.parent_path().string();
    auto cached = metadata.find(folder);
    if (cached == metadata.end()) {
        std::filesystem::path meta = file.parent_path() / "metadata.json";
        std::optional<Json> parsed;
        if (auto text = read_file(meta.string()))
            parsed = JsonParser(*text).parse();
        cached = metadata.emplace(folder, std::move(parsed)).first;
    }
    if (!cached->second)
        return 0xFFFF;
    std::string name = file.filename().string();
    std::string opcode = name.substr(0, name.find('.'));
    std::string rest = name.substr(opcode.size());
    std::optional<std::string> reg;
    if (rest.size() > 2 && rest[0] == '.' && rest[1] >= '0' && rest[1] <= '7' && rest[2] == '.')
        reg = std::string(1, rest[1]);
    const Json* opcodes = cached->second->find("opcodes");
    const Json* entry = opcodes ? opcodes->find(opcode) : nullptr;
    if (entry && reg) {
        if (const Json* regs = entry->find("reg"))
            entry = regs->find(*reg);
    }
    const Json* mask = entry ? entry->find("flags-mask") : nullptr;
    return mask ? static_cast<std::uint16_t>(mask->integer()) : 0xFFFF;
}

constexpr std::pair<const char*, cpu::Reg> register_names[] = {
    {"ax", cpu::Reg::AX}, {"bx", cpu::Reg::BX}, {"cx", cpu::Reg::CX}, {"dx", cpu::Reg::DX},
    {"cs", cpu::Reg::CS}, {"ss", cpu::Reg::SS}, {"ds", cpu::Reg::DS}, {"es", cpu::Reg::ES},
    {"sp", cpu::Reg::SP}, {"bp", cpu::Reg::BP}, {"si", cpu::Reg::SI}, {"di", cpu::Reg::DI},
    {"ip", cpu::Reg::IP}, {"flags", cpu::Reg::FLAGS},
};

std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

// Runs one test; on a mismatch returns what differed.
std::optional<std::string> run_one(cpu::Cpu8086& cpu, const Json& test, std::uint16_t mask)
{
    const Json* initial = test.find("initial");
    const Json* final_state = test.find("final");
    const Json* initial_regs = initial ? initial->find("regs") : nullptr;
    const Json* final_regs = final_state ? final_state->find("regs") : nullptr;
    const Json* initial_ram = initial ? initial->find("ram") : nullptr;
    const Json* final_ram = final_state ? final_state->find("ram") : nullptr;
    if (!initial_regs || !final_regs || !initial_ram || !final_ram)
        return std::string("malformed test");

    std::uint16_t before[14] = {};
    for (const auto& [name, reg] : register_names) {
        const Json* value = initial_regs->find(name);
        before[static_cast<unsigned>(reg)] = value ? static_cast<std::uint16_t>(value->integer()) : 0;
        cpu.set(reg, before[static_cast<unsigned>(reg)]);
    }
    std::uint8_t* memory = cpu.memory();
    for (const Json& cell : initial_ram->items)
        if (cell.items.size() == 2)
            memory[cell.items[0].integer() & (cpu::memory_size - 1)] = static_cast<std::uint8_t>(cell.items[1].integer());

    cpu.run(1);

    std::string differences;
    std::uint16_t expected[14];
    for (const auto& [name, reg] : register_names) {
        unsigned n = static_cast<unsigned>(reg);
        const Json* value = final_regs->find(name);
        expected[n] = value ? static_cast<std::uint16_t>(value->integer()) : before[n];
        std::uint16_t want = expected[n], got = cpu.get(reg);
        if (reg == cpu::Reg::FLAGS) {
            want &= mask;
            got &= mask;
        }
        if (want != got)
            differences += std::string(" ") + name + " " + hex4(got) + " (expected " + hex4(want) + ")";
    }
    // A fault's interrupt entry pushes the flags: their undefined bits stay undefined there.
    std::uint32_t pushed_flags = cpu::memory_size;
    unsigned ss = static_cast<unsigned>(cpu::Reg::SS), sp = static_cast<unsigned>(cpu::Reg::SP);
    if (mask != 0xFFFF && expected[sp] == static_cast<std::uint16_t>(before[sp] - 6))
        pushed_flags = ((static_cast<std::uint32_t>(expected[ss]) << 4) + static_cast<std::uint16_t>(expected[sp] + 4)) &
                       (cpu::memory_size - 1);
    for (const Json& cell : final_ram->items) {
        if (cell.items.size() != 2)
            continue;
        auto address = static_cast<std::uint32_t>(cell.items[0].integer()) & (cpu::memory_size - 1);
        auto want = static_cast<std::uint8_t>(cell.items[1].integer());
        std::uint8_t got = memory[address];
        if (address == pushed_flags) {
            want &= static_cast<std::uint8_t>(mask);
            got &= static_cast<std::uint8_t>(mask);
        } else if (address == ((pushed_flags + 1) & (cpu::memory_size - 1))) {
            want &= static_cast<std::uint8_t>(mask >> 8);
            got &= static_cast<std::uint8_t>(mask >> 8);
        }
        if (want != got) {
            char text[64];
            std::snprintf(text, sizeof text, " [%05X] %02X (expected %02X)", address, got, want);
            differences += text;
        }
    }
    // Leave memory clear for the next test.
    for (const Json* ram : {initial_ram, final_ram})
        for (const Json& cell : ram->items)
            if (cell.items.size() == 2)
                memory[cell.items[0].integer() & (cpu::memory_size - 1)] = 0;
    if (differences.empty())
        return std::nullopt;
    return differences;
}

}  // namespace

int run_cpu_tests(const std::vector<std::string>& files, std::FILE* out, bool block_cache)
{
    constexpr int failures_shown = 3;
    cpu::Cpu8086 cpu;
    cpu.set_block_cache(block_cache);
    std::map<std::string, std::optional<Json>> metadata;
    unsigned long passed = 0, failed = 0;
    bool unreadable = false;
    for (const std::string& file : files) {
        auto text = read_file(file);
        std::optional<Json> tests;
        if (text)
            tests = JsonParser(*text).parse();
        if (!tests || tests->kind != Json::ARRAY) {
            std::fprintf(out, "%s: cannot read the tests\n", file.c_str());
            unreadable = true;
            continue;
        }
        std::uint16_t mask = flags_mask(file, metadata);
        unsigned long file_passed = 0, file_failed = 0;
        std::string shown;
        for (const Json& test : tests->items) {
            auto differences = run_one(cpu, test, mask);
            if (!differences) {
                ++file_passed;
                continue;
            }
            if (file_failed++ < failures_shown) {
                const Json* name = test.find("name");
                const Json* idx = test.find("idx");
                shown += "  " + std::to_string(idx ? idx->integer() : 0) + " " + (name ? name->text : "?") + ":" +
                         *differences + "\n";
            }
        }
        std::fprintf(out, "%s: %lu passed, %lu failed\n%s", file.c_str(), file_passed, file_failed, shown.c_str());
        passed += file_passed;
        failed += file_failed;
    }
    std::fprintf(out, "%lu passed, %lu failed\n", passed, failed);
    std::fflush(out);
    if (unreadable)
        return 2;
    return failed ? 1 : 0;
}

}  // namespace velta::run
