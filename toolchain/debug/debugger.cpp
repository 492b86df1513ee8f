#include "debugger.h"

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

std::uint16_t Debugger::ip() { return machine_->registers().ip; }

SourceLine Debugger::line()
{
    const LineEntry* entry = info_.line_containing(ip());
    if (!entry)
        return {};
    return {entry->file, entry->line};
}

const Function* Debugger::function() { return info_.function_at(ip()); }

std::set<std::uint32_t> Debugger::breakpoint_addresses()
{
    std::set<std::uint32_t> addresses;
    for (const auto& [file, line] : breakpoints_)
        for (std::uint16_t offset : info_.line_addresses(file, line))
            addresses.insert(code_address(offset));
    return addresses;
}

Stop Debugger::run_until(const std::vector<Target>& targets)
{
    std::set<std::uint32_t> user = breakpoint_addresses();
    std::set<std::uint32_t> all = user;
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
        if (user.count(at))
            return Stop::BREAKPOINT;
        for (const Target& t : targets)
            if (t.address == at && r.sp >= t.min_sp)
                return Stop::STOPPED;
    }
}

Stop Debugger::start()
{
    const Function* main_function = info_.function_named("main");
    if (!main_function)
        return Stop::STOPPED;
    std::optional<std::uint16_t> first = info_.first_line_address(*main_function);
    if (!first)
        return Stop::STOPPED;
    return run_until({{code_address(*first), 0}});
}

Stop Debugger::go() { return run_until({}); }

int Debugger::main_file() const
{
    const Function* f = info_.function_named("main");
    std::optional<std::uint16_t> first = f ? info_.first_line_address(*f) : std::nullopt;
    const LineEntry* entry = first ? info_.line_containing(*first) : nullptr;
    return entry ? entry->file : 0;
}

Stop Debugger::step_instruction()
{
    return machine_->step() == run::Halt::ENDED ? Stop::ENDED : Stop::STOPPED;
}

Stop Debugger::finish_call(std::uint16_t return_ip, std::uint16_t min_sp)
{
    return run_until({{code_address(return_ip), min_sp}});
}

// Steps instructions until the start of a line. Calls into code without lines (the C library)
// are run through, as every call is when stepping over. A return into a caller stops at once,
// in the middle of the caller's line; a return into code without lines (main's end) runs on.
Stop Debugger::step_line(bool over)
{
    std::uint16_t start_ip = ip();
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
                    return go();
                return Stop::STOPPED;
            }
        }
        std::uint16_t now = ip();
        if (info_.is_line_start(now) && now != start_ip)
            return breakpoint_addresses().count(code_address(now)) ? Stop::BREAKPOINT : Stop::STOPPED;
        if (info_.is_line_start(now) && now == start_ip)
            return Stop::STOPPED;  // a loop on one line came round again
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

Stop Debugger::step_out()
{
    run::DebugRegisters r = machine_->registers();
    const Function* f = info_.function_at(r.ip);
    if (!f)
        return go();
    auto word = [&](std::uint16_t offset) {
        return static_cast<std::uint16_t>(data_byte(offset) | (data_byte(static_cast<std::uint16_t>(offset + 1)) << 8));
    };
    std::uint8_t op = machine_->read_byte(code_address(r.ip));
    std::uint16_t return_ip, min_sp;
    if (r.ip == f->start || is_return(op)) {
        return_ip = word(r.sp);
        min_sp = static_cast<std::uint16_t>(r.sp + 2);
    } else if (r.ip == f->start + 1 || op == 0x5D) {  // after PUSH BP, or at POP BP
        return_ip = word(static_cast<std::uint16_t>(r.sp + 2));
        min_sp = static_cast<std::uint16_t>(r.sp + 4);
    } else {
        return_ip = word(static_cast<std::uint16_t>(r.bp + 2));
        min_sp = static_cast<std::uint16_t>(r.bp + 4);
    }
    Stop s = finish_call(return_ip, min_sp);
    if (s == Stop::STOPPED && !info_.function_at(ip()))
        return go();
    return s;
}

Stop Debugger::run_to(int file, int line)
{
    std::optional<int> with_code = info_.line_with_code(file, line);
    if (!with_code)
        return go();
    std::vector<Target> targets;
    for (std::uint16_t offset : info_.line_addresses(file, *with_code))
        targets.push_back({code_address(offset), 0});
    return run_until(targets);
}

std::optional<int> Debugger::toggle_breakpoint(int file, int line)
{
    std::optional<int> with_code = info_.line_with_code(file, line);
    if (!with_code)
        return std::nullopt;
    auto key = std::make_pair(file, *with_code);
    if (breakpoints_.erase(key))
        return std::nullopt;
    breakpoints_.insert(key);
    return *with_code;
}

Frame Debugger::frame()
{
    run::DebugRegisters r = machine_->registers();
    Frame frame;
    frame.function = info_.function_at(r.ip);
    frame.bp = r.bp;
    if (frame.function) {
        std::uint8_t op = machine_->read_byte(code_address(r.ip));
        if (r.ip == frame.function->start || is_return(op))
            frame.bp = static_cast<std::uint16_t>(r.sp - 2);
        else if (r.ip == frame.function->start + 1 || op == 0x5D)
            frame.bp = r.sp;
    }
    return frame;
}

std::optional<std::string> Debugger::evaluate(const std::string& expression, std::string& error)
{
    Evaluator evaluator(info_, [this](std::uint16_t offset) { return data_byte(offset); }, frame(),
                        machine_->registers());
    std::optional<CValue> value = evaluator.evaluate(expression, error);
    if (!value)
        return std::nullopt;
    return evaluator.format(*value);
}

std::vector<WatchItem> Debugger::locals()
{
    std::vector<WatchItem> items;
    const Function* f = function();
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

std::vector<std::string> Debugger::memory_lines(std::uint16_t offset, int rows)
{
    std::vector<std::string> lines;
    for (int row = 0; row < rows; ++row) {
        std::uint16_t at = static_cast<std::uint16_t>(offset + row * 16);
        std::string text = hex(at, 4) + " ", chars;
        for (std::uint16_t i = 0; i < 16; ++i) {
            std::uint8_t b = data_byte(static_cast<std::uint16_t>(at + i));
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

std::string Debugger::instruction_line()
{
    std::uint16_t at = ip();
    Disassembly d = instruction_at(at);
    std::string bytes;
    for (unsigned i = 0; i < d.length; ++i)
        bytes += hex(machine_->read_byte(code_address(static_cast<std::uint16_t>(at + i))), 2);
    bytes.resize(std::max<std::size_t>(bytes.size(), 12), ' ');
    return hex(at, 4) + "  " + bytes + "  " + d.text;
}

std::string Debugger::end_text() const
{
    run::RunResult r = machine_->result();
    if (r.kind == run::StopKind::EXITED)
        return "Program ended with exit code " + std::to_string(r.status);
    return "Program stopped: " + r.message;
}

}  // namespace velta::debug
