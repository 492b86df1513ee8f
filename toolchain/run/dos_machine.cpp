#include "dos_machine.h"

#include "debug_machine.h"

#include "instruction_length.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <span>
#include <poll.h>
#include <sys/stat.h>
#include <csignal>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>
#include <unordered_map>

namespace velta::run {

namespace {

// Console output passes through the cursor tracking byte by byte; tracing coverage there only
// slows the fuzzing of programs that write a lot.
#if defined(__clang__)
#define VELTA_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define VELTA_NO_COVERAGE
#endif

constexpr std::uint32_t memory_size = 0x100000;
constexpr std::uint16_t bios_segment = 0xF000;      // interrupt stubs: INT n; IRET at F000:n*4
constexpr std::uint16_t environment_segment = 0x0F00;
constexpr std::uint32_t carry_flag = 0x0001;
constexpr std::uint32_t zero_flag = 0x0040;
constexpr std::uint32_t interrupt_flag = 0x0200;
constexpr unsigned max_handles = 20;
constexpr std::size_t max_path = 128;

enum DosError : std::uint16_t {
    DOS_INVALID_FUNCTION = 1,
    DOS_FILE_NOT_FOUND = 2,
    DOS_PATH_NOT_FOUND = 3,
    DOS_TOO_MANY_FILES = 4,
    DOS_ACCESS_DENIED = 5,
    DOS_INVALID_HANDLE = 6,
    DOS_INVALID_ACCESS = 12,
    DOS_FILE_EXISTS = 80,
};

std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// ASCII to the BIOS key word a PC keyboard gives for it (scan code high, character low).
std::uint16_t key_word(std::uint8_t ch)
{
    static constexpr char row_keys[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
    if (ch == 13) return 0x1C0D;
    if (ch == 27) return 0x011B;
    if (ch == 8) return 0x0E08;
    if (ch == 9) return 0x0F09;
    if (ch == ' ') return 0x3920;
    if (ch >= '1' && ch <= '9') return static_cast<std::uint16_t>(((ch - '1' + 2) << 8) | ch);
    if (ch == '0') return 0x0B30;
    std::uint8_t lower = static_cast<std::uint8_t>(std::tolower(ch));
    if (lower >= 'a' && lower <= 'z') {
        for (unsigned i = 0; i < sizeof row_keys - 1; ++i)
            if (row_keys[i] == lower)
                return static_cast<std::uint16_t>(((0x10 + i) << 8) | ch);
    }
    if (ch >= 1 && ch <= 26)
        return static_cast<std::uint16_t>((key_word(static_cast<std::uint8_t>('a' + ch - 1)) & 0xFF00) | ch);
    return ch;
}

// While a program runs on a terminal, keys reach it one at a time and unechoed, as from a PC
// keyboard; the machine echoes what DOS would. The old mode comes back at the end of the run and
// when a signal ends the process.
termios saved_mode;
int saved_mode_fd = -1;

void restore_terminal_and_reraise(int signal_number)
{
    if (saved_mode_fd >= 0)
        ::tcsetattr(saved_mode_fd, TCSANOW, &saved_mode);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

class KeyboardMode {
public:
    explicit KeyboardMode(int fd)
    {
        if (!::isatty(fd) || ::tcgetattr(fd, &saved_mode) != 0)
            return;
        termios raw = saved_mode;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl+Z is DOS's end of input, not a suspend
        saved_mode_fd = fd;
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(signal_number, restore_terminal_and_reraise);
        active_ = ::tcsetattr(fd, TCSANOW, &raw) == 0;
        if (!active_)
            saved_mode_fd = -1;
    }
    ~KeyboardMode()
    {
        if (!active_)
            return;
        ::tcsetattr(saved_mode_fd, TCSANOW, &saved_mode);
        saved_mode_fd = -1;
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(signal_number, SIG_DFL);
    }
    KeyboardMode(const KeyboardMode&) = delete;
    KeyboardMode& operator=(const KeyboardMode&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
};

struct Handle {
    bool open = false;
    int fd = -1;
    bool host_owned = false;  // a file this run opened and must close
    bool null_device = false;
};

class Machine {
public:
    Machine(const RunOptions& options)
        : options_(options), keyboard_mode_(options.input_fd),
          terminal_echoes_(::isatty(options.input_fd) && !keyboard_mode_.active())
    {
    }
    ~Machine()
    {
        for (Handle& handle : handles_)
            if (handle.open && handle.host_owned)
                ::close(handle.fd);
        if (uc_)
            uc_close(uc_);
    }

    RunResult run(const std::vector<std::uint8_t>& image)
    {
        if (std::optional<RunResult> failed = start(image))
            return *failed;
        // `until` lies past the first megabyte, where no code can be: only a stop ends the run.
        uc_err err = uc_emu_start(uc_, linear(load_segment, 0x100), memory_size + 1, 0, 0);
        return finish(err);
    }

    // Everything before the first instruction; a result when the program cannot start.
    std::optional<RunResult> start(const std::vector<std::uint8_t>& image)
    {
        if (image.size() > max_image)
            return cannot_run("program too big for a .COM: " + std::to_string(image.size()) + " bytes");
        std::string tail;
        for (const std::string& arg : options_.args)
            tail += " " + arg;
        if (tail.size() > 126)
            return cannot_run("command tail longer than 126 characters");

        if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK)
            return cannot_run("cannot start the emulator");
        uc_mem_map(uc_, 0, memory_size, UC_PROT_ALL);
        program_end_ = 0x100 + static_cast<std::uint32_t>(image.size());
        set_up_memory(image, tail);
        set_up_handles();

        uc_hook intr_hook, block_hook, write_hook;
        if (options_.guard_emulator_aborts) {
            for (std::size_t i = 0; i < image.size(); ++i)
                if (aborting_form(std::span<const std::uint8_t>(image).subspan(i)))
                    return fault_before_start(0x100 + static_cast<std::uint32_t>(i));
            uc_hook_add(uc_, &write_hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Machine::on_write), this, 1, 0);
        }
        uc_hook_add(uc_, &intr_hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Machine::on_interrupt), this, 1, 0);
        uc_hook_add(uc_, &block_hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Machine::on_block), this, 1, 0);

        write_reg(UC_X86_REG_CS, load_segment);
        for (int reg : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
            write_reg(reg, load_segment);
        write_reg(UC_X86_REG_SP, 0xFFFE);
        write_reg(UC_X86_REG_AX, 0);
        write_reg(UC_X86_REG_BX, 0);
        write_reg(UC_X86_REG_CX, 0x00FF);
        write_reg(UC_X86_REG_DX, load_segment);
        write_reg(UC_X86_REG_SI, 0x0100);
        write_reg(UC_X86_REG_DI, 0xFFFE);
        write_reg(UC_X86_REG_BP, 0x091C);
        write_reg(UC_X86_REG_FLAGS, interrupt_flag | 0x0002);
        write_reg(UC_X86_REG_IP, 0x100);
        return std::nullopt;
    }

    RunResult finish(uc_err err)
    {
        std::fflush(options_.output);
        if (!stopped_) {
            std::uint16_t cs = read_reg(UC_X86_REG_CS), ip = read_reg(UC_X86_REG_IP);
            if (err == UC_ERR_INSN_INVALID)
                stop(StopKind::FAULT, STATUS_FAULT, "invalid instruction at " + address_text(cs, ip));
            else if (err != UC_ERR_OK)
                stop(StopKind::FAULT, STATUS_FAULT,
                     std::string("emulation failed at ") + address_text(cs, ip) + ": " + uc_strerror(err));
            else
                stop(StopKind::OUTSIDE, STATUS_OUTSIDE, "execution left the program at " + address_text(cs, ip));
        }
        result_.instructions = instructions_;
        return result_;
    }

    // ---- debug control ----

    bool stopped() const { return stopped_; }
    static bool aborts_emulator(std::span<const std::uint8_t> code) { return aborting_form(code); }
    void fault_at(std::uint16_t cs, std::uint16_t ip)
    {
        stop(StopKind::FAULT, STATUS_FAULT, "instruction the emulator cannot run at " + address_text(cs, ip));
    }
    const RunResult& result() const { return result_; }
    std::uint16_t reg(int id) { return read_reg(id); }
    void set_reg(int id, std::uint16_t value) { write_reg(id, value); }
    std::uint8_t peek(std::uint32_t address) { return read_byte(address); }
    void poke(std::uint32_t address, std::uint8_t value) { write_byte(address, value); }

    // Runs from CS:IP: `count` instructions (0: until stopped), the code hook watching the
    // breakpoints when given. Returns true when a breakpoint or the watcher stopped it.
    using Watch = bool (*)(void* context, std::uint32_t address);
    bool resume(std::uint64_t count, Watch watch, void* context)
    {
        watch_ = watch;
        watch_context_ = context;
        watched_ = false;
        // Installed once: adding or removing a hook makes the emulator translate everything anew.
        if (watch && !code_hook_installed_) {
            uc_hook code_hook{};
            uc_hook_add(uc_, &code_hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Machine::on_code), this, 1, 0);
            code_hook_installed_ = true;
        }
        std::uint16_t cs = read_reg(UC_X86_REG_CS), ip = read_reg(UC_X86_REG_IP);
        uc_err err = uc_emu_start(uc_, linear(cs, ip), memory_size + 1, 0, count);
        watch_ = nullptr;
        std::fflush(options_.output);
        if (stopped_ || watched_)
            return watched_ && !stopped_;
        if (err != UC_ERR_OK || count == 0)
            finish(err);
        return false;
    }

private:
    static void on_code(uc_engine*, std::uint64_t address, std::uint32_t, void* self)
    {
        auto* machine = static_cast<Machine*>(self);
        if (machine->watch_ && !machine->stopped_ && machine->watch_(machine->watch_context_, static_cast<std::uint32_t>(address))) {
            machine->watched_ = true;
            uc_emu_stop(machine->uc_);
        }
    }

    Watch watch_ = nullptr;
    bool code_hook_installed_ = false;
    void* watch_context_ = nullptr;
    bool watched_ = false;

    static std::uint32_t linear(std::uint16_t segment, std::uint16_t offset)
    {
        return (static_cast<std::uint32_t>(segment) << 4) + offset;
    }

    static std::string address_text(std::uint16_t segment, std::uint16_t offset)
    {
        return hex(segment, 4) + ":" + hex(offset, 4);
    }

    RunResult cannot_run(const std::string& message)
    {
        result_ = {StopKind::CANNOT_RUN, STATUS_CANNOT_RUN, message, 0};
        return result_;
    }

    std::uint16_t read_reg(int reg)
    {
        std::uint16_t value = 0;
        uc_reg_read(uc_, reg, &value);
        return value;
    }
    void write_reg(int reg, std::uint32_t value)
    {
        std::uint16_t word = static_cast<std::uint16_t>(value);
        uc_reg_write(uc_, reg, &word);
    }
    std::uint8_t read_byte(std::uint32_t address)
    {
        std::uint8_t value = 0;
        uc_mem_read(uc_, address % memory_size, &value, 1);
        return value;
    }
    void write_byte(std::uint32_t address, std::uint8_t value)
    {
        uc_mem_write(uc_, address % memory_size, &value, 1);
    }
    void write_word(std::uint32_t address, std::uint16_t value)
    {
        write_byte(address, static_cast<std::uint8_t>(value));
        write_byte(address + 1, static_cast<std::uint8_t>(value >> 8));
    }
    std::uint16_t read_word(std::uint32_t address)
    {
        return static_cast<std::uint16_t>(read_byte(address) | (read_byte(address + 1) << 8));
    }
    // Bytes DS:offset .. offset+count-1, wrapping inside the segment as the CPU would.
    // Visits segment:offset .. offset+count-1 as runs of consecutive linear addresses: offsets
    // wrap inside the segment as the CPU's do, addresses wrap at 1 MB as the 8086's do.
    template <typename Visit>
    void for_runs(std::uint16_t segment, std::uint16_t offset, std::size_t count, Visit visit)
    {
        std::size_t done = 0;
        while (done < count) {
            std::uint16_t at = static_cast<std::uint16_t>(offset + done);
            std::size_t run = std::min<std::size_t>(count - done, 0x10000u - at);
            std::uint32_t start = linear(segment, at) % memory_size;
            run = std::min<std::size_t>(run, memory_size - start);
            visit(start, done, run);
            done += run;
        }
    }
    std::vector<std::uint8_t> read_block(std::uint16_t segment, std::uint16_t offset, std::size_t count)
    {
        std::vector<std::uint8_t> bytes(count);
        for_runs(segment, offset, count, [&](std::uint32_t start, std::size_t done, std::size_t run) {
            uc_mem_read(uc_, start, bytes.data() + done, run);
        });
        return bytes;
    }
    void write_block(std::uint16_t segment, std::uint16_t offset, const std::uint8_t* data, std::size_t count)
    {
        for_runs(segment, offset, count, [&](std::uint32_t start, std::size_t done, std::size_t run) {
            uc_mem_write(uc_, start, data + done, run);
        });
    }

    void set_flag(std::uint32_t flag, bool on)
    {
        std::uint16_t flags = read_reg(UC_X86_REG_FLAGS);
        flags = static_cast<std::uint16_t>(on ? flags | flag : flags & ~flag);
        write_reg(UC_X86_REG_FLAGS, flags);
    }

    void set_up_memory(const std::vector<std::uint8_t>& image, const std::string& tail)
    {
        // Interrupt vectors point at stubs that come back to the built-in services.
        for (unsigned n = 0; n < 256; ++n) {
            std::uint32_t stub = linear(bios_segment, static_cast<std::uint16_t>(n * 4));
            write_byte(stub, 0xCD);
            write_byte(stub + 1, static_cast<std::uint8_t>(n));
            write_byte(stub + 2, 0xCF);
            write_word(n * 4, static_cast<std::uint16_t>(n * 4));
            write_word(n * 4 + 2, bios_segment);
        }
        write_environment();

        std::uint32_t psp = linear(load_segment, 0);
        write_byte(psp + 0, 0xCD);  // INT 20h, where a RET from the program's first level lands
        write_byte(psp + 1, 0x20);
        write_word(psp + 2, 0xA000);
        write_word(psp + 0x2C, environment_segment);
        write_byte(psp + 0x50, 0xCD);  // far-call entry to DOS: INT 21h; RETF
        write_byte(psp + 0x51, 0x21);
        write_byte(psp + 0x52, 0xCB);
        for (std::uint32_t fcb : {0x5Cu, 0x6Cu}) {
            write_byte(psp + fcb, 0);
            for (unsigned i = 1; i <= 11; ++i)
                write_byte(psp + fcb + i, ' ');
        }
        write_byte(psp + 0x80, static_cast<std::uint8_t>(tail.size()));
        for (std::size_t i = 0; i < tail.size(); ++i)
            write_byte(psp + 0x81 + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(tail[i]));
        write_byte(psp + 0x81 + static_cast<std::uint32_t>(tail.size()), 0x0D);
        uc_mem_write(uc_, psp + 0x100, image.data(), image.size());
        write_word(psp + 0xFFFE, 0);
    }

    // The variables one after another, each NUL-terminated, an empty string after the last,
    // then the count word 1 and the program's name. A variable that would not leave room for
    // the rest of the block is left out, as is one that a DOS program could not hold.
    void write_environment()
    {
        static constexpr char program_name[] = "C:\\PROGRAM.COM";
        constexpr std::size_t block = (load_segment - environment_segment) * 16u;  // up to the PSP
        constexpr std::size_t tail = 1 + 2 + sizeof program_name;
        std::string bytes;
        for (const std::string& variable : options_.environment) {
            bool printable = variable.find('=') != std::string::npos &&
                             std::all_of(variable.begin(), variable.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; });
            if (printable && bytes.size() + variable.size() + 1 + tail <= block)
                bytes += variable + '\0';
        }
        if (bytes.empty())
            bytes += '\0';
        bytes += '\0';
        bytes += '\1';
        bytes += '\0';
        bytes.append(program_name, sizeof program_name);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            write_byte(linear(environment_segment, static_cast<std::uint16_t>(i)), static_cast<std::uint8_t>(bytes[i]));
    }

    void set_up_handles()
    {
        handles_[0] = {true, options_.input_fd, false, false};
        handles_[1] = {true, 1, false, false};
        handles_[2] = {true, 2, false, false};
        handles_[3] = {true, -1, false, true};  // AUX
        handles_[4] = {true, -1, false, true};  // PRN
    }

    void stop(StopKind kind, int status, const std::string& message)
    {
        if (stopped_)
            return;
        stopped_ = true;
        result_.kind = kind;
        result_.status = status;
        result_.message = message;
        uc_emu_stop(uc_);
    }

    // ---- execution control ----

    // The byte forms that make the emulator library abort when it translates them.
    static bool aborting_form(std::span<const std::uint8_t> code)
    {
        if (code.size() >= 2 && code[0] == 0xFF && (code[1] & 0xC0) == 0xC0) {
            unsigned reg = (code[1] >> 3) & 7;
            return reg == 3 || reg == 5;
        }
        if (code.empty() || code[0] != 0xF0)
            return false;
        std::size_t i = 1;
        while (i < code.size() && i < 5 &&
               (code[i] == 0x26 || code[i] == 0x2E || code[i] == 0x36 || code[i] == 0x3E || code[i] == 0xF0 ||
                code[i] == 0xF2 || code[i] == 0xF3))
            ++i;
        if (i >= code.size())
            return false;
        std::uint8_t op = code[i];
        if (op == 0xA6 || op == 0xA7)
            return true;
        if (i + 1 >= code.size())
            return false;
        std::uint8_t modrm = code[i + 1];
        bool memory = (modrm & 0xC0) != 0xC0;
        if (op == 0x38 || op == 0x39)
            return memory;
        return op >= 0x80 && op <= 0x83 && memory && ((modrm >> 3) & 7) == 7;
    }

    RunResult fault_before_start(std::uint32_t offset)
    {
        result_ = {StopKind::FAULT, STATUS_FAULT,
                   "instruction the emulator cannot run at " + address_text(load_segment, static_cast<std::uint16_t>(offset)),
                   0};
        return result_;
    }

    static void on_write(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t value, void* self)
    {
        static_cast<Machine*>(self)->memory_write(static_cast<std::uint32_t>(address), size, value);
    }

    // Called before the bytes are stored: looks at every form that could now start in or just
    // before them, with memory as it will stand afterwards.
    void memory_write(std::uint32_t address, int size, std::int64_t value)
    {
        constexpr int before = 6, after = 8;
        if (stopped_ || size <= 0 || size > 8)
            return;
        std::uint8_t window[before + 8 + after];
        std::uint32_t start = (address + memory_size - before) % memory_size;
        for (int i = 0; i < before + size + after; ++i)
            uc_mem_read(uc_, (start + static_cast<std::uint32_t>(i)) % memory_size, &window[i], 1);
        for (int i = 0; i < size; ++i)
            window[before + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
        std::span<const std::uint8_t> bytes(window, static_cast<std::size_t>(before + size + after));
        for (int i = 0; i < before + size; ++i) {
            if (aborting_form(bytes.subspan(static_cast<std::size_t>(i)))) {
                std::uint16_t cs = read_reg(UC_X86_REG_CS), ip = read_reg(UC_X86_REG_IP);
                stop(StopKind::FAULT, STATUS_FAULT, "instruction the emulator cannot run, written by " +
                                                        address_text(cs, ip));
                return;
            }
        }
    }

    static void on_block(uc_engine*, std::uint64_t address, std::uint32_t size, void* self)
    {
        static_cast<Machine*>(self)->block(static_cast<std::uint32_t>(address), size);
    }

    void block(std::uint32_t address, std::uint32_t size)
    {
        if (stopped_)
            return;
        if (options_.last_block)
            *options_.last_block = address;
        // The PSP is data except for its two ways back to DOS: INT 20h at 0 and the far call
        // entry at 50h.
        std::uint32_t base = linear(load_segment, 0);
        bool in_program = (address >= base + 0x100 && address < base + program_end_) || address == base ||
                          address == base + 0x50;
        bool in_stubs = address >= linear(bios_segment, 0) && address < linear(bios_segment, 0x400);
        if (!in_program && !in_stubs) {
            std::uint16_t cs = read_reg(UC_X86_REG_CS), ip = read_reg(UC_X86_REG_IP);
            stop(StopKind::OUTSIDE, STATUS_OUTSIDE, "jump outside the program to " + address_text(cs, ip));
            return;
        }
        unsigned count;
        auto cached = block_counts_.find(address);
        if (cached != block_counts_.end() && cached->second.first == size) {
            count = cached->second.second;
        } else {
            std::vector<std::uint8_t> code(size);
            uc_mem_read(uc_, address, code.data(), size);
            count = count_instructions(code);
            block_counts_[address] = {size, count};
        }
        if (options_.max_instructions != 0 && instructions_ + count > options_.max_instructions) {
            stop(StopKind::LIMIT, STATUS_LIMIT,
                 "stopped after " + std::to_string(instructions_) + " instructions (--max-instructions " +
                     std::to_string(options_.max_instructions) + ")");
            return;
        }
        instructions_ += count;
    }

    static void on_interrupt(uc_engine*, std::uint32_t number, void* self)
    {
        static_cast<Machine*>(self)->interrupt(number);
    }

    void unsupported(const std::string& what, std::uint16_t cs, std::uint16_t ip)
    {
        stop(StopKind::UNSUPPORTED, STATUS_UNSUPPORTED, "unsupported " + what + " at " + address_text(cs, ip));
    }

    void interrupt(std::uint32_t number)
    {
        if (stopped_)
            return;
        std::uint16_t cs = read_reg(UC_X86_REG_CS), ip = read_reg(UC_X86_REG_IP);
        // The hook runs with IP past an INT instruction, but at the faulting instruction for a
        // CPU exception; only an INT instruction has CD nn just before IP.
        // INT 3 and INTO have one-byte forms of their own.
        std::uint8_t before = read_byte(linear(cs, static_cast<std::uint16_t>(ip - 1)));
        bool one_byte = (number == 3 && before == 0xCC) || (number == 4 && before == 0xCE);
        bool instruction = one_byte || (read_byte(linear(cs, static_cast<std::uint16_t>(ip - 2))) == 0xCD &&
                                        before == number);
        std::uint16_t at = !instruction ? ip : static_cast<std::uint16_t>(ip - (one_byte ? 1 : 2));
        if (!instruction || number == 0) {
            if (number == 0 && !instruction)
                stop(StopKind::FAULT, STATUS_FAULT, "divide error at " + address_text(cs, at));
            else if (!instruction)
                stop(StopKind::FAULT, STATUS_FAULT, "CPU exception " + std::to_string(number) + " at " +
                                                        address_text(cs, at));
            else
                unsupported("interrupt 00h", cs, at);
            return;
        }
        // A vector the program installed takes the interrupt, except from the stubs that chain
        // back to the built-in services.
        if (cs != bios_segment && installed_[number]) {
            std::uint16_t sp = read_reg(UC_X86_REG_SP);
            std::uint16_t ss = read_reg(UC_X86_REG_SS);
            std::uint16_t flags = read_reg(UC_X86_REG_FLAGS);
            sp = static_cast<std::uint16_t>(sp - 6);
            write_word(linear(ss, static_cast<std::uint16_t>(sp + 4)), flags);
            write_word(linear(ss, static_cast<std::uint16_t>(sp + 2)), cs);
            write_word(linear(ss, sp), ip);
            write_reg(UC_X86_REG_SP, sp);
            write_reg(UC_X86_REG_FLAGS, flags & ~(interrupt_flag | 0x0100));
            write_reg(UC_X86_REG_CS, read_word(number * 4 + 2));
            write_reg(UC_X86_REG_IP, read_word(number * 4));
            return;
        }
        switch (number) {
        case 0x20: exit_program(0); break;
        case 0x21: dos(cs, at); break;
        case 0x10: video(cs, at); break;
        case 0x16: keyboard(cs, at); break;
        default: unsupported("interrupt " + hex(number, 2) + "h", cs, at); break;
        }
    }

    void exit_program(int status)
    {
        std::fflush(options_.output);
        stop(StopKind::EXITED, status, "");
    }

    // ---- console ----

    void console_put(std::uint8_t ch)
    {
        std::fputc(ch, options_.output);
        track_cursor(ch);
    }

    VELTA_NO_COVERAGE void console_write(const std::uint8_t* data, std::size_t count)
    {
        std::fwrite(data, 1, count, options_.output);
        for (std::size_t i = 0; i < count; ++i)
            track_cursor(data[i]);
    }

    // The BIOS cursor follows console output as the teletype moves it.
    VELTA_NO_COVERAGE void track_cursor(std::uint8_t ch)
    {
        switch (ch) {
        case '\r': cursor_col_ = 0; break;
        case '\n': if (cursor_row_ < 24) ++cursor_row_; break;
        case '\b': if (cursor_col_ > 0) --cursor_col_; break;
        case 7: break;
        default:
            if (++cursor_col_ >= 80) {
                cursor_col_ = 0;
                if (cursor_row_ < 24)
                    ++cursor_row_;
            }
        }
    }

    // One byte of console input, or nothing at the end of input.
    std::optional<std::uint8_t> input_byte()
    {
        if (pushed_back_) {
            std::uint8_t ch = *pushed_back_;
            pushed_back_.reset();
            return ch;
        }
        if (input_ended_)
            return std::nullopt;
        std::fflush(options_.output);
        std::uint8_t ch;
        ssize_t got;
        do
            got = ::read(options_.input_fd, &ch, 1);
        while (got < 0 && errno == EINTR);
        if (got != 1) {
            input_ended_ = true;
            return std::nullopt;
        }
        return ch;
    }

    bool input_ready()
    {
        if (pushed_back_)
            return true;
        if (input_ended_)
            return false;
        std::fflush(options_.output);
        pollfd poll_fd{options_.input_fd, POLLIN, 0};
        if (::poll(&poll_fd, 1, 0) <= 0)
            return false;
        pushed_back_ = input_byte();
        return pushed_back_.has_value();
    }

    // DOS echoes console input whether or not it is redirected; only a terminal left in its own
    // line mode has echoed it already.
    bool echo_input() const { return !terminal_echoes_; }

    // Whether a byte of input arrives within `milliseconds`; it is kept for the next read.
    bool byte_within(int milliseconds)
    {
        if (pushed_back_)
            return true;
        if (input_ended_)
            return false;
        pollfd poll_fd{options_.input_fd, POLLIN, 0};
        if (::poll(&poll_fd, 1, milliseconds) <= 0)
            return false;
        pushed_back_ = input_byte();
        return pushed_back_.has_value();
    }

    // The rest of a terminal's key sequence after ESC, as the BIOS word of that key: cursor and
    // editing keys, F1-F10, Ctrl with the cursor keys and Alt+letter. A lone ESC is the ESC key.
    std::uint16_t escape_key()
    {
        constexpr int wait = 30;
        if (!byte_within(wait))
            return 0x011B;
        std::uint8_t first = *input_byte();
        if (first != '[' && first != 'O') {
            std::uint16_t word = key_word(first);
            if (std::isalpha(first))
                return static_cast<std::uint16_t>(word & 0xFF00);
            return 0x011B;
        }
        std::string params;
        std::uint8_t final = 0;
        while (params.size() < 8 && byte_within(wait)) {
            std::uint8_t ch = *input_byte();
            if (ch >= 0x40 && ch <= 0x7E) {
                final = ch;
                break;
            }
            params += static_cast<char>(ch);
        }
        bool ctrl = params.find(";5") != std::string::npos;
        int number = std::atoi(params.c_str());
        switch (final) {
        case 'A': return 0x4800;
        case 'B': return 0x5000;
        case 'C': return ctrl ? 0x7400 : 0x4D00;
        case 'D': return ctrl ? 0x7300 : 0x4B00;
        case 'H': return ctrl ? 0x7700 : 0x4700;
        case 'F': return ctrl ? 0x7500 : 0x4F00;
        case 'P': case 'Q': case 'R': case 'S': return static_cast<std::uint16_t>((0x3B + final - 'P') << 8);
        case '~':
            switch (number) {
            case 1: case 7: return ctrl ? 0x7700 : 0x4700;
            case 4: case 8: return ctrl ? 0x7500 : 0x4F00;
            case 2: return 0x5200;
            case 3: return 0x5300;
            case 5: return ctrl ? 0x8400 : 0x4900;
            case 6: return ctrl ? 0x7600 : 0x5100;
            default:
                if (number >= 11 && number <= 15)
                    return static_cast<std::uint16_t>((0x3B + number - 11) << 8);
                if (number >= 17 && number <= 21)
                    return static_cast<std::uint16_t>((0x40 + number - 17) << 8);
            }
        }
        return 0x011B;
    }

    // The next key as the BIOS gives it: Enter is 1C0Dh, Backspace 0E08h, and the end of input
    // reads as Ctrl+Z.
    std::uint16_t read_key()
    {
        if (peeked_key_) {
            std::uint16_t word = *peeked_key_;
            peeked_key_.reset();
            return word;
        }
        auto ch = input_byte();
        if (!ch)
            return 0x2C1A;
        if (keyboard_mode_.active()) {
            if (*ch == 0x7F)
                return 0x0E08;
            if (*ch == 0x1B)
                return escape_key();
        }
        return key_word(*ch == '\n' ? '\r' : *ch);
    }

    bool key_ready()
    {
        if (peeked_key_)
            return true;
        if (!input_ready())
            return false;
        peeked_key_ = read_key();
        return true;
    }

    // A key as DOS reads it: a character, or 0 and then the scan code of an extended key.
    std::uint8_t key_char()
    {
        if (pending_scan_) {
            std::uint8_t scan = *pending_scan_;
            pending_scan_.reset();
            return scan;
        }
        std::uint16_t word = read_key();
        if ((word & 0xFF) == 0) {
            pending_scan_ = static_cast<std::uint8_t>(word >> 8);
            return 0;
        }
        return static_cast<std::uint8_t>(word);
    }

    bool dos_key_ready() { return pending_scan_.has_value() || key_ready(); }

    // DOS line editing: Backspace removes the last character, Enter (or the end of input) ends
    // the line, characters past `capacity` are dropped. The CR is echoed but not stored; a typed
    // Ctrl+Z is stored and echoed as ^Z.
    std::vector<std::uint8_t> read_line(std::size_t capacity)
    {
        std::vector<std::uint8_t> line;
        bool echo = echo_input();
        for (;;) {
            std::uint8_t ch = key_char();
            if (ch == '\r' || (ch == 0x1A && input_ended_))
                break;
            if (ch == '\b') {
                if (!line.empty()) {
                    line.pop_back();
                    if (echo) {
                        console_put('\b');
                        console_put(' ');
                        console_put('\b');
                    }
                }
                continue;
            }
            if (line.size() >= capacity)
                continue;
            line.push_back(ch);
            if (echo && ch == 0x1A) {
                console_put('^');
                console_put('Z');
            } else if (echo) {
                console_put(ch);
            }
        }
        if (echo)
            console_put('\r');
        return line;
    }

    // ---- DOS ----

    std::uint16_t ah() { return read_reg(UC_X86_REG_AX) >> 8; }
    void set_al(std::uint8_t value)
    {
        write_reg(UC_X86_REG_AX, (read_reg(UC_X86_REG_AX) & 0xFF00) | value);
    }
    void succeed(std::optional<std::uint16_t> ax = std::nullopt)
    {
        if (ax)
            write_reg(UC_X86_REG_AX, *ax);
        set_flag(carry_flag, false);
    }
    void fail(std::uint16_t code)
    {
        write_reg(UC_X86_REG_AX, code);
        set_flag(carry_flag, true);
    }

    // The ASCIIZ file name at DS:DX as a host path, or a DOS error for a name DOS could not hold.
    std::optional<std::string> file_name(std::uint16_t& error)
    {
        return file_name_at(read_reg(UC_X86_REG_DS), read_reg(UC_X86_REG_DX), error);
    }

    std::optional<std::string> file_name_at(std::uint16_t ds, std::uint16_t dx, std::uint16_t& error)
    {
        std::string name;
        for (std::size_t i = 0;; ++i) {
            if (i >= max_path) {
                error = DOS_PATH_NOT_FOUND;
                return std::nullopt;
            }
            std::uint8_t ch = read_byte(linear(ds, static_cast<std::uint16_t>(dx + i)));
            if (ch == 0)
                break;
            if (ch < 0x20) {
                error = DOS_PATH_NOT_FOUND;
                return std::nullopt;
            }
            name += static_cast<char>(ch == '\\' ? '/' : ch);
        }
        if (name.empty()) {
            error = DOS_FILE_NOT_FOUND;
            return std::nullopt;
        }
        // There are no drive letters on the host; a name with one is not silently cut down.
        if (name.size() >= 2 && name[1] == ':') {
            error = DOS_PATH_NOT_FOUND;
            return std::nullopt;
        }
        if (!options_.file_root.empty()) {
            bool climbs = name[0] == '/';
            for (std::size_t start = 0; start <= name.size() && !climbs;) {
                std::size_t end = name.find('/', start);
                if (end == std::string::npos)
                    end = name.size();
                climbs = name.compare(start, end - start, "..") == 0;
                start = end + 1;
            }
            if (climbs) {
                error = DOS_ACCESS_DENIED;
                return std::nullopt;
            }
            return options_.file_root + "/" + name;
        }
        return name;
    }

    static std::uint16_t dos_error(int host_errno, const std::string& name)
    {
        switch (host_errno) {
        case ENOENT: {
            std::size_t slash = name.rfind('/');
            if (slash == std::string::npos)
                return DOS_FILE_NOT_FOUND;
            struct stat info;
            std::string dir = slash == 0 ? "/" : name.substr(0, slash);
            return ::stat(dir.c_str(), &info) == 0 ? DOS_FILE_NOT_FOUND : DOS_PATH_NOT_FOUND;
        }
        case ENOTDIR:
        case ENAMETOOLONG: return DOS_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return DOS_TOO_MANY_FILES;
        default: return DOS_ACCESS_DENIED;
        }
    }

    Handle* handle_at(std::uint16_t number)
    {
        if (number >= max_handles || !handles_[number].open)
            return nullptr;
        return &handles_[number];
    }

    void open_file(bool create, bool must_be_new = false)
    {
        if (!options_.host_files)
            return fail(DOS_ACCESS_DENIED);
        std::uint16_t error = 0;
        auto name = file_name(error);
        if (!name)
            return fail(error);
        unsigned slot = 0;
        while (slot < max_handles && handles_[slot].open)
            ++slot;
        if (slot == max_handles)
            return fail(DOS_TOO_MANY_FILES);
        int flags;
        if (create) {
            flags = O_RDWR | O_CREAT | (must_be_new ? O_EXCL : O_TRUNC);
        } else {
            switch (read_reg(UC_X86_REG_AX) & 7) {
            case 0: flags = O_RDONLY; break;
            case 1: flags = O_WRONLY; break;
            case 2: flags = O_RDWR; break;
            default: return fail(DOS_INVALID_ACCESS);
            }
        }
        struct stat info;
        if (::stat(name->c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return fail(DOS_ACCESS_DENIED);
        int fd = ::open(name->c_str(), flags | O_CLOEXEC, 0666);
        if (fd < 0)
            return fail(errno == EEXIST ? std::uint16_t{DOS_FILE_EXISTS} : dos_error(errno, *name));
        handles_[slot] = {true, fd, true, false};
        succeed(static_cast<std::uint16_t>(slot));
    }

    void close_file()
    {
        std::uint16_t number = read_reg(UC_X86_REG_BX);
        Handle* handle = handle_at(number);
        if (!handle)
            return fail(DOS_INVALID_HANDLE);
        if (handle->host_owned)
            ::close(handle->fd);
        *handle = Handle{};
        succeed();
    }

    void read_file()
    {
        std::uint16_t number = read_reg(UC_X86_REG_BX);
        std::uint16_t count = read_reg(UC_X86_REG_CX);
        Handle* handle = handle_at(number);
        if (!handle)
            return fail(DOS_INVALID_HANDLE);
        std::vector<std::uint8_t> buffer(count);
        std::size_t got = 0;
        if (handle->null_device) {
            got = 0;
        } else if (!handle->host_owned && handle->fd == options_.input_fd && keyboard_mode_.active()) {
            // The keyboard as DOS reads it through a handle: an edited line ending in CR LF,
            // handed out over as many reads as the program needs.
            if (console_line_.empty()) {
                console_line_ = read_line(127);
                console_line_.push_back('\r');
                console_line_.push_back('\n');
                console_put('\n');
            }
            got = std::min<std::size_t>(count, console_line_.size());
            std::copy(console_line_.begin(), console_line_.begin() + static_cast<std::ptrdiff_t>(got), buffer.begin());
            console_line_.erase(console_line_.begin(), console_line_.begin() + static_cast<std::ptrdiff_t>(got));
        } else if (!handle->host_owned && handle->fd == options_.input_fd) {
            // Console input: a terminal in line mode gives a line at a time, a pipe or file what
            // was asked.
            bool terminal = ::isatty(handle->fd);
            while (got < count) {
                auto ch = input_byte();
                if (!ch)
                    break;
                buffer[got++] = *ch;
                if (terminal && *ch == '\n')
                    break;
            }
        } else {
            std::fflush(options_.output);
            while (got < count) {
                ssize_t n = ::read(handle->fd, buffer.data() + got, count - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return fail(DOS_ACCESS_DENIED);
                if (n == 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
        }
        write_block(read_reg(UC_X86_REG_DS), read_reg(UC_X86_REG_DX), buffer.data(), got);
        succeed(static_cast<std::uint16_t>(got));
    }

    void write_file()
    {
        std::uint16_t number = read_reg(UC_X86_REG_BX);
        std::uint16_t count = read_reg(UC_X86_REG_CX);
        Handle* handle = handle_at(number);
        if (!handle)
            return fail(DOS_INVALID_HANDLE);
        auto data = read_block(read_reg(UC_X86_REG_DS), read_reg(UC_X86_REG_DX), count);
        if (handle->null_device)
            return succeed(count);
        if (!handle->host_owned && handle->fd == 1) {
            console_write(data.data(), data.size());
            return succeed(count);
        }
        if (!handle->host_owned && handle->fd == 2) {
            std::fflush(options_.output);
            std::fwrite(data.data(), 1, data.size(), options_.error_output);
            std::fflush(options_.error_output);
            return succeed(count);
        }
        if (count == 0) {
            // Writing nothing sets the file's size to the current position.
            off_t at = ::lseek(handle->fd, 0, SEEK_CUR);
            if (at < 0 || ::ftruncate(handle->fd, at) != 0)
                return fail(DOS_ACCESS_DENIED);
            return succeed(0);
        }
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(handle->fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                if (done == 0)
                    return fail(DOS_ACCESS_DENIED);
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        succeed(static_cast<std::uint16_t>(done));
    }

    void seek_file()
    {
        Handle* handle = handle_at(read_reg(UC_X86_REG_BX));
        if (!handle)
            return fail(DOS_INVALID_HANDLE);
        std::uint8_t origin = read_reg(UC_X86_REG_AX) & 0xFF;
        if (origin > 2)
            return fail(DOS_INVALID_FUNCTION);
        std::int32_t distance = static_cast<std::int32_t>((static_cast<std::uint32_t>(read_reg(UC_X86_REG_CX)) << 16) |
                                                          read_reg(UC_X86_REG_DX));
        if (handle->null_device || !handle->host_owned) {
            write_reg(UC_X86_REG_DX, 0);
            return succeed(0);
        }
        static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        off_t offset = origin == 0 ? static_cast<off_t>(static_cast<std::uint32_t>(distance)) : distance;
        off_t at = ::lseek(handle->fd, offset, whence[origin]);
        if (at < 0)
            return fail(DOS_ACCESS_DENIED);
        write_reg(UC_X86_REG_DX, static_cast<std::uint32_t>(at) >> 16);
        succeed(static_cast<std::uint16_t>(at));
    }

    void delete_file()
    {
        if (!options_.host_files)
            return fail(DOS_ACCESS_DENIED);
        std::uint16_t error = 0;
        auto name = file_name(error);
        if (!name)
            return fail(error);
        struct stat info;
        if (::stat(name->c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return fail(DOS_ACCESS_DENIED);
        if (::unlink(name->c_str()) != 0)
            return fail(dos_error(errno, *name));
        succeed();
    }

    // 56h: DS:DX names the file, ES:DI its new name, which must not exist yet.
    void rename_file()
    {
        if (!options_.host_files)
            return fail(DOS_ACCESS_DENIED);
        std::uint16_t error = 0;
        auto from = file_name(error);
        if (!from)
            return fail(error);
        auto to = file_name_at(read_reg(UC_X86_REG_ES), read_reg(UC_X86_REG_DI), error);
        if (!to)
            return fail(error);
        struct stat info;
        if (::lstat(from->c_str(), &info) != 0)
            return fail(dos_error(errno, *from));
        if (::lstat(to->c_str(), &info) == 0)
            return fail(DOS_ACCESS_DENIED);
        if (::rename(from->c_str(), to->c_str()) != 0)
            return fail(dos_error(errno, *to));
        succeed();
    }

    // 43h: AL 0 reads the attributes into CX, AL 1 sets them from CX. Of the bits only
    // read-only (01h) maps to the host, as the owner's write permission; directory (10h) and
    // archive (20h, every file) are reported.
    void file_attributes()
    {
        if (!options_.host_files)
            return fail(DOS_ACCESS_DENIED);
        std::uint8_t al = read_reg(UC_X86_REG_AX) & 0xFF;
        if (al > 1)
            return fail(DOS_INVALID_FUNCTION);
        std::uint16_t error = 0;
        auto name = file_name(error);
        if (!name)
            return fail(error);
        struct stat info;
        if (::stat(name->c_str(), &info) != 0)
            return fail(dos_error(errno, *name));
        if (al == 0) {
            std::uint16_t attributes = S_ISDIR(info.st_mode) ? 0x10 : 0x20;
            if (!(info.st_mode & S_IWUSR))
                attributes |= 0x01;
            write_reg(UC_X86_REG_CX, attributes);
            return succeed();
        }
        std::uint16_t cx = read_reg(UC_X86_REG_CX);
        if (cx & 0xD8)  // volume label, directory or undefined bits cannot be set
            return fail(DOS_ACCESS_DENIED);
        mode_t mode = info.st_mode & 07777;
        mode = (cx & 0x01) ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
        if (::chmod(name->c_str(), mode) != 0)
            return fail(DOS_ACCESS_DENIED);
        succeed();
    }

    // 44h: AL 0 gives the device information word of handle BX in DX: a character device
    // (bit 7) for a console handle on a terminal, with bit 0 for input and bit 1 for output,
    // else a file on drive C (2); AL 1 accepts a new word for a device.
    void device_control()
    {
        std::uint8_t al = read_reg(UC_X86_REG_AX) & 0xFF;
        if (al > 1)
            return fail(DOS_INVALID_FUNCTION);
        Handle* handle = handle_at(read_reg(UC_X86_REG_BX));
        if (!handle)
            return fail(DOS_INVALID_HANDLE);
        std::uint16_t info = 0x0002;
        if (handle->null_device)
            info = 0x80C4;
        else if (!handle->host_owned && ::isatty(handle->fd))
            info = static_cast<std::uint16_t>(0x80C0 | (handle->fd == options_.input_fd ? 0x01 : 0x02));
        if (al == 1 && !(info & 0x80))
            return fail(DOS_INVALID_FUNCTION);
        if (al == 0)
            write_reg(UC_X86_REG_DX, info);
        succeed(info);
    }

    void buffered_input()
    {
        std::uint16_t ds = read_reg(UC_X86_REG_DS), dx = read_reg(UC_X86_REG_DX);
        std::uint8_t capacity = read_byte(linear(ds, dx));
        if (capacity == 0)
            return;
        // The buffer holds capacity bytes including the CR, which DOS always stores.
        std::vector<std::uint8_t> line = read_line(capacity - 1u);
        write_byte(linear(ds, static_cast<std::uint16_t>(dx + 1)), static_cast<std::uint8_t>(line.size()));
        write_block(ds, static_cast<std::uint16_t>(dx + 2), line.data(), line.size());
        write_byte(linear(ds, static_cast<std::uint16_t>(dx + 2 + line.size())), '\r');
    }

    void dos(std::uint16_t cs, std::uint16_t at)
    {
        std::uint16_t function = ah();
        switch (function) {
        case 0x01: {
            std::uint8_t ch = key_char();
            if (echo_input())
                console_put(ch);
            set_al(ch);
            break;
        }
        case 0x02:
            console_put(read_reg(UC_X86_REG_DX) & 0xFF);
            break;
        case 0x06: {
            std::uint8_t dl = read_reg(UC_X86_REG_DX) & 0xFF;
            if (dl != 0xFF) {
                console_put(dl);
                break;
            }
            if (dos_key_ready()) {
                set_al(key_char());
                set_flag(zero_flag, false);
            } else {
                set_al(0);
                set_flag(zero_flag, true);
            }
            break;
        }
        case 0x07:
        case 0x08:
            set_al(key_char());
            break;
        case 0x09: {
            // DOS stops only at a dollar sign; without one it writes the whole segment.
            auto text = read_block(read_reg(UC_X86_REG_DS), read_reg(UC_X86_REG_DX), 0x10000);
            const void* end = std::memchr(text.data(), '$', text.size());
            console_write(text.data(), end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - text.data())
                                           : text.size());
            set_al('$');
            break;
        }
        case 0x0A:
            buffered_input();
            break;
        case 0x0B:
            set_al(dos_key_ready() ? 0xFF : 0x00);
            break;
        case 0x25: {
            std::uint8_t number = read_reg(UC_X86_REG_AX) & 0xFF;
            std::uint16_t segment = read_reg(UC_X86_REG_DS), offset = read_reg(UC_X86_REG_DX);
            write_word(number * 4u, offset);
            write_word(number * 4u + 2, segment);
            installed_[number] = segment != bios_segment;
            break;
        }
        case 0x2A: {
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            write_reg(UC_X86_REG_CX, 1900 + local.tm_year);
            write_reg(UC_X86_REG_DX, ((local.tm_mon + 1) << 8) | local.tm_mday);
            set_al(static_cast<std::uint8_t>(local.tm_wday));
            break;
        }
        case 0x2C: {
            timeval now{};
            ::gettimeofday(&now, nullptr);
            std::time_t seconds = now.tv_sec;
            std::tm local{};
            localtime_r(&seconds, &local);
            write_reg(UC_X86_REG_CX, (local.tm_hour << 8) | local.tm_min);
            write_reg(UC_X86_REG_DX, (local.tm_sec << 8) | static_cast<int>(now.tv_usec / 10000));
            break;
        }
        case 0x30:
            write_reg(UC_X86_REG_AX, 0x0005);  // DOS 5.0
            write_reg(UC_X86_REG_BX, 0);
            write_reg(UC_X86_REG_CX, 0);
            break;
        case 0x35: {
            std::uint8_t number = read_reg(UC_X86_REG_AX) & 0xFF;
            write_reg(UC_X86_REG_BX, read_word(number * 4u));
            write_reg(UC_X86_REG_ES, read_word(number * 4u + 2));
            break;
        }
        case 0x3C: open_file(true); break;
        case 0x3D: open_file(false); break;
        case 0x3E: close_file(); break;
        case 0x3F: read_file(); break;
        case 0x40: write_file(); break;
        case 0x41: delete_file(); break;
        case 0x42: seek_file(); break;
        case 0x43: file_attributes(); break;
        case 0x44: device_control(); break;
        case 0x56: rename_file(); break;
        case 0x5B: open_file(true, true); break;
        case 0x4C: exit_program(read_reg(UC_X86_REG_AX) & 0xFF); break;
        case 0x4D: write_reg(UC_X86_REG_AX, 0); break;
        default:
            unsupported("function INT 21h AH=" + hex(function, 2) + "h", cs, at);
            break;
        }
    }

    // ---- BIOS ----

    void video(std::uint16_t cs, std::uint16_t at)
    {
        std::uint16_t function = ah();
        switch (function) {
        case 0x00:
            cursor_row_ = cursor_col_ = 0;
            break;
        case 0x01:
            cursor_shape_ = read_reg(UC_X86_REG_CX);
            break;
        case 0x02: {
            std::uint16_t dx = read_reg(UC_X86_REG_DX);
            cursor_row_ = dx >> 8;
            cursor_col_ = dx & 0xFF;
            if (::isatty(::fileno(options_.output)))
                std::fprintf(options_.output, "\x1b[%u;%uH", cursor_row_ + 1u, cursor_col_ + 1u);
            break;
        }
        case 0x03:
            write_reg(UC_X86_REG_DX, (cursor_row_ << 8) | cursor_col_);
            write_reg(UC_X86_REG_CX, cursor_shape_);
            break;
        case 0x05:
            break;
        case 0x0E:
            console_put(read_reg(UC_X86_REG_AX) & 0xFF);
            break;
        case 0x0F:
            write_reg(UC_X86_REG_AX, (80 << 8) | 3);
            write_reg(UC_X86_REG_BX, read_reg(UC_X86_REG_BX) & 0x00FF);
            break;
        default:
            unsupported("function INT 10h AH=" + hex(function, 2) + "h", cs, at);
            break;
        }
    }

    void keyboard(std::uint16_t cs, std::uint16_t at)
    {
        std::uint16_t function = ah();
        switch (function) {
        case 0x00:
        case 0x10:
            write_reg(UC_X86_REG_AX, read_key());
            break;
        case 0x01:
        case 0x11:
            if (key_ready()) {
                write_reg(UC_X86_REG_AX, *peeked_key_);
                set_flag(zero_flag, false);
            } else {
                set_flag(zero_flag, true);
            }
            break;
        case 0x02:
        case 0x12:
            set_al(0);
            break;
        default:
            unsupported("function INT 16h AH=" + hex(function, 2) + "h", cs, at);
            break;
        }
    }

    const RunOptions& options_;
    KeyboardMode keyboard_mode_;
    bool terminal_echoes_;
    std::vector<std::uint8_t> console_line_;
    uc_engine* uc_ = nullptr;
    std::uint32_t program_end_ = 0;
    bool stopped_ = false;
    RunResult result_;
    std::uint64_t instructions_ = 0;
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, unsigned>> block_counts_;
    std::array<bool, 256> installed_{};
    std::array<Handle, max_handles> handles_{};
    std::optional<std::uint8_t> pushed_back_;
    std::optional<std::uint16_t> peeked_key_;
    std::optional<std::uint8_t> pending_scan_;
    bool input_ended_ = false;
    unsigned cursor_row_ = 0, cursor_col_ = 0;
    std::uint16_t cursor_shape_ = 0x0607;
};

}  // namespace

RunResult run_program(const std::vector<std::uint8_t>& image, const RunOptions& options)
{
    Machine machine(options);
    return machine.run(image);
}

namespace {

// The debug interface on this machine: breakpoints and limits are watched per instruction.
class EmulatedDebugMachine final : public DebugMachine {
public:
    // The machine keeps a reference to its options: they live here, as long as it does.
    // The guard's scan of the whole image would refuse programs whose data merely looks like
    // the forms the emulator aborts on; here only code about to be translated is checked:
    // before each run and after each control transfer (see safe_ahead).
    explicit EmulatedDebugMachine(const RunOptions& options) : options_(without_guard(options)), machine_(options_) {}
    Machine& machine() { return machine_; }

    Registers registers() override
    {
        Registers r;
        r.ax = machine_.reg(UC_X86_REG_AX);
        r.cx = machine_.reg(UC_X86_REG_CX);
        r.dx = machine_.reg(UC_X86_REG_DX);
        r.bx = machine_.reg(UC_X86_REG_BX);
        r.sp = machine_.reg(UC_X86_REG_SP);
        r.bp = machine_.reg(UC_X86_REG_BP);
        r.si = machine_.reg(UC_X86_REG_SI);
        r.di = machine_.reg(UC_X86_REG_DI);
        r.ip = machine_.reg(UC_X86_REG_IP);
        r.flags = machine_.reg(UC_X86_REG_FLAGS);
        r.cs = machine_.reg(UC_X86_REG_CS);
        r.ss = machine_.reg(UC_X86_REG_SS);
        r.ds = machine_.reg(UC_X86_REG_DS);
        r.es = machine_.reg(UC_X86_REG_ES);
        return r;
    }
    void set_registers(const Registers& r) override
    {
        // CS before IP: the emulator takes IP relative to the code segment's base.
        machine_.set_reg(UC_X86_REG_CS, r.cs);
        machine_.set_reg(UC_X86_REG_IP, r.ip);
        machine_.set_reg(UC_X86_REG_AX, r.ax);
        machine_.set_reg(UC_X86_REG_CX, r.cx);
        machine_.set_reg(UC_X86_REG_DX, r.dx);
        machine_.set_reg(UC_X86_REG_BX, r.bx);
        machine_.set_reg(UC_X86_REG_SP, r.sp);
        machine_.set_reg(UC_X86_REG_BP, r.bp);
        machine_.set_reg(UC_X86_REG_SI, r.si);
        machine_.set_reg(UC_X86_REG_DI, r.di);
        machine_.set_reg(UC_X86_REG_FLAGS, r.flags);
        machine_.set_reg(UC_X86_REG_SS, r.ss);
        machine_.set_reg(UC_X86_REG_DS, r.ds);
        machine_.set_reg(UC_X86_REG_ES, r.es);
    }
    std::uint8_t read_byte(std::uint32_t linear) override { return machine_.peek(linear); }
    void write_byte(std::uint32_t linear, std::uint8_t value) override { machine_.poke(linear, value); }

    Halt step() override
    {
        if (machine_.stopped())
            return Halt::ENDED;
        if (!safe_ahead() || !successors_safe())
            return Halt::ENDED;
        step_one();
        return machine_.stopped() ? Halt::ENDED : Halt::STEPPED;
    }

    Halt run(const std::set<std::uint32_t>& breakpoints, std::uint64_t limit) override
    {
        if (machine_.stopped())
            return Halt::ENDED;
        interrupt_requested_ = false;
        if (step() == Halt::ENDED)
            return Halt::ENDED;
        breakpoints_ = &breakpoints;
        left_ = limit == 0 ? 0 : limit - 1;
        limited_ = limit != 0;
        for (;;) {
            reason_ = Halt::STEPPED;
            at_transfer_ = false;
            if (limited_ && left_ == 0)
                return Halt::STEPPED;
            if (!safe_ahead())
                return Halt::ENDED;
            bool watched = machine_.resume(0, &EmulatedDebugMachine::watch, this);
            if (machine_.stopped())
                return Halt::ENDED;
            if (!watched)
                return Halt::STEPPED;
            if (!at_transfer_)
                return reason_;
            // Before a jump, call, return or interrupt: that one alone, then the code it leads
            // to is checked before the emulator translates it.
            if (limited_)
                --left_;
            if (!successors_safe())
                return Halt::ENDED;
            step_one();
            if (machine_.stopped())
                return Halt::ENDED;
        }
    }

    bool ended() const override { return machine_.stopped(); }
    RunResult result() const override { return machine_.result(); }

private:
    static RunOptions without_guard(RunOptions options)
    {
        options.guard_emulator_aborts = false;
        return options;
    }

    void code_at(std::uint32_t address, std::uint8_t (&code)[8])
    {
        for (std::uint32_t i = 0; i < sizeof code; ++i)
            code[i] = machine_.peek((address + i) % 0x100000);
    }

    // Jumps, calls, returns and interrupts end the emulator's translation blocks.
    static bool transfers_control(std::span<const std::uint8_t> code)
    {
        std::size_t i = 0;
        while (i < code.size() - 1 && (code[i] == 0x26 || code[i] == 0x2E || code[i] == 0x36 || code[i] == 0x3E ||
                                       code[i] == 0xF0 || code[i] == 0xF2 || code[i] == 0xF3))
            ++i;
        std::uint8_t op = code[i];
        if ((op >= 0x60 && op <= 0x7F) || (op >= 0xC2 && op <= 0xC3) || (op >= 0xCA && op <= 0xCF) ||
            (op >= 0xE0 && op <= 0xE3) || (op >= 0xE8 && op <= 0xEB) || op == 0x9A || op == 0xC0 || op == 0xC1 ||
            op == 0xC8 || op == 0xC9 || op == 0xF4)
            return true;
        return op == 0xFF && i + 1 < code.size() && ((code[i + 1] >> 3) & 7) >= 2 && ((code[i + 1] >> 3) & 7) <= 5;
    }

    // One instruction through the code hook: the emulator's own count does not stop inside a
    // block it translated before.
    void step_one()
    {
        hook_calls_ = 0;
        machine_.resume(0, &EmulatedDebugMachine::count_one, this);
    }
    static bool count_one(void* self, std::uint32_t) { return static_cast<EmulatedDebugMachine*>(self)->hook_calls_++ > 0; }

    std::uint16_t word_at(std::uint16_t segment, std::uint16_t offset)
    {
        return static_cast<std::uint16_t>(machine_.peek(linear_address(segment, offset)) |
                                          machine_.peek(linear_address(segment, static_cast<std::uint16_t>(offset + 1))) << 8);
    }

    // Where the control transfer at CS:IP can lead; each place is checked before the emulator
    // translates the code there.
    bool successors_safe()
    {
        std::uint16_t cs = machine_.reg(UC_X86_REG_CS), ip = machine_.reg(UC_X86_REG_IP);
        std::uint8_t code[8];
        code_at(linear_address(cs, ip), code);
        std::span<const std::uint8_t> bytes(code, sizeof code);
        if (!transfers_control(bytes))
            return true;
        std::size_t i = 0;
        int segment_override = -1;
        while (i < 6 && (code[i] == 0x26 || code[i] == 0x2E || code[i] == 0x36 || code[i] == 0x3E || code[i] == 0xF0 ||
                         code[i] == 0xF2 || code[i] == 0xF3)) {
            if (code[i] != 0xF0 && code[i] != 0xF2 && code[i] != 0xF3)
                segment_override = (code[i] >> 3) & 3;
            ++i;
        }
        const std::uint8_t op = code[i];
        const std::uint16_t next = static_cast<std::uint16_t>(ip + instruction_length(bytes));
        auto rel8 = [&] { return static_cast<std::uint16_t>(next + static_cast<std::int8_t>(code[i + 1])); };
        auto imm16 = [&](std::size_t at) { return static_cast<std::uint16_t>(code[at] | code[at + 1] << 8); };
        std::uint16_t ss = machine_.reg(UC_X86_REG_SS), sp = machine_.reg(UC_X86_REG_SP);
        std::vector<std::pair<std::uint16_t, std::uint16_t>> places;
        if ((op >= 0x60 && op <= 0x7F) || (op >= 0xE0 && op <= 0xE3)) {
            places = {{cs, next}, {cs, rel8()}};
        } else if (op == 0xEB) {
            places = {{cs, rel8()}};
        } else if (op == 0xE8 || op == 0xE9) {
            places = {{cs, static_cast<std::uint16_t>(next + imm16(i + 1))}};
        } else if (op == 0xEA || op == 0x9A) {
            places = {{imm16(i + 3), imm16(i + 1)}};
        } else if (op == 0xC0 || op == 0xC1 || op == 0xC2 || op == 0xC3) {
            places = {{cs, word_at(ss, sp)}};
        } else if (op >= 0xC8 && op <= 0xCB) {
            places = {{word_at(ss, static_cast<std::uint16_t>(sp + 2)), word_at(ss, sp)}};
        } else if (op == 0xCF) {
            places = {{word_at(ss, static_cast<std::uint16_t>(sp + 2)), word_at(ss, sp)}};
        } else if (op == 0xCC || op == 0xCD || op == 0xCE) {
            unsigned number = op == 0xCC ? 3 : op == 0xCE ? 4 : code[i + 1];
            std::uint8_t function = static_cast<std::uint8_t>(machine_.reg(UC_X86_REG_AX) >> 8);
            // The ends of a program do not come back.
            bool ends = number == 0x20 || (number == 0x21 && (function == 0x4C || function == 0x00 || function == 0x31));
            places = {{word_at(0, static_cast<std::uint16_t>(number * 4 + 2)), word_at(0, static_cast<std::uint16_t>(number * 4))}};
            if (!ends)
                places.push_back({cs, next});
        } else if (op == 0xFF) {
            const std::uint8_t modrm = code[i + 1];
            const unsigned mod = modrm >> 6, rm = modrm & 7, kind = (modrm >> 3) & 7;
            static constexpr int word_registers[] = {UC_X86_REG_AX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_BX,
                                                     UC_X86_REG_SP, UC_X86_REG_BP, UC_X86_REG_SI, UC_X86_REG_DI};
            if (mod == 3) {
                places = {{cs, machine_.reg(word_registers[rm])}};  // far forms abort: caught by the scan
            } else {
                auto r = [&](int id) { return machine_.reg(id); };
                static constexpr int base[8][2] = {{UC_X86_REG_BX, UC_X86_REG_SI}, {UC_X86_REG_BX, UC_X86_REG_DI},
                                                   {UC_X86_REG_BP, UC_X86_REG_SI}, {UC_X86_REG_BP, UC_X86_REG_DI},
                                                   {UC_X86_REG_SI, -1}, {UC_X86_REG_DI, -1},
                                                   {UC_X86_REG_BP, -1}, {UC_X86_REG_BX, -1}};
                std::uint16_t address = 0;
                bool stack = false;
                if (mod == 0 && rm == 6) {
                    address = imm16(i + 2);
                } else {
                    address = static_cast<std::uint16_t>(r(base[rm][0]) + (base[rm][1] >= 0 ? r(base[rm][1]) : 0));
                    stack = base[rm][0] == UC_X86_REG_BP;
                    if (mod == 1)
                        address = static_cast<std::uint16_t>(address + static_cast<std::int8_t>(code[i + 2]));
                    else if (mod == 2)
                        address = static_cast<std::uint16_t>(address + imm16(i + 2));
                }
                static constexpr int segments[] = {UC_X86_REG_ES, UC_X86_REG_CS, UC_X86_REG_SS, UC_X86_REG_DS};
                std::uint16_t segment = machine_.reg(segment_override >= 0 ? segments[segment_override]
                                                     : stack                 ? UC_X86_REG_SS
                                                                             : UC_X86_REG_DS);
                std::uint16_t target = word_at(segment, address);
                if (kind == 2 || kind == 4)
                    places = {{cs, target}};
                else
                    places = {{word_at(segment, static_cast<std::uint16_t>(address + 2)), target}};
            }
        }
        for (const auto& [segment, offset] : places)
            if (!safe_from(segment, offset))
                return false;
        return true;
    }

    // The straight-line code from CS:IP up to its first control transfer holds nothing the
    // emulator aborts on; otherwise the run ends as a fault there.
    bool safe_ahead()
    {
        return safe_from(machine_.reg(UC_X86_REG_CS), machine_.reg(UC_X86_REG_IP));
    }

    bool safe_from(std::uint16_t cs, std::uint16_t ip)
    {
        std::uint16_t at = ip;
        for (int n = 0; n < 1024; ++n) {
            std::uint8_t code[8];
            code_at(linear_address(cs, at), code);
            std::span<const std::uint8_t> bytes(code, sizeof code);
            if (Machine::aborts_emulator(bytes)) {
                machine_.fault_at(cs, at);
                return false;
            }
            if (transfers_control(bytes))
                return true;
            at = static_cast<std::uint16_t>(at + instruction_length(bytes));
        }
        return true;
    }

    static bool watch(void* self, std::uint32_t address)
    {
        auto* m = static_cast<EmulatedDebugMachine*>(self);
        if (m->breakpoints_->count(address)) {
            m->reason_ = Halt::BREAKPOINT;
            return true;
        }
        if (m->interrupt_requested_.exchange(false)) {
            m->reason_ = Halt::INTERRUPTED;
            return true;
        }
        if (m->limited_ && m->left_-- == 0) {
            m->reason_ = Halt::STEPPED;
            return true;
        }
        std::uint8_t code[8];
        m->code_at(address, code);
        if (transfers_control(std::span<const std::uint8_t>(code, sizeof code))) {
            if (m->limited_)
                ++m->left_;  // counted when it is stepped
            m->at_transfer_ = true;
            return true;
        }
        return false;
    }

    bool at_transfer_ = false;
    unsigned hook_calls_ = 0;

    RunOptions options_;
    Machine machine_;
    const std::set<std::uint32_t>* breakpoints_ = nullptr;
    std::uint64_t left_ = 0;
    bool limited_ = false;
    Halt reason_ = Halt::STEPPED;
};

}  // namespace

std::unique_ptr<DebugMachine> start_debug_machine(const std::vector<std::uint8_t>& image, const RunOptions& options,
                                                  std::string& error)
{
    auto debug = std::make_unique<EmulatedDebugMachine>(options);
    if (std::optional<RunResult> failed = debug->machine().start(image)) {
        error = failed->message;
        return nullptr;
    }
    return debug;
}

}  // namespace velta::run

// The emulator library keeps some translation-cache memory until the process ends; that is
// its own business, not a leak of this program's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libunicorn\n";
}
