#include "debugger.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace velta::debug {
namespace {

constexpr std::uint64_t slice = 100000;
constexpr int max_single_steps = 2000000;

bool is_call(std::span<const std::uint8_t> code)
{
    std::size_t i = 0;
    while (i < code.size() && (code[i] == 0x26 || code[i] == 0x2E || code[i] == 0x36 || code[i] == 0x3E))
        ++i;
    if (i >= code.size())
        return false;
    if (code[i] == 0xE8 || code[i] == 0x9A)
        return true;
    return code[i] == 0xFF && i + 1 < code.size() && (((code[i + 1] >> 3) & 7) == 2 || ((code[i + 1] >> 3) & 7) == 3);
}

bool is_return(std::uint8_t op) { return op == 0xC3 || op == 0xC2 || op == 0xCB || op == 0xCA || op == 0xCF; }

std::string hex(unsigned value, int digits)
{
    char text[12];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string debug_name_of(const std::string& program)
{
    std::size_t slash = program.rfind('/');
    std::size_t dot = program.rfind('.');
    bool has_dot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_dot ? program.substr(0, dot) : program) + ".dbg";
}

std::string trimmed(const std::string& text)
{
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return "";
    std::size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// A file as the debug information names it ("inc.h" with the quotes of its #include, or the
// path the compiler was given) matches the name typed, without quotes, or its last part.
bool file_matches(const std::string& recorded, const std::string& typed)
{
    std::string name = recorded;
    if (name.size() >= 2 && ((name.front() == '"' && name.back() == '"') || (name.front() == '<' && name.back() == '>')))
        name = name.substr(1, name.size() - 2);
    if (name == typed || recorded == typed)
        return true;
    std::size_t slash = name.rfind('/');
    return slash != std::string::npos && name.substr(slash + 1) == typed;
}

constexpr std::uint32_t video_memory = 0xB8000;
constexpr std::uint32_t bda_active_page = 0x462;

}  // namespace

Debugger::Debugger(std::unique_ptr<run::DebugMachine> machine, DebugInfo info)
    : machine_(std::move(machine)), info_(std::move(info))
{
}

std::unique_ptr<Debugger> Debugger::load(const std::string& program, const run::RunOptions& options,
                                         std::string& error, std::string& warning)
{
    std::ifstream in(program, std::ios::binary);
    if (!in) {
        error = "cannot open " + program;
        return nullptr;
    }
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DebugInfo info;
    std::string debug_name = debug_name_of(program);
    std::ifstream debug_in(debug_name);
    if (!debug_in) {
        warning = "no debug information: " + debug_name;
    } else {
        std::ostringstream text;
        text << debug_in.rdbuf();
        std::string why;
        if (!parse_debug_info(text.str(), info, why)) {
            warning = debug_name + ": " + why;
            info = DebugInfo{};
        }
    }
    std::unique_ptr<run::DebugMachine> machine = run::start_debug_machine(image, options, error);
    if (!machine)
        return nullptr;
    return std::make_unique<Debugger>(std::move(machine), std::move(info));
}

std::uint32_t Debugger::code_address(std::uint16_t offset)
{
    return run::linear_address(machine_->registers().cs, offset);
}

std::uint8_t Debugger::data_byte(std::uint16_t offset)
{
    return machine_->read_byte(run::linear_address(machine_->registers().ds, offset));
}

std::uint16_t Debugger::data_word(std::uint16_t offset)
{
    return static_cast<std::uint16_t>(data_byte(offset) | (data_byte(static_cast<std::uint16_t>(offset + 1)) << 8));
}

std::uint16_t Debugger::ip() { return machine_->registers().ip; }

SourceLine Debugger::line_at(std::uint16_t address) const
{
    const LineEntry* entry = info_.line_containing(address);
    if (!entry)
        return {};
    return {entry->file, entry->line};
}

SourceLine Debugger::line() { return line_at(ip()); }

const Function* Debugger::function() { return info_.function_at(ip()); }

std::map<std::uint32_t, std::vector<int>> Debugger::breakpoint_addresses()
{
    std::map<std::uint32_t, std::vector<int>> addresses;
    for (const Breakpoint& b : breakpoints_) {
        if (!b.enabled)
            continue;
        if (b.where.file < 0) {
            addresses[code_address(b.where.address)].push_back(b.id);
            continue;
        }
        for (std::uint16_t offset : info_.line_addresses(b.where.file, b.where.line)) {
            std::vector<int>& ids = addresses[code_address(offset)];
            if (std::find(ids.begin(), ids.end(), b.id) == ids.end())
                ids.push_back(b.id);
        }
    }
    return addresses;
}

bool Debugger::breakpoint_stops(std::uint32_t at)
{
    auto addresses = breakpoint_addresses();
    auto found = addresses.find(at);
    if (found == addresses.end())
        return false;
    bool stops = false;
    for (int id : found->second) {
        Breakpoint* b = breakpoint(id);
        if (!b->condition.empty()) {
            std::string error;
            std::optional<bool> holds = condition_true(b->condition, error);
            if (!holds) {
                // A condition that cannot be worked out stops the program, so that it can be mended.
                stop_note_ = "the condition " + b->condition + " cannot be worked out: " + error;
                last_breakpoint_ = id;
                return true;
            }
            if (!*holds)
                continue;
        }
        ++b->hits;
        if (b->hits >= b->from_hit && !stops) {
            stops = true;
            last_breakpoint_ = id;
        }
    }
    return stops;
}

void Debugger::begin_action()
{
    last_breakpoint_ = 0;
    stop_note_.clear();
    return_note_.clear();
    selected_frame_ = 0;
}

Stop Debugger::run_until(const std::vector<Target>& targets)
{
    std::set<std::uint32_t> all;
    for (const auto& [address, ids] : breakpoint_addresses())
        all.insert(address);
    for (const Target& t : targets)
        all.insert(t.address);
    for (;;) {
        run::Halt halt = machine_->run(all, slice);
        if (halt == run::Halt::ENDED)
            return Stop::ENDED;
        if (halt == run::Halt::INTERRUPTED)
            return Stop::INTERRUPTED;
        if (halt == run::Halt::STEPPED) {
            if (poll && poll())
                return Stop::INTERRUPTED;
            continue;
        }
        run::DebugRegisters r = machine_->registers();
        std::uint32_t at = run::linear_address(r.cs, r.ip);
        if (breakpoint_stops(at))
            return Stop::BREAKPOINT;
        for (const Target& t : targets)
            if (t.address == at && r.sp >= t.min_sp)
                return Stop::STOPPED;
    }
}

Stop Debugger::start()
{
    begin_action();
    const Function* main_function = info_.function_named("main");
    if (!main_function)
        return Stop::STOPPED;
    std::optional<std::uint16_t> first = info_.first_line_address(*main_function);
    if (!first)
        return Stop::STOPPED;
    return run_until({{code_address(*first), 0}});
}

Stop Debugger::go()
{
    begin_action();
    return run_until({});
}

int Debugger::main_file() const
{
    const Function* f = info_.function_named("main");
    std::optional<std::uint16_t> first = f ? info_.first_line_address(*f) : std::nullopt;
    const LineEntry* entry = first ? info_.line_containing(*first) : nullptr;
    return entry ? entry->file : 0;
}

Stop Debugger::step_instruction()
{
    begin_action();
    return machine_->step() == run::Halt::ENDED ? Stop::ENDED : Stop::STOPPED;
}

Stop Debugger::finish_call(std::uint16_t return_ip, std::uint16_t min_sp)
{
    return run_until({{code_address(return_ip), min_sp}});
}

void Debugger::note_return(const Function* left)
{
    if (!left)
        return;
    std::uint16_t ax = machine_->registers().ax;
    return_note_ = left->name + " returned " + std::to_string(static_cast<std::int16_t>(ax)) + " (AX=" + hex(ax, 4) + ")";
}

// Steps instructions until the start of another line, or of this one again from behind (a loop
// came round); a later start of the same line (a for loop's test after its start) is passed.
// Calls into code without lines (the C library) are run through, as every call is when
// stepping over. A return into a caller stops at once, in the middle of the caller's line; a
// return into code without lines (main's end) runs on.
Stop Debugger::step_line(bool over)
{
    begin_action();
    std::uint16_t start_ip = ip();
    const SourceLine start_line = line();
    for (int n = 0; n < max_single_steps; ++n) {
        if (n % slice == slice - 1 && poll && poll())
            return Stop::INTERRUPTED;
        run::DebugRegisters r = machine_->registers();
        std::uint8_t code[8];
        for (std::uint16_t i = 0; i < sizeof code; ++i)
            code[i] = machine_->read_byte(run::linear_address(r.cs, static_cast<std::uint16_t>(r.ip + i)));
        std::span<const std::uint8_t> bytes(code, sizeof code);
        bool call = is_call(bytes);
        bool ret = is_return(code[0]);
        const Function* leaving = ret ? info_.function_at(r.ip) : nullptr;
        std::uint16_t return_ip = static_cast<std::uint16_t>(r.ip + disassemble(bytes, r.ip).length);
        if (call && over) {
            Stop s = finish_call(return_ip, r.sp);
            if (s != Stop::STOPPED)
                return s;
        } else {
            if (machine_->step() == run::Halt::ENDED)
                return Stop::ENDED;
            std::uint16_t now = ip();
            if (call && !info_.function_at(now)) {
                Stop s = finish_call(return_ip, r.sp);
                if (s != Stop::STOPPED)
                    return s;
            } else if (ret) {
                if (!info_.function_at(now))
                    return run_until({});
                note_return(leaving);
                return Stop::STOPPED;
            }
        }
        std::uint16_t now = ip();
        if (info_.is_line_start(now)) {
            const SourceLine here = line_at(now);
            const bool same_line = here.file == start_line.file && here.line == start_line.line;
            if (!same_line || now <= start_ip)
                return breakpoint_stops(code_address(now)) ? Stop::BREAKPOINT : Stop::STOPPED;
        }
        if (!info_.function_at(now) && !has_source())
            return Stop::STOPPED;
    }
    return Stop::INTERRUPTED;
}

Stop Debugger::step_into()
{
    if (!has_source())
        return step_instruction();
    return step_line(false);
}

Stop Debugger::step_over()
{
    if (!has_source())
        return step_instruction();
    return step_line(true);
}

std::pair<std::uint16_t, std::uint16_t> Debugger::return_of_innermost()
{
    run::DebugRegisters r = machine_->registers();
    const Function* f = info_.function_at(r.ip);
    std::uint8_t op = machine_->read_byte(code_address(r.ip));
    if (f && (r.ip == f->start || is_return(op)))
        return {data_word(r.sp), r.bp};
    if (f && (r.ip == f->start + 1 || op == 0x5D))  // after PUSH BP, or at POP BP
        return {data_word(static_cast<std::uint16_t>(r.sp + 2)), data_word(r.sp)};
    return {data_word(static_cast<std::uint16_t>(r.bp + 2)), data_word(r.bp)};
}

Stop Debugger::step_out()
{
    begin_action();
    run::DebugRegisters r = machine_->registers();
    const Function* f = info_.function_at(r.ip);
    if (!f)
        return run_until({});
    std::uint8_t op = machine_->read_byte(code_address(r.ip));
    std::uint16_t min_sp;
    if (r.ip == f->start || is_return(op))
        min_sp = static_cast<std::uint16_t>(r.sp + 2);
    else if (r.ip == f->start + 1 || op == 0x5D)
        min_sp = static_cast<std::uint16_t>(r.sp + 4);
    else
        min_sp = static_cast<std::uint16_t>(r.bp + 4);
    Stop s = finish_call(return_of_innermost().first, min_sp);
    if (s == Stop::STOPPED && !info_.function_at(ip()))
        return run_until({});
    if (s == Stop::STOPPED)
        note_return(f);
    return s;
}

Stop Debugger::run_to(int file, int line)
{
    begin_action();
    std::optional<int> with_code = info_.line_with_code(file, line);
    if (!with_code)
        return run_until({});
    std::vector<Target> targets;
    for (std::uint16_t offset : info_.line_addresses(file, *with_code))
        targets.push_back({code_address(offset), 0});
    return run_until(targets);
}

std::optional<Location> Debugger::line_location(int file, int line) const
{
    std::optional<int> with_code = info_.line_with_code(file, line);
    if (!with_code)
        return std::nullopt;
    return Location{file, *with_code, 0};
}

std::optional<Location> Debugger::locate(const std::string& typed, std::string& error)
{
    std::string text = trimmed(typed);
    std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        std::string name = trimmed(text.substr(0, colon)), number = trimmed(text.substr(colon + 1));
        int line = 0;
        for (char c : number) {
            if (c < '0' || c > '9' || line > 99999) {
                error = "a line number after the colon, not " + number;
                return std::nullopt;
            }
            line = line * 10 + (c - '0');
        }
        for (std::size_t file = 0; file < info_.files.size(); ++file) {
            if (!file_matches(info_.files[file], name))
                continue;
            std::optional<Location> where = line_location(static_cast<int>(file), line);
            if (!where)
                error = "no code on or after line " + number + " of " + name;
            return where;
        }
        error = "no file " + name + " in the program's debug information";
        return std::nullopt;
    }
    if (const Function* f = info_.function_named(text)) {
        std::optional<std::uint16_t> first = info_.first_line_address(*f);
        if (first) {
            SourceLine where = line_at(*first);
            return Location{where.file, where.line, 0};
        }
    }
    Evaluator evaluator(info_, [this](std::uint16_t offset) { return data_byte(offset); }, frame(),
                        machine_->registers());
    evaluator.hexadecimal_numbers(true);
    std::optional<CValue> value = evaluator.evaluate(text, error);
    if (!value)
        return std::nullopt;
    if (value->lvalue) {
        error = text + " is data, not a place in the code";
        return std::nullopt;
    }
    return Location{-1, 0, evaluator.number_of(*value)};
}

int Debugger::find_breakpoint(const Location& where) const
{
    for (const Breakpoint& b : breakpoints_)
        if (b.where == where)
            return b.id;
    return 0;
}

int Debugger::set_breakpoint(Location where)
{
    if (where.file >= 0) {
        std::optional<Location> with_code = line_location(where.file, where.line);
        if (!with_code)
            return 0;
        where = *with_code;
    }
    if (int id = find_breakpoint(where))
        return id;
    Breakpoint b;
    b.id = next_breakpoint_++;
    b.where = where;
    breakpoints_.push_back(b);
    return b.id;
}

bool Debugger::remove_breakpoint(int id)
{
    auto found = std::find_if(breakpoints_.begin(), breakpoints_.end(), [id](const Breakpoint& b) { return b.id == id; });
    if (found == breakpoints_.end())
        return false;
    breakpoints_.erase(found);
    return true;
}

Breakpoint* Debugger::breakpoint(int id)
{
    for (Breakpoint& b : breakpoints_)
        if (b.id == id)
            return &b;
    return nullptr;
}

std::vector<CallFrame> Debugger::call_stack(std::size_t limit)
{
    std::vector<CallFrame> frames;
    run::DebugRegisters r = machine_->registers();
    const Function* f = info_.function_at(r.ip);
    CallFrame innermost{f, r.ip, r.bp};
    if (f) {
        std::uint8_t op = machine_->read_byte(code_address(r.ip));
        if (r.ip == f->start || is_return(op))
            innermost.bp = static_cast<std::uint16_t>(r.sp - 2);
        else if (r.ip == f->start + 1 || op == 0x5D)
            innermost.bp = r.sp;
    }
    frames.push_back(innermost);
    auto [return_ip, caller_bp] = return_of_innermost();
    std::uint16_t previous_bp = innermost.bp;
    // Each caller's frame lies above its callee's; the walk ends at code without debug
    // information (the start-up code that called main) or at a chain that does not go up.
    while (frames.size() < limit && frames.back().function) {
        const Function* caller = info_.function_at(return_ip);
        if (!caller || caller_bp <= previous_bp)
            break;
        frames.push_back({caller, return_ip, caller_bp});
        previous_bp = caller_bp;
        return_ip = data_word(static_cast<std::uint16_t>(caller_bp + 2));
        caller_bp = data_word(caller_bp);
    }
    return frames;
}

bool Debugger::select_frame(std::size_t index)
{
    if (index >= call_stack(index + 1).size())
        return false;
    selected_frame_ = index;
    return true;
}

Frame Debugger::frame()
{
    std::vector<CallFrame> frames = call_stack(selected_frame_ + 1);
    const CallFrame& chosen = frames[std::min(selected_frame_, frames.size() - 1)];
    return Frame{chosen.function, chosen.bp};
}

std::optional<std::string> Debugger::evaluate(const std::string& expression, std::string& error, bool allow_changes,
                                              bool* changed)
{
    Evaluator evaluator(info_, [this](std::uint16_t offset) { return data_byte(offset); }, frame(),
                        machine_->registers());
    if (allow_changes)
        evaluator.allow_changes(
            [this](std::uint16_t offset, std::uint8_t value) {
                machine_->write_byte(run::linear_address(machine_->registers().ds, offset), value);
            },
            [this](const run::DebugRegisters& r) { machine_->set_registers(r); });
    std::optional<CValue> value = evaluator.evaluate(expression, error);
    if (changed)
        *changed = evaluator.changed();
    if (!value)
        return std::nullopt;
    return evaluator.format(*value);
}

std::optional<bool> Debugger::condition_true(const std::string& expression, std::string& error)
{
    Evaluator evaluator(info_, [this](std::uint16_t offset) { return data_byte(offset); }, frame(),
                        machine_->registers());
    std::optional<CValue> value = evaluator.evaluate(expression, error);
    if (!value)
        return std::nullopt;
    return evaluator.number_of(*value) != 0;
}

std::string Debugger::arguments(const CallFrame& call)
{
    if (!call.function)
        return "";
    Evaluator evaluator(info_, [this](std::uint16_t offset) { return data_byte(offset); },
                        Frame{call.function, call.bp}, machine_->registers());
    std::string text;
    for (const Variable& v : call.function->locals) {
        if (!v.in_frame || v.offset < 4)
            continue;  // locals lie below BP, parameters from BP+4 up
        std::string error;
        std::optional<CValue> value = evaluator.evaluate(v.name, error);
        text += (text.empty() ? "" : ", ") + v.name + " = " + (value ? evaluator.format(*value) : error);
    }
    return text;
}

std::vector<WatchItem> Debugger::locals()
{
    std::vector<WatchItem> items;
    const Function* f = frame().function;
    if (!f)
        return items;
    for (const Variable& v : f->locals) {
        std::string error;
        std::optional<std::string> value = evaluate(v.name, error);
        items.push_back({v.name, value ? *value : error});
    }
    return items;
}

std::vector<std::string> Debugger::register_lines()
{
    run::DebugRegisters r = machine_->registers();
    static constexpr struct {
        std::uint16_t bit;
        char letter;
    } flag_letters[] = {{0x800, 'O'}, {0x400, 'D'}, {0x200, 'I'}, {0x80, 'S'}, {0x40, 'Z'},
                        {0x10, 'A'}, {0x4, 'P'}, {0x1, 'C'}};
    std::string flags;
    for (const auto& f : flag_letters)
        flags += (r.flags & f.bit) ? f.letter : '-';
    return {
        "AX=" + hex(r.ax, 4) + " BX=" + hex(r.bx, 4) + " CX=" + hex(r.cx, 4) + " DX=" + hex(r.dx, 4) +
            " SP=" + hex(r.sp, 4) + " BP=" + hex(r.bp, 4) + " SI=" + hex(r.si, 4) + " DI=" + hex(r.di, 4),
        "DS=" + hex(r.ds, 4) + " ES=" + hex(r.es, 4) + " SS=" + hex(r.ss, 4) + " CS=" + hex(r.cs, 4) +
            " IP=" + hex(r.ip, 4) + " FLAGS=" + hex(r.flags, 4) + " " + flags,
    };
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> Debugger::memory_address(const std::string& text,
                                                                               std::string& error)
{
    Evaluator evaluator(info_, [this](std::uint16_t offset) { return data_byte(offset); }, frame(),
                        machine_->registers());
    evaluator.hexadecimal_numbers(true);
    std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        std::optional<CValue> segment = evaluator.evaluate(text.substr(0, colon), error);
        std::optional<CValue> offset = segment ? evaluator.evaluate(text.substr(colon + 1), error) : std::nullopt;
        if (!offset)
            return std::nullopt;
        return std::make_pair(evaluator.number_of(*segment), evaluator.number_of(*offset));
    }
    std::optional<CValue> value = evaluator.evaluate(text, error);
    if (!value)
        return std::nullopt;
    return std::make_pair(machine_->registers().ds, value->lvalue ? value->address : evaluator.number_of(*value));
}

std::vector<std::string> Debugger::memory_lines(std::uint16_t segment, std::uint16_t offset, int rows)
{
    std::vector<std::string> lines;
    for (int row = 0; row < rows; ++row) {
        std::uint16_t at = static_cast<std::uint16_t>(offset + row * 16);
        std::string text = hex(segment, 4) + ":" + hex(at, 4) + " ", chars;
        for (std::uint16_t i = 0; i < 16; ++i) {
            std::uint8_t b = machine_->read_byte(run::linear_address(segment, static_cast<std::uint16_t>(at + i)));
            text += " " + hex(b, 2);
            chars += (b >= 32 && b < 127) ? static_cast<char>(b) : '.';
        }
        lines.push_back(text + "  " + chars);
    }
    return lines;
}

Disassembly Debugger::instruction_at(std::uint16_t offset)
{
    std::uint8_t code[8];
    for (std::uint16_t i = 0; i < sizeof code; ++i)
        code[i] = machine_->read_byte(code_address(static_cast<std::uint16_t>(offset + i)));
    return disassemble(std::span<const std::uint8_t>(code, sizeof code), offset);
}

std::string Debugger::line_of_instruction(std::uint16_t at)
{
    Disassembly d = instruction_at(at);
    std::string bytes;
    for (unsigned i = 0; i < d.length; ++i)
        bytes += hex(machine_->read_byte(code_address(static_cast<std::uint16_t>(at + i))), 2);
    bytes.resize(std::max<std::size_t>(bytes.size(), 12), ' ');
    return hex(at, 4) + "  " + bytes + "  " + d.text;
}

std::string Debugger::instruction_line() { return line_of_instruction(ip()); }

std::vector<std::string> Debugger::code_lines(int rows)
{
    const std::uint16_t at = ip();
    // Instructions before CS:IP are found by decoding forward from a known start: the current
    // function's, else its line's; a start that does not lead to CS:IP exactly is not used.
    std::vector<std::uint16_t> starts;
    const Function* f = info_.function_at(at);
    const LineEntry* entry = info_.line_containing(at);
    for (std::uint16_t from : {f ? f->start : at, entry ? entry->address : at, at}) {
        starts.clear();
        std::uint16_t pc = from;
        while (pc < at && at - pc < 1024) {
            starts.push_back(pc);
            pc = static_cast<std::uint16_t>(pc + instruction_at(pc).length);
        }
        if (pc == at)
            break;
    }
    const std::size_t before = std::min<std::size_t>(starts.size(), static_cast<std::size_t>(std::max(rows / 3, 1)));
    std::vector<std::string> lines;
    for (std::size_t i = starts.size() - before; i < starts.size(); ++i)
        lines.push_back("   " + line_of_instruction(starts[i]));
    std::uint16_t pc = at;
    while (static_cast<int>(lines.size()) < rows) {
        lines.push_back((pc == at ? "=> " : "   ") + line_of_instruction(pc));
        pc = static_cast<std::uint16_t>(pc + instruction_at(pc).length);
    }
    return lines;
}

std::vector<std::uint16_t> Debugger::screen_cells()
{
    std::vector<std::uint16_t> cells(80 * 25);
    const std::uint32_t page = video_memory + (machine_->read_byte(bda_active_page) & 7u) * 0x1000u;
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = static_cast<std::uint16_t>(machine_->read_byte(static_cast<std::uint32_t>(page + 2 * i)) |
                                              machine_->read_byte(static_cast<std::uint32_t>(page + 2 * i + 1)) << 8);
    return cells;
}

std::string Debugger::end_text() const
{
    run::RunResult r = machine_->result();
    if (r.kind == run::StopKind::EXITED)
        return "Program ended with exit code " + std::to_string(r.status);
    return "Program stopped: " + r.message;
}

}  // namespace velta::debug
