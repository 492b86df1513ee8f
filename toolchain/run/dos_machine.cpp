#include "dos_machine.h"

#include "debug_machine.h"

#include "bios_keys.h"
#include "cpu8086.h"
#include "dos_files.h"
#include "dos_memory.h"
#include "guest.h"
#include "terminal_view.h"
#include "text_screen.h"


#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <csignal>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace velta::run {

namespace {

// Console output passes through the cursor tracking byte by byte; tracing coverage there only
// slows the fuzzing of programs that write a lot.
#if defined(__clang__)
#define VELTA_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define VELTA_NO_COVERAGE
#endif

using cpu::memory_size;

using cpu::Reg;
constexpr std::uint16_t bios_segment = 0xF000;      // interrupt stubs: INT n; IRET at F000:n*4
constexpr std::uint16_t environment_segment = 0x0F00;
constexpr std::uint32_t interrupt_flag = 0x0200;
constexpr unsigned max_handles = 20;
constexpr std::size_t max_path = 128;
constexpr std::uint32_t bda_shift_state = 0x417;
constexpr std::uint32_t bda_extended_shift = 0x418;
constexpr std::uint32_t bda_ticks = 0x46C;
constexpr std::uint32_t bda_midnight = 0x470;
constexpr std::uint32_t ticks_per_day = 0x1800B0;  // 1193180 / 65536 Hz for 24 hours
// How often a running program has its clock ticks and its screen brought up to date.
constexpr std::uint64_t poll_instructions = 50000;
constexpr auto poll_interval = std::chrono::milliseconds(10);
constexpr auto frame_interval = std::chrono::milliseconds(30);

std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// While a program runs on a terminal, keys reach it one at a time and unechoed, as from a PC
// keyboard; the machine echoes what DOS would. The old mode comes back at the end of the run and
// when a signal ends the process.
termios saved_mode;
int saved_mode_fd = -1;
// While the text screen is shown: what gives the terminal back its colours and cursor.
char screen_restore[128];
std::size_t screen_restore_length = 0;
int screen_fd = -1;
volatile sig_atomic_t screen_resized = 0;

void note_resize(int)
{
    screen_resized = 1;
}

void restore_terminal_and_reraise(int signal_number)
{
    if (saved_mode_fd >= 0)
        ::tcsetattr(saved_mode_fd, TCSANOW, &saved_mode);
    if (screen_fd >= 0 && ::write(screen_fd, screen_restore, screen_restore_length) < 0)
        screen_fd = -1;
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

// A wait for console input ended by the debugger's connection (DebugMachine::set_wake_fd).
struct InputWaitEnded {};

struct Handle {
    bool open = false;
    int fd = -1;
    bool host_owned = false;  // a file this run opened and must close
    bool null_device = false;
    bool console = false;  // CON opened by name: reads the keyboard, writes the screen
};

class Machine {
public:
    Machine(const RunOptions& options)
        : options_(options), keyboard_mode_(options.input_fd),
          terminal_echoes_(::isatty(options.input_fd) && !keyboard_mode_.active()),
          tree_(root_directory(options.file_root), options.allowed_trees), memory_(*this)
    {
        cpu_.set_block_cache(options.block_cache);
    }
    ~Machine()
    {
        finish_screen();
        for (Handle& handle : handles_)
            if (handle.open && handle.host_owned)
                ::close(handle.fd);
    }

    RunResult run(const std::vector<std::uint8_t>& image)
    {
        if (std::optional<RunResult> failed = start(image))
            return *failed;
        while (!stopped_ && !over_limit()) {
            std::uint64_t done = cpu_.instruction_count(), limit = options_.max_instructions;
            // In slices, between which the clock and the screen are brought up to date.
            std::uint64_t slice = limit != 0 ? std::min(limit - done, poll_instructions) : poll_instructions;
            serve(cpu_.run(slice));
        }
        return finish();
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

        program_end_ = 0x100 + static_cast<std::uint32_t>(image.size());
        set_up_memory(image, tail);
        set_up_handles();

        // Every INT comes here first; a vector the program installed is entered from here.
        for (unsigned n = 0; n < 256; ++n)
            cpu_.intercept(static_cast<std::uint8_t>(n), true);
        // Code runs only in the program, the interrupt stubs and the PSP's two ways back to DOS:
        // INT 20h at 0 and the far-call entry (INT 21h; RETF) at 50h.
        std::uint32_t base = linear(load_segment, 0);
        cpu_.set_executable(0, memory_size, false);
        cpu_.set_executable(base + 0x100, base + program_end_, true);
        cpu_.set_executable(base, base + 1, true);
        cpu_.set_executable(base + 0x50, base + 0x53, true);
        cpu_.set_executable(linear(bios_segment, 0), linear(bios_segment, 0x400), true);

        write_reg(Reg::CS, load_segment);
        for (cpu::Reg reg : {Reg::DS, Reg::ES, Reg::SS})
            write_reg(reg, load_segment);
        write_reg(Reg::IP, 0x0100);
        write_reg(Reg::SP, 0xFFFE);
        write_reg(Reg::AX, 0);
        write_reg(Reg::BX, 0);
        write_reg(Reg::CX, 0x00FF);
        write_reg(Reg::DX, load_segment);
        write_reg(Reg::SI, 0x0100);
        write_reg(Reg::DI, 0xFFFE);
        write_reg(Reg::BP, 0x091C);
        write_reg(Reg::FLAGS, interrupt_flag | 0x0002);
        return std::nullopt;
    }

    // --max-instructions reached: the run stops as such.
    bool over_limit()
    {
        std::uint64_t done = cpu_.instruction_count(), limit = options_.max_instructions;
        if (limit == 0 || done < limit)
            return false;
        stop(StopKind::LIMIT, STATUS_LIMIT,
             "stopped after " + std::to_string(done) + " instructions (--max-instructions " + std::to_string(limit) + ")");
        return true;
    }

    // What a stop of the engine means for the machine: a service, the end of the run, or nothing.
    void serve(cpu::Stop why)
    {
        {
            // A program that calls services all the time still has its clock and screen kept.
            if (why == cpu::Stop::LIMIT || cpu_.instruction_count() >= next_poll_)
                periodic();
            const cpu::StopInfo& info = cpu_.stop_info();
            switch (why) {
            case cpu::Stop::INTERRUPT:
                call_took_input_ = false;
                try {
                    interrupt(info.number, info.cs, info.ip);
                } catch (const InputWaitEnded&) {
                    // Undone: the program makes the call again when it goes on.
                    write_reg(Reg::CS, info.cs);
                    write_reg(Reg::IP, info.ip);
                    wait_ended_ = true;
                }
                break;
            case cpu::Stop::DIVIDE_ERROR:
                stop(StopKind::FAULT, STATUS_FAULT, "divide error at " + address_text(info.cs, info.ip));
                break;
            case cpu::Stop::FENCE:
                stop(StopKind::OUTSIDE, STATUS_OUTSIDE, "jump outside the program to " + address_text(info.cs, info.ip));
                break;
            case cpu::Stop::HALT:
                stop(StopKind::OUTSIDE, STATUS_OUTSIDE,
                     "execution left the program at " + address_text(info.cs, info.next_ip));
                break;
            case cpu::Stop::LIMIT:
            case cpu::Stop::BREAKPOINT:
            case cpu::Stop::REQUESTED:
                break;
            }
        }
    }

    RunResult finish()
    {
        finish_screen();
        std::fflush(options_.output);
        instructions_ = cpu_.instruction_count();
        result_.instructions = instructions_;
        return result_;
    }

    // ---- debug control (debug_machine.h) ----

    cpu::Cpu8086& engine() { return cpu_; }
    bool stopped() const { return stopped_; }
    const RunResult& result() const { return result_; }
    void flush_output() { std::fflush(options_.output); }
    void set_wake_fd(int fd) { wake_fd_ = fd; }
    // Whether the last service was left undone because its wait for input ended early.
    bool take_wait_ended() { return std::exchange(wait_ended_, false); }

private:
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

    std::uint16_t read_reg(cpu::Reg reg) { return cpu_.get(reg); }
    void write_reg(cpu::Reg reg, std::uint32_t value) { cpu_.set(reg, static_cast<std::uint16_t>(value)); }
    std::uint8_t read_byte(std::uint32_t address) { return cpu_.read8(address); }
    void write_byte(std::uint32_t address, std::uint8_t value) { cpu_.write8(address, value); }
    void write_word(std::uint32_t address, std::uint16_t value)
    {
        write_byte(address, static_cast<std::uint8_t>(value));
        write_byte(address + 1, static_cast<std::uint8_t>(value >> 8));
    }
    std::uint16_t read_word(std::uint32_t address)
    {
        return static_cast<std::uint16_t>(read_byte(address) | (read_byte(address + 1) << 8));
    }
    void read_linear(std::uint32_t address, std::uint8_t* out, std::size_t count)
    {
        std::size_t done = 0;
        while (done < count) {
            std::uint32_t start = static_cast<std::uint32_t>((address + done) % memory_size);
            std::size_t run = std::min<std::size_t>(count - done, memory_size - start);
            std::memcpy(out + done, std::as_const(cpu_).memory() + start, run);
            done += run;
        }
    }
    void write_linear(std::uint32_t address, const std::uint8_t* data, std::size_t count)
    {
        std::size_t done = 0;
        while (done < count) {
            std::uint32_t start = static_cast<std::uint32_t>((address + done) % memory_size);
            std::size_t run = std::min<std::size_t>(count - done, memory_size - start);
            cpu_.store(start, data + done, run);
            done += run;
        }
    }
    // The register file as the services take it, and back.
    Registers registers()
    {
        Registers r;
        r.ax = read_reg(Reg::AX);
        r.bx = read_reg(Reg::BX);
        r.cx = read_reg(Reg::CX);
        r.dx = read_reg(Reg::DX);
        r.si = read_reg(Reg::SI);
        r.di = read_reg(Reg::DI);
        r.bp = read_reg(Reg::BP);
        r.sp = read_reg(Reg::SP);
        r.ds = read_reg(Reg::DS);
        r.es = read_reg(Reg::ES);
        r.flags = read_reg(Reg::FLAGS);
        return r;
    }
    void set_registers(const Registers& r)
    {
        write_reg(Reg::AX, r.ax);
        write_reg(Reg::BX, r.bx);
        write_reg(Reg::CX, r.cx);
        write_reg(Reg::DX, r.dx);
        write_reg(Reg::SI, r.si);
        write_reg(Reg::DI, r.di);
        write_reg(Reg::BP, r.bp);
        write_reg(Reg::ES, r.es);
        write_reg(Reg::DS, r.ds);
        write_reg(Reg::FLAGS, r.flags);
    }

    // Guest memory for the services, through the accessors above.
    class Memory final : public GuestMemory {
    public:
        explicit Memory(Machine& machine) : machine_(machine) {}
        void read(std::uint32_t address, std::uint8_t* out, std::size_t count) override
        {
            machine_.read_linear(address, out, count);
        }
        void write(std::uint32_t address, const std::uint8_t* data, std::size_t count) override
        {
            machine_.write_linear(address, data, count);
        }

    private:
        Machine& machine_;
    };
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
            std::memcpy(bytes.data() + done, std::as_const(cpu_).memory() + start, run);
        });
        return bytes;
    }
    void write_block(std::uint16_t segment, std::uint16_t offset, const std::uint8_t* data, std::size_t count)
    {
        for_runs(segment, offset, count, [&](std::uint32_t start, std::size_t done, std::size_t run) {
            cpu_.store(start, data + done, run);
        });
    }

    void set_flag(std::uint32_t flag, bool on)
    {
        std::uint16_t flags = read_reg(Reg::FLAGS);
        flags = static_cast<std::uint16_t>(on ? flags | flag : flags & ~flag);
        write_reg(Reg::FLAGS, flags);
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
        if (!image.empty())
            cpu_.store(psp + 0x100, image.data(), image.size());
        write_word(psp + 0xFFFE, 0);

        chain_.create(memory_, environment_segment - 1, load_segment - 1, load_segment, "PROGRAM");
        screen_.reset(memory_);
        store_ticks();
        write_byte(bda_shift_state, 0);
        write_byte(bda_extended_shift, 0);
        dta_segment_ = load_segment;
        dta_offset_ = 0x80;
        memory_ready_ = true;
    }

    // The variables one after another, each NUL-terminated, an empty string after the last,
    // then the count word 1 and the program's name. A variable that would not leave room for
    // the rest of the block is left out, as is one that a DOS program could not hold.
    void write_environment()
    {
        static constexpr char program_name[] = "C:\\PROGRAM.COM";
        // Up to the program's memory control block, which stands in the paragraph below the PSP.
        constexpr std::size_t block = (load_segment - 1u - environment_segment) * 16u;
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
    }

    // ---- execution control ----

    void unsupported(const std::string& what, std::uint16_t cs, std::uint16_t ip)
    {
        stop(StopKind::UNSUPPORTED, STATUS_UNSUPPORTED, "unsupported " + what + " at " + address_text(cs, ip));
    }

    // An INT instruction at cs:at, with IP already past it.
    void interrupt(std::uint8_t number, std::uint16_t cs, std::uint16_t at)
    {
        if (stopped_)
            return;
        std::uint16_t ip = read_reg(Reg::IP);
        if (number == 0) {
            unsupported("interrupt 00h", cs, at);
            return;
        }
        // A vector the program installed takes the interrupt, except from the stubs that chain
        // back to the built-in services.
        if (cs != bios_segment && installed_[number]) {
            cpu_.enter_interrupt(number, ip);
            return;
        }
        switch (number) {
        case 0x20: exit_program(0); break;
        case 0x21: dos(cs, at); break;
        case 0x10: video(cs, at); break;
        case 0x16: keyboard(cs, at); break;
        case 0x1A: clock(cs, at); break;
        case 0x15: system_services(); break;
        default: unsupported("interrupt " + hex(number, 2) + "h", cs, at); break;
        }
    }

    void exit_program(int status)
    {
        std::fflush(options_.output);
        stop(StopKind::EXITED, status, "");
    }

    // ---- console ----

    // Console output goes to the output stream, or onto the text screen while it is shown there.
    void console_put(std::uint8_t ch)
    {
        if (presenting_) {
            if (screen_.teletype(memory_, ch))
                ring_bell();
            return;
        }
        std::fputc(ch, options_.output);
        track_cursor(ch);
    }

    // Output to a terminal is what a PC would have on its screen: it stands in video memory
    // too, so that it is still there when the program takes the screen over.
    bool mirrors_output()
    {
        if (mirror_output_ < 0) {
            int fd = ::fileno(options_.output);
            mirror_output_ = options_.console_on_screen || (fd >= 0 && ::isatty(fd)) ? 1 : 0;
        }
        return mirror_output_ == 1;
    }

    VELTA_NO_COVERAGE void console_write(const std::uint8_t* data, std::size_t count)
    {
        if (presenting_) {
            for (std::size_t i = 0; i < count; ++i)
                if (screen_.teletype(memory_, data[i]))
                    ring_bell();
            return;
        }
        std::fwrite(data, 1, count, options_.output);
        if (screen_active_ && !options_.console_on_screen)
            return;
        if (mirrors_output()) {
            for (std::size_t i = 0; i < count; ++i)
                screen_.teletype(memory_, data[i]);
        } else {
            screen_.track(data, count);
        }
    }

    // The BIOS cursor follows console output as the teletype moves it, until the program
    // takes the screen over.
    VELTA_NO_COVERAGE void track_cursor(std::uint8_t ch)
    {
        if (screen_active_ && !options_.console_on_screen)
            return;
        if (mirrors_output())
            screen_.teletype(memory_, ch);
        else
            screen_.track(ch);
    }

    void ring_bell()
    {
        std::fputc('\a', options_.output);
    }

    // ---- the text screen ----

    // The program drew on the screen: from now on it is shown, when the output is a terminal.
    void activate_screen()
    {
        if (screen_active_)
            return;
        screen_active_ = true;
        std::fflush(options_.output);
        int fd = ::fileno(options_.output);
        if (fd < 0 || !::isatty(fd))
            return;
        presenting_ = true;
        view_.start(fd);
        winsize size{};
        if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
            view_.set_size(size.ws_row, size.ws_col);
        // A signal may end the run anywhere: the shell then comes back below the screen.
        std::string restore = view_.end(CursorState{screen_rows - 1, 0, false, false});
        screen_restore_length = std::min(restore.size(), sizeof screen_restore);
        std::memcpy(screen_restore, restore.data(), screen_restore_length);
        screen_fd = fd;
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(signal_number, restore_terminal_and_reraise);
        struct sigaction resize {};
        resize.sa_handler = note_resize;
        resize.sa_flags = SA_RESTART;
        sigemptyset(&resize.sa_mask);
        ::sigaction(SIGWINCH, &resize, nullptr);
        write_screen(view_.begin());
        present(true);
    }

    CursorState cursor_state() const
    {
        std::uint8_t start = static_cast<std::uint8_t>(screen_.cursor_shape() >> 8) & 0x1F;
        return {screen_.cursor_row(), screen_.cursor_column(), screen_.cursor_hidden(), start < 4};
    }

    void write_screen(const std::string& bytes)
    {
        std::fwrite(bytes.data(), 1, bytes.size(), options_.output);
        std::fflush(options_.output);
    }

    // Shows video memory as it stands; without `now`, at most one frame every 30 ms.
    void present(bool now)
    {
        if (!presenting_)
            return;
        auto time = std::chrono::steady_clock::now();
        if (!now && time - last_frame_ < frame_interval)
            return;
        last_frame_ = time;
        if (screen_resized) {
            // A new size: everything is drawn again, clipped to it.
            screen_resized = 0;
            winsize size{};
            if (::ioctl(screen_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
                view_.set_size(size.ws_row, size.ws_col);
            write_screen(view_.begin());
        }
        std::string frame = view_.frame(screen_.visible(memory_), cursor_state());
        if (!frame.empty())
            write_screen(frame);
    }

    // A program may write video memory and never call the BIOS: its screen is noticed at the
    // services and waits, and (without `now`) checked at most once every 10 ms.
    void notice_screen(bool now)
    {
        if (screen_active_)
            return;
        auto time = std::chrono::steady_clock::now();
        if (!now && time - last_notice_ < poll_interval)
            return;
        last_notice_ = time;
        if (screen_.memory_touched(memory_))
            activate_screen();
    }

    void finish_screen()
    {
        if (memory_ready_)
            notice_screen(true);
        if (!presenting_)
            return;
        present(true);
        write_screen(view_.end(cursor_state()));
        presenting_ = false;
        screen_fd = -1;
        std::signal(SIGWINCH, SIG_DFL);
        if (!keyboard_mode_.active())
            for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
                std::signal(signal_number, SIG_DFL);
    }

    // Runs every so many instructions: the clock ticks on, and a screen the program writes
    // through video memory is noticed and shown.
    void periodic()
    {
        next_poll_ = cpu_.instruction_count() + poll_instructions;
        auto time = std::chrono::steady_clock::now();
        if (time - last_poll_ < poll_interval)
            return;
        last_poll_ = time;
        store_ticks();
        notice_screen(true);
        present(false);
    }

    // ---- time ----

    // Timer ticks since midnight, local time, at 1193180 / 65536 Hz; a new day sets the
    // midnight flag.
    std::uint32_t ticks_now()
    {
        timeval now{};
        ::gettimeofday(&now, nullptr);
        std::time_t seconds = now.tv_sec;
        std::tm local{};
        localtime_r(&seconds, &local);
        if (last_day_ >= 0 && local.tm_yday != last_day_)
            midnight_ = true;
        last_day_ = local.tm_yday;
        std::uint64_t micros = (static_cast<std::uint64_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000000u) +
                               static_cast<std::uint64_t>(now.tv_usec);
        std::uint64_t ticks = micros * 1193180u / 65536u / 1000000u;
        return static_cast<std::uint32_t>((ticks + tick_offset_) % ticks_per_day);
    }

    void store_ticks()
    {
        std::uint32_t ticks = ticks_now();
        write_word(bda_ticks, static_cast<std::uint16_t>(ticks));
        write_word(bda_ticks + 2, static_cast<std::uint16_t>(ticks >> 16));
        write_byte(bda_midnight, midnight_ ? 1 : 0);
    }

    static std::uint8_t bcd(int value)
    {
        return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
    }

    void clock(std::uint16_t cs, std::uint16_t at)
    {
        Registers r = registers();
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        switch (r.ah()) {
        case 0x00: {
            std::uint32_t ticks = ticks_now();
            r.cx = static_cast<std::uint16_t>(ticks >> 16);
            r.dx = static_cast<std::uint16_t>(ticks);
            r.set_al(midnight_ ? 1 : 0);
            midnight_ = false;
            break;
        }
        case 0x01: {
            std::uint32_t wanted = ((static_cast<std::uint32_t>(r.cx) << 16) | r.dx) % ticks_per_day;
            tick_offset_ = 0;
            tick_offset_ = (wanted + ticks_per_day - ticks_now()) % ticks_per_day;
            break;
        }
        case 0x02:
            r.cx = static_cast<std::uint16_t>((bcd(local.tm_hour) << 8) | bcd(local.tm_min));
            r.dx = static_cast<std::uint16_t>(bcd(local.tm_sec) << 8);
            r.set_flag(carry_flag, false);
            break;
        case 0x04: {
            int year = local.tm_year + 1900;
            r.cx = static_cast<std::uint16_t>((bcd(year / 100) << 8) | bcd(year % 100));
            r.dx = static_cast<std::uint16_t>((bcd(local.tm_mon + 1) << 8) | bcd(local.tm_mday));
            r.set_flag(carry_flag, false);
            break;
        }
        default:
            return unsupported("function INT 1Ah AH=" + hex(r.ah(), 2) + "h", cs, at);
        }
        set_registers(r);
        store_ticks();
    }

    // INT 15h: the wait of function 86h; any other function is one this PC does not have, and
    // says so as the BIOS does.
    void system_services()
    {
        Registers r = registers();
        if (r.ah() != 0x86) {
            r.set_ah(0x86);
            r.set_flag(carry_flag, true);
            return set_registers(r);
        }
        std::uint64_t micros = (static_cast<std::uint64_t>(r.cx) << 16) | r.dx;
        std::fflush(options_.output);
        notice_screen(true);
        present(true);
        if (options_.real_time) {
            timespec wait{static_cast<time_t>(micros / 1000000u), static_cast<long>(micros % 1000000u) * 1000};
            while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
            }
        }
        r.set_ah(0);
        r.set_flag(carry_flag, false);
        set_registers(r);
        store_ticks();
    }

    // One byte of console input, or nothing at the end of input.
    std::optional<std::uint8_t> input_byte()
    {
        if (!pending_input_.empty()) {
            std::uint8_t ch = static_cast<std::uint8_t>(pending_input_.front());
            pending_input_.erase(0, 1);
            call_took_input_ = true;
            return ch;
        }
        if (input_ended_)
            return std::nullopt;
        std::fflush(options_.output);
        notice_screen(true);
        present(true);
        // While it waits for a key the screen still follows a change of the terminal's size. A
        // debugger's connection ends the wait of a call that has taken no input yet, which can
        // then be made again as it was.
        bool wakeable = wake_fd_ >= 0 && !call_took_input_;
        if (presenting_ || wakeable) {
            pollfd wait[2] = {{options_.input_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            while (::poll(wait, wakeable ? 2 : 1, -1) < 0 && errno == EINTR)
                if (presenting_)
                    present(true);
            if (wakeable && wait[0].revents == 0 && wait[1].revents != 0)
                throw InputWaitEnded{};
        }
        std::uint8_t ch;
        ssize_t got;
        do
            got = ::read(options_.input_fd, &ch, 1);
        while (got < 0 && errno == EINTR);
        if (got != 1) {
            input_ended_ = true;
            return std::nullopt;
        }
        call_took_input_ = true;
        return ch;
    }

    bool input_ready()
    {
        if (!pending_input_.empty())
            return true;
        if (input_ended_)
            return false;
        std::fflush(options_.output);
        pollfd poll_fd{options_.input_fd, POLLIN, 0};
        if (::poll(&poll_fd, 1, 0) <= 0)
            return false;
        bool took = call_took_input_;
        auto ch = input_byte();
        call_took_input_ = took;  // put back
        if (ch)
            pending_input_.push_back(static_cast<char>(*ch));
        return ch.has_value();
    }

    // DOS echoes console input whether or not it is redirected; only a terminal left in its own
    // line mode has echoed it already.
    bool echo_input() const { return !terminal_echoes_; }

    // Whether a byte of input arrives within `milliseconds`; it is kept for the next read.
    bool byte_within(int milliseconds)
    {
        if (!pending_input_.empty())
            return true;
        if (input_ended_)
            return false;
        pollfd poll_fd{options_.input_fd, POLLIN, 0};
        if (::poll(&poll_fd, 1, milliseconds) <= 0)
            return false;
        bool took = call_took_input_;
        auto ch = input_byte();
        call_took_input_ = took;  // put back
        if (ch)
            pending_input_.push_back(static_cast<char>(*ch));
        return ch.has_value();
    }

    // A terminal's key sequence after ESC, as far as it goes; what follows it stays unread.
    DecodedKey escape_key()
    {
        constexpr int wait = 30;
        std::string bytes = "\x1b";
        for (;;) {
            bool complete = !byte_within(wait);
            if (!complete)
                bytes += static_cast<char>(*input_byte());
            DecodedKey key = decode_escape(bytes, complete);
            if (key.kind != DecodedKey::NEED_MORE) {
                pending_input_.insert(0, bytes.substr(std::min(key.length, bytes.size())));
                return key;
            }
        }
    }

    // The next key as the BIOS gives it: Enter is 1C0Dh, Backspace 0E08h, and the end of input
    // reads as Ctrl+Z. The shift-state byte tells the shift keys the key came with: a terminal
    // reports no key releases, so they count as held until the next key.
    std::uint16_t read_key()
    {
        if (!stored_keys_.empty()) {
            std::uint16_t word = stored_keys_.front();
            stored_keys_.erase(stored_keys_.begin());
            call_took_input_ = true;
            return word;
        }
        if (peeked_key_) {
            std::uint16_t word = *peeked_key_;
            peeked_key_.reset();
            call_took_input_ = true;
            return word;
        }
        for (;;) {
            auto ch = input_byte();
            if (!ch)
                return 0x2C1A;
            DecodedKey key;
            if (keyboard_mode_.active() && *ch == 0x1B)
                key = escape_key();
            else if (!keyboard_mode_.active() && *ch == 0x7F)
                key = {DecodedKey::KEY, 0x0E7F, SHIFT_CTRL, 1};
            else
                key = typed_key(*ch == '\n' ? '\r' : *ch);
            if (key.kind != DecodedKey::KEY)
                continue;  // a sequence for no key of a PC keyboard
            std::uint8_t shift = static_cast<std::uint8_t>((read_byte(bda_shift_state) & 0xF0) | key.shift);
            if (key.word == 0x5200)
                shift ^= SHIFT_INSERT;
            write_byte(bda_shift_state, shift);
            write_byte(bda_extended_shift, static_cast<std::uint8_t>(((key.shift & SHIFT_CTRL) ? 0x01 : 0) |
                                                                     ((key.shift & SHIFT_ALT) ? 0x02 : 0)));
            return key.word;
        }
    }

    bool key_ready()
    {
        if (!stored_keys_.empty() || peeked_key_)
            return true;
        if (!input_ready())
            return false;
        bool took = call_took_input_;
        peeked_key_ = read_key();
        call_took_input_ = took;  // kept for the next read
        return true;
    }

    // A key as DOS reads it: a character, or 0 and then the scan code of an extended key.
    std::uint8_t key_char()
    {
        if (pending_scan_) {
            std::uint8_t scan = *pending_scan_;
            pending_scan_.reset();
            call_took_input_ = true;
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

    std::uint16_t ah() { return read_reg(Reg::AX) >> 8; }
    void set_al(std::uint8_t value)
    {
        write_reg(Reg::AX, (read_reg(Reg::AX) & 0xFF00) | value);
    }
    void succeed(std::optional<std::uint16_t> ax = std::nullopt)
    {
        if (ax)
            write_reg(Reg::AX, *ax);
        set_flag(carry_flag, false);
    }
    void fail(std::uint16_t code)
    {
        write_reg(Reg::AX, code);
        set_flag(carry_flag, true);
    }

    // The root of the program's drive: the file root when there is one, else the directory
    // the run starts in.
    static std::string root_directory(const std::string& file_root)
    {
        if (!file_root.empty() && file_root[0] == '/')
            return file_root;
        char buffer[PATH_MAX];
        std::string start = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
        return file_root.empty() ? start : start + "/" + file_root;
    }

    // The ASCIIZ file name at DS:DX as a host path inside the trees the program may reach, or
    // a DOS error.
    std::optional<std::string> file_name(std::uint16_t& error)
    {
        return file_name_at(read_reg(Reg::DS), read_reg(Reg::DX), error);
    }

    std::optional<std::string> file_name_at(std::uint16_t ds, std::uint16_t dx, std::uint16_t& error)
    {
        auto name = dos_name_at(ds, dx, error);
        if (!name)
            return std::nullopt;
        if (!options_.file_root.empty()) {
            // Under a file root no name may even try to leave: absolute ones and any ".." part
            // are denied outright.
            bool climbs = (*name)[0] == '/';
            for (std::size_t start = 0; start <= name->size() && !climbs;) {
                std::size_t end = name->find('/', start);
                if (end == std::string::npos)
                    end = name->size();
                climbs = name->compare(start, end - start, "..") == 0;
                start = end + 1;
            }
            if (climbs) {
                error = DOS_ACCESS_DENIED;
                return std::nullopt;
            }
        }
        HostPath path = tree_.resolve(*name);
        if (path.error) {
            error = path.error;
            return std::nullopt;
        }
        return path.path;
    }

    std::optional<std::string> dos_name(std::uint16_t& error)
    {
        return dos_name_at(read_reg(Reg::DS), read_reg(Reg::DX), error);
    }

    // The ASCIIZ name at ds:dx ('\\' read as '/'), or a DOS error for a name DOS could not hold.
    std::optional<std::string> dos_name_at(std::uint16_t ds, std::uint16_t dx, std::uint16_t& error)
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
            switch (read_reg(Reg::AX) & 7) {
            case 0: flags = O_RDONLY; break;
            case 1: flags = O_WRONLY; break;
            case 2: flags = O_RDWR; break;
            default: return fail(DOS_INVALID_ACCESS);
            }
        }
        // A device's name, wherever and with whatever extension, is the device, never a host file.
        if (DosDevice device = device_named(*name); device != DosDevice::none) {
            if (device == DosDevice::console)
                handles_[slot] = {true, options_.input_fd, false, false, true};
            else
                handles_[slot] = {true, -1, false, true, false};
            return succeed(static_cast<std::uint16_t>(slot));
        }
        struct stat info;
        const bool exists = ::stat(name->c_str(), &info) == 0;
        if (exists && S_ISDIR(info.st_mode))
            return fail(DOS_ACCESS_DENIED);
        // A read-only file is neither emptied nor opened for writing, whoever runs the program.
        if (exists && !must_be_new && (flags & O_ACCMODE) != O_RDONLY && host_read_only(*name, info.st_mode))
            return fail(DOS_ACCESS_DENIED);
        int fd = ::open(name->c_str(), flags | O_CLOEXEC, 0666);
        if (fd < 0)
            return fail(errno == EEXIST ? std::uint16_t{DOS_FILE_EXISTS} : dos_error(errno, *name));
        handles_[slot] = {true, fd, true, false};
        succeed(static_cast<std::uint16_t>(slot));
    }

    void close_file()
    {
        std::uint16_t number = read_reg(Reg::BX);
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
        std::uint16_t number = read_reg(Reg::BX);
        std::uint16_t count = read_reg(Reg::CX);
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
        write_block(read_reg(Reg::DS), read_reg(Reg::DX), buffer.data(), got);
        succeed(static_cast<std::uint16_t>(got));
    }

    void write_file()
    {
        std::uint16_t number = read_reg(Reg::BX);
        std::uint16_t count = read_reg(Reg::CX);
        Handle* handle = handle_at(number);
        if (!handle)
            return fail(DOS_INVALID_HANDLE);
        auto data = read_block(read_reg(Reg::DS), read_reg(Reg::DX), count);
        if (handle->null_device)
            return succeed(count);
        if (!handle->host_owned && (handle->fd == 1 || handle->console)) {
            console_write(data.data(), data.size());
            return succeed(count);
        }
        if (!handle->host_owned && handle->fd == 2) {
            // Error output to the terminal the screen is shown on goes onto the screen, as
            // DOS's went to the console.
            if (presenting_ && ::isatty(::fileno(options_.error_output))) {
                console_write(data.data(), data.size());
                return succeed(count);
            }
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
        Handle* handle = handle_at(read_reg(Reg::BX));
        if (!handle)
            return fail(DOS_INVALID_HANDLE);
        std::uint8_t origin = read_reg(Reg::AX) & 0xFF;
        if (origin > 2)
            return fail(DOS_INVALID_FUNCTION);
        std::int32_t distance = static_cast<std::int32_t>((static_cast<std::uint32_t>(read_reg(Reg::CX)) << 16) |
                                                          read_reg(Reg::DX));
        if (handle->null_device || !handle->host_owned) {
            write_reg(Reg::DX, 0);
            return succeed(0);
        }
        static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        off_t offset = origin == 0 ? static_cast<off_t>(static_cast<std::uint32_t>(distance)) : distance;
        off_t at = ::lseek(handle->fd, offset, whence[origin]);
        if (at < 0)
            return fail(DOS_ACCESS_DENIED);
        write_reg(Reg::DX, static_cast<std::uint32_t>(at) >> 16);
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
        if (device_named(*name) != DosDevice::none)
            return fail(DOS_ACCESS_DENIED);
        struct stat info;
        if (::stat(name->c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || host_read_only(*name, info.st_mode)))
            return fail(DOS_ACCESS_DENIED);
        if (::unlink(name->c_str()) != 0)
            return fail(dos_error(errno, *name));
        succeed();
    }

    // ---- memory ----

    void allocate_memory()
    {
        MemoryAnswer answer = chain_.allocate(memory_, read_reg(Reg::BX), load_segment);
        if (answer.error == MEMORY_OK)
            return succeed(answer.value);
        if (answer.error == MEMORY_NOT_ENOUGH)
            write_reg(Reg::BX, answer.value);
        fail(answer.error);
    }

    void resize_memory()
    {
        MemoryAnswer answer = chain_.resize(memory_, read_reg(Reg::ES), read_reg(Reg::BX));
        if (answer.error == MEMORY_OK)
            return succeed();
        if (answer.error == MEMORY_NOT_ENOUGH)
            write_reg(Reg::BX, answer.value);
        fail(answer.error);
    }

    void allocation_strategy()
    {
        std::uint8_t al = read_reg(Reg::AX) & 0xFF;
        if (al == 0)
            return succeed(static_cast<std::uint16_t>(chain_.strategy));
        std::uint16_t bx = read_reg(Reg::BX);
        if (al != 1 || (bx & 0xFF) > 2)
            return fail(DOS_INVALID_FUNCTION);
        chain_.strategy = static_cast<FitStrategy>(bx & 0xFF);
        succeed();
    }

    // ---- directories and handles ----

    void change_directory()
    {
        if (!options_.host_files)
            return fail(DOS_ACCESS_DENIED);
        std::uint16_t error = 0;
        auto name = dos_name(error);
        if (!name)
            return fail(error == DOS_FILE_NOT_FOUND ? std::uint16_t{DOS_PATH_NOT_FOUND} : error);
        error = tree_.change_directory(*name);
        if (error)
            return fail(error);
        succeed();
    }

    void current_directory()
    {
        std::uint8_t drive = read_reg(Reg::DX) & 0xFF;
        if (drive != 0 && drive != 3)
            return fail(DOS_INVALID_DRIVE);
        std::string path = tree_.current_directory();
        if (path.size() > 63)
            return fail(DOS_PATH_NOT_FOUND);
        std::vector<std::uint8_t> bytes(path.begin(), path.end());
        bytes.push_back(0);
        write_block(read_reg(Reg::DS), read_reg(Reg::SI), bytes.data(), bytes.size());
        succeed(0x0100);
    }

    // 45h: a new handle for the same file and position; 46h: handle CX made the same as BX,
    // closing what CX was.
    void duplicate_handle(bool onto)
    {
        Handle* source = handle_at(read_reg(Reg::BX));
        if (!source)
            return fail(DOS_INVALID_HANDLE);
        unsigned slot = 0;
        if (onto) {
            slot = read_reg(Reg::CX);
            if (slot >= max_handles)
                return fail(DOS_INVALID_HANDLE);
            if (&handles_[slot] == source)
                return succeed();
        } else {
            while (slot < max_handles && handles_[slot].open)
                ++slot;
            if (slot == max_handles)
                return fail(DOS_TOO_MANY_FILES);
        }
        Handle copy = *source;
        if (copy.host_owned) {
            copy.fd = ::fcntl(source->fd, F_DUPFD_CLOEXEC, 0);
            if (copy.fd < 0)
                return fail(DOS_TOO_MANY_FILES);
        }
        if (handles_[slot].open && handles_[slot].host_owned)
            ::close(handles_[slot].fd);
        handles_[slot] = copy;
        if (onto)
            return succeed();
        succeed(static_cast<std::uint16_t>(slot));
    }

    // ---- find first / find next ----
    //
    // The disk transfer area keeps the search between calls: byte 0 the drive, 1-11 the name
    // pattern, 12 the attributes asked for, 13-14 the next entry's number, 15-16 which directory
    // (an index into the directories searched so far); then the entry found.

    void find_first()
    {
        if (!options_.host_files)
            return fail(DOS_ACCESS_DENIED);
        std::uint16_t error = 0;
        auto name = dos_name(error);
        if (!name)
            return fail(error);
        std::size_t slash = name->rfind('/');
        std::string directory_name = slash == std::string::npos ? "." : slash == 0 ? "/" : name->substr(0, slash);
        std::string file_part = slash == std::string::npos ? *name : name->substr(slash + 1);
        HostPath directory = tree_.resolve(directory_name);
        struct stat info;
        if (directory.error == DOS_ACCESS_DENIED)
            return fail(DOS_ACCESS_DENIED);
        if (directory.error || ::stat(directory.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return fail(DOS_PATH_NOT_FOUND);
        auto pattern = fcb_name(file_part);
        if (!pattern)
            return fail(DOS_FILE_NOT_FOUND);
        std::uint16_t id = 0;
        while (id < searched_directories_.size() && searched_directories_[id] != directory.path)
            ++id;
        if (id == searched_directories_.size()) {
            if (searched_directories_.size() >= 256) {
                searched_directories_.clear();
                id = 0;
            }
            searched_directories_.push_back(directory.path);
        }
        std::uint32_t dta = linear(dta_segment_, dta_offset_);
        write_byte(dta, 3);
        for (unsigned i = 0; i < 11; ++i)
            write_byte(dta + 1 + i, static_cast<std::uint8_t>((*pattern)[i]));
        write_byte(dta + 12, read_reg(Reg::CX) & 0xFF);
        write_word(dta + 13, 0);
        write_word(dta + 15, id);
        for (unsigned i = 17; i < 21; ++i)
            write_byte(dta + i, 0);
        if (!next_match())
            return fail(pattern->find('?') == std::string::npos ? DOS_FILE_NOT_FOUND : DOS_NO_MORE_FILES);
        succeed(0);
    }

    void find_next()
    {
        if (!options_.host_files)
            return fail(DOS_ACCESS_DENIED);
        if (!next_match())
            return fail(DOS_NO_MORE_FILES);
        succeed(0);
    }

    // The entry after the one the DTA's search stands at, written into the DTA.
    bool next_match()
    {
        std::uint32_t dta = linear(dta_segment_, dta_offset_);
        std::string pattern;
        for (unsigned i = 0; i < 11; ++i)
            pattern += static_cast<char>(read_byte(dta + 1 + i));
        std::uint8_t attributes = read_byte(dta + 12);
        std::uint16_t index = read_word(dta + 13), id = read_word(dta + 15);
        if (id >= searched_directories_.size())
            return false;
        std::vector<FoundFile> files = find_files(tree_, searched_directories_[id], pattern, attributes);
        if (index >= files.size())
            return false;
        const FoundFile& file = files[index];
        write_word(dta + 13, static_cast<std::uint16_t>(index + 1));
        write_byte(dta + 21, file.attributes);
        write_word(dta + 22, file.time);
        write_word(dta + 24, file.date);
        write_word(dta + 26, static_cast<std::uint16_t>(file.size));
        write_word(dta + 28, static_cast<std::uint16_t>(file.size >> 16));
        for (unsigned i = 0; i < 13; ++i)
            write_byte(dta + 30 + i, i < file.name.size() ? static_cast<std::uint8_t>(file.name[i]) : 0);
        return true;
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
        auto to = file_name_at(read_reg(Reg::ES), read_reg(Reg::DI), error);
        if (!to)
            return fail(error);
        if (device_named(*from) != DosDevice::none || device_named(*to) != DosDevice::none)
            return fail(DOS_ACCESS_DENIED);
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
        std::uint8_t al = read_reg(Reg::AX) & 0xFF;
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
            if (S_ISDIR(info.st_mode) ? !(info.st_mode & S_IWUSR) : host_read_only(*name, info.st_mode))
                attributes |= 0x01;
            write_reg(Reg::CX, attributes);
            return succeed();
        }
        std::uint16_t cx = read_reg(Reg::CX);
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
        std::uint8_t al = read_reg(Reg::AX) & 0xFF;
        if (al > 1)
            return fail(DOS_INVALID_FUNCTION);
        Handle* handle = handle_at(read_reg(Reg::BX));
        if (!handle)
            return fail(DOS_INVALID_HANDLE);
        std::uint16_t info = 0x0002;
        if (handle->null_device)
            info = 0x80C4;
        else if (handle->console)
            info = 0x80C3;
        else if (!handle->host_owned && ::isatty(handle->fd))
            info = static_cast<std::uint16_t>(0x80C0 | (handle->fd == options_.input_fd ? 0x01 : 0x02));
        if (al == 1 && !(info & 0x80))
            return fail(DOS_INVALID_FUNCTION);
        if (al == 0)
            write_reg(Reg::DX, info);
        succeed(info);
    }

    void buffered_input()
    {
        std::uint16_t ds = read_reg(Reg::DS), dx = read_reg(Reg::DX);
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
            console_put(read_reg(Reg::DX) & 0xFF);
            break;
        case 0x06: {
            std::uint8_t dl = read_reg(Reg::DX) & 0xFF;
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
            auto text = read_block(read_reg(Reg::DS), read_reg(Reg::DX), 0x10000);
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
            std::uint8_t number = read_reg(Reg::AX) & 0xFF;
            std::uint16_t segment = read_reg(Reg::DS), offset = read_reg(Reg::DX);
            write_word(number * 4u, offset);
            write_word(number * 4u + 2, segment);
            installed_[number] = segment != bios_segment;
            break;
        }
        case 0x2A: {
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            write_reg(Reg::CX, 1900 + local.tm_year);
            write_reg(Reg::DX, ((local.tm_mon + 1) << 8) | local.tm_mday);
            set_al(static_cast<std::uint8_t>(local.tm_wday));
            break;
        }
        case 0x2C: {
            timeval now{};
            ::gettimeofday(&now, nullptr);
            std::time_t seconds = now.tv_sec;
            std::tm local{};
            localtime_r(&seconds, &local);
            write_reg(Reg::CX, (local.tm_hour << 8) | local.tm_min);
            write_reg(Reg::DX, (local.tm_sec << 8) | static_cast<int>(now.tv_usec / 10000));
            break;
        }
        case 0x30:
            write_reg(Reg::AX, 0x0005);  // DOS 5.0
            write_reg(Reg::BX, 0);
            write_reg(Reg::CX, 0);
            break;
        case 0x35: {
            std::uint8_t number = read_reg(Reg::AX) & 0xFF;
            write_reg(Reg::BX, read_word(number * 4u));
            write_reg(Reg::ES, read_word(number * 4u + 2));
            break;
        }
        case 0x3C: open_file(true); break;
        case 0x3D: open_file(false); break;
        case 0x3E: close_file(); break;
        case 0x3F: read_file(); break;
        case 0x40: write_file(); break;
        case 0x41: delete_file(); break;
        case 0x42: seek_file(); break;
        case 0x0E:
            set_al(3);  // drives A: to C:, and C: stays current
            break;
        case 0x19: set_al(2); break;
        case 0x1A:
            dta_segment_ = read_reg(Reg::DS);
            dta_offset_ = read_reg(Reg::DX);
            break;
        case 0x2F:
            write_reg(Reg::ES, dta_segment_);
            write_reg(Reg::BX, dta_offset_);
            break;
        case 0x3B: change_directory(); break;
        case 0x45: duplicate_handle(false); break;
        case 0x46: duplicate_handle(true); break;
        case 0x47: current_directory(); break;
        case 0x48: allocate_memory(); break;
        case 0x49: {
            std::uint16_t error = chain_.release(memory_, read_reg(Reg::ES));
            if (error)
                fail(error);
            else
                succeed();
            break;
        }
        case 0x4A: resize_memory(); break;
        case 0x4E: find_first(); break;
        case 0x4F: find_next(); break;
        case 0x58: allocation_strategy(); break;
        case 0x43: file_attributes(); break;
        case 0x44: device_control(); break;
        case 0x56: rename_file(); break;
        case 0x5B: open_file(true, true); break;
        case 0x4C: exit_program(read_reg(Reg::AX) & 0xFF); break;
        case 0x4D: write_reg(Reg::AX, 0); break;
        default:
            unsupported("function INT 21h AH=" + hex(function, 2) + "h", cs, at);
            break;
        }
    }

    // ---- BIOS ----

    void video(std::uint16_t cs, std::uint16_t at)
    {
        Registers r = registers();
        std::uint8_t function = r.ah();
        // Until the program draws on the screen, teletype output is console output.
        if (function == 0x0E && !screen_active_)
            return console_put(r.al());
        VideoResult result = screen_.service(r, memory_);
        if (result == VideoResult::UNSUPPORTED)
            return unsupported("function INT 10h AH=" + hex(function, 2) + "h", cs, at);
        set_registers(r);
        if (function == 0x02 && !screen_active_ && ::isatty(::fileno(options_.output)))
            std::fprintf(options_.output, "\x1b[%u;%uH", screen_.cursor_row() + 1u, screen_.cursor_column() + 1u);
        if (function == 0x0E) {
            if (!presenting_)
                std::fputc(r.al(), options_.output);
            else if (r.al() == 7)
                ring_bell();
        }
        if (result == VideoResult::DRAWN)
            activate_screen();
        notice_screen(false);
        present(false);
    }

    void keyboard(std::uint16_t cs, std::uint16_t at)
    {
        std::uint16_t function = ah();
        notice_screen(false);
        present(false);
        switch (function) {
        case 0x00:
        case 0x10:
            write_reg(Reg::AX, read_key());
            break;
        case 0x01:
        case 0x11:
            if (key_ready()) {
                write_reg(Reg::AX, stored_keys_.empty() ? *peeked_key_ : stored_keys_.front());
                set_flag(zero_flag, false);
            } else {
                set_flag(zero_flag, true);
            }
            break;
        case 0x02:
            set_al(read_byte(bda_shift_state));
            break;
        case 0x12:
            write_reg(Reg::AX, (read_byte(bda_extended_shift) << 8) | read_byte(bda_shift_state));
            break;
        case 0x03:
            break;  // the repeat rate of a key held down: nothing to set on a terminal
        case 0x05:
            // A key word put into the keyboard buffer, which holds 15.
            if (stored_keys_.size() < 15) {
                stored_keys_.push_back(read_reg(Reg::CX));
                set_al(0);
            } else {
                set_al(1);
            }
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
    cpu::Cpu8086 cpu_;
    std::uint32_t program_end_ = 0;
    bool stopped_ = false;
    RunResult result_;
    std::uint64_t instructions_ = 0;
    std::array<bool, 256> installed_{};
    std::array<Handle, max_handles> handles_{};
    std::string pending_input_;  // bytes read ahead of the key that is being decoded
    std::optional<std::uint16_t> peeked_key_;
    std::vector<std::uint16_t> stored_keys_;
    std::optional<std::uint8_t> pending_scan_;
    bool input_ended_ = false;
    HostTree tree_;
    Memory memory_;
    TextScreen screen_;
    TerminalView view_;
    bool screen_active_ = false;  // the program drew on the screen
    bool presenting_ = false;     // and it is shown on the output terminal
    std::chrono::steady_clock::time_point last_frame_{}, last_poll_{}, last_notice_{};
    bool memory_ready_ = false;  // the run was set up: its screen may be shown
    int mirror_output_ = -1;     // console output goes into video memory as well: 1, or 0; -1 not known yet
    std::uint64_t next_poll_ = 0;
    std::uint32_t tick_offset_ = 0;
    int last_day_ = -1;
    bool midnight_ = false;
    MemoryChain chain_;
    std::uint16_t dta_segment_ = 0, dta_offset_ = 0x80;
    std::vector<std::string> searched_directories_;
    int wake_fd_ = -1;              // see DebugMachine::set_wake_fd
    bool call_took_input_ = false;  // the service being made has taken console input
    bool wait_ended_ = false;
};

}  // namespace

RunResult run_program(const std::vector<std::uint8_t>& image, const RunOptions& options)
{
    Machine machine(options);
    return machine.run(image);
}

namespace {

// The debug interface on the machine: the engine's own breakpoints and single steps, with the
// machine serving every interrupt as in a run.
class EngineDebugMachine final : public DebugMachine {
public:
    // The machine keeps a reference to its options: they live here, as long as it does.
    explicit EngineDebugMachine(const RunOptions& options) : options_(options), machine_(options_) {}
    Machine& machine() { return machine_; }

    DebugRegisters registers() override
    {
        cpu::Registers c = machine_.engine().registers();
        DebugRegisters r;
        r.ax = c.ax, r.cx = c.cx, r.dx = c.dx, r.bx = c.bx, r.sp = c.sp, r.bp = c.bp, r.si = c.si, r.di = c.di;
        r.ip = c.ip, r.flags = c.flags, r.cs = c.cs, r.ss = c.ss, r.ds = c.ds, r.es = c.es;
        return r;
    }
    void set_registers(const DebugRegisters& r) override
    {
        cpu::Registers c;
        c.ax = r.ax, c.cx = r.cx, c.dx = r.dx, c.bx = r.bx, c.sp = r.sp, c.bp = r.bp, c.si = r.si, c.di = r.di;
        c.ip = r.ip, c.flags = r.flags, c.cs = r.cs, c.ss = r.ss, c.ds = r.ds, c.es = r.es;
        machine_.engine().set_registers(c);
    }
    std::uint8_t read_byte(std::uint32_t linear) override { return machine_.engine().read8(linear); }
    void write_byte(std::uint32_t linear, std::uint8_t value) override { machine_.engine().write8(linear, value); }

    // The engine lets the first instruction of a run pass a breakpoint, and run() takes its
    // breakpoints away again: one instruction runs whatever is marked.
    Halt step() override
    {
        if (machine_.stopped() || machine_.over_limit())
            return finished();
        machine_.serve(machine_.engine().run(1));
        machine_.flush_output();
        if (machine_.stopped())
            return finished();
        return machine_.take_wait_ended() ? Halt::INTERRUPTED : Halt::STEPPED;
    }

    void set_wake_fd(int fd) override { machine_.set_wake_fd(fd); }

    Halt run(const std::set<std::uint32_t>& breakpoints, std::uint64_t limit) override
    {
        if (machine_.stopped())
            return finished();
        interrupt_requested_ = false;
        cpu::Cpu8086& cpu = machine_.engine();
        for (std::uint32_t address : breakpoints)
            cpu.add_breakpoint(address);
        std::uint64_t done = 0;
        bool first = true;
        Halt halt = Halt::STEPPED;
        while (!machine_.stopped() && !machine_.over_limit()) {
            if (limit != 0 && done >= limit)
                break;
            // The engine lets the first instruction of each of its runs pass a breakpoint; only
            // the first of this run may, not the one after a served interrupt.
            std::uint32_t at = linear_address(cpu.get(cpu::Reg::CS), cpu.get(cpu::Reg::IP));
            if (!first && breakpoints.count(at)) {
                halt = Halt::BREAKPOINT;
                break;
            }
            if (interrupt_requested_.exchange(false)) {
                halt = Halt::INTERRUPTED;
                break;
            }
            first = false;
            std::uint64_t slice = poll_instructions;
            if (limit != 0)
                slice = std::min(slice, limit - done);
            if (options_.max_instructions != 0)
                slice = std::min(slice, options_.max_instructions - cpu.instruction_count());
            std::uint64_t before = cpu.instruction_count();
            cpu::Stop why = cpu.run(slice);
            done += cpu.instruction_count() - before;
            if (why == cpu::Stop::BREAKPOINT) {
                halt = Halt::BREAKPOINT;
                break;
            }
            if (why == cpu::Stop::REQUESTED) {
                interrupt_requested_ = false;
                halt = Halt::INTERRUPTED;
                break;
            }
            machine_.serve(why);
            if (machine_.take_wait_ended()) {
                halt = Halt::INTERRUPTED;
                break;
            }
        }
        for (std::uint32_t address : breakpoints)
            cpu.remove_breakpoint(address);
        machine_.flush_output();
        return machine_.stopped() ? finished() : halt;
    }

    bool ended() const override { return machine_.stopped(); }
    RunResult result() const override { return result_; }

private:
    Halt finished()
    {
        if (!finished_) {
            result_ = machine_.finish();
            finished_ = true;
        }
        return Halt::ENDED;
    }

    RunOptions options_;
    Machine machine_;
    RunResult result_;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<DebugMachine> start_debug_machine(const std::vector<std::uint8_t>& image, const RunOptions& options,
                                                  std::string& error)
{
    auto debug = std::make_unique<EngineDebugMachine>(options);
    if (std::optional<RunResult> failed = debug->machine().start(image)) {
        error = failed->message;
        return nullptr;
    }
    return debug;
}

}  // namespace velta::run
