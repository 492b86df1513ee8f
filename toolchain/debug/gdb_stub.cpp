#include "gdb_stub.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include "memory_access.h"

namespace velta::debug {
namespace {

constexpr std::uint64_t slice = 20000;
// Steps between two looks at the connection while watching memory.
constexpr unsigned steps_between_polls = 4096;
constexpr int signal_trap = 5;
constexpr int signal_interrupt = 2;
constexpr std::uint32_t linear_end = 0x100000;
// Every watched byte is compared after each instruction.
constexpr std::uint32_t max_watched_bytes = 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string hex_byte(unsigned b)
{
    static const char digits[] = "0123456789abcdef";
    return {digits[(b >> 4) & 15], digits[b & 15]};
}

std::string hex_number(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
    return text;
}

// Little-endian, as gdb's register packets want.
std::string hex_le32(std::uint32_t value)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += hex_byte((value >> (8 * i)) & 0xFF);
    return text;
}

// A whole field of 1-8 hex digits.
bool parse_hex(std::string_view text, std::uint32_t& value)
{
    if (text.empty() || text.size() > 8)
        return false;
    value = 0;
    for (char c : text) {
        int d = hex_digit(c);
        if (d < 0)
            return false;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
}

// A register's 4 bytes, little-endian: exactly 8 hex digits.
bool parse_le32(std::string_view text, std::uint32_t& value)
{
    if (text.size() != 8)
        return false;
    value = 0;
    for (std::size_t i = 0; i < 8; i += 2) {
        int high = hex_digit(text[i]), low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        value |= static_cast<std::uint32_t>(high * 16 + low) << (4 * i);
    }
    return true;
}

// "A,B" as two hex numbers.
bool parse_pair(std::string_view text, std::uint32_t& a, std::uint32_t& b)
{
    std::size_t comma = text.find(',');
    return comma != std::string_view::npos && parse_hex(text.substr(0, comma), a) &&
           parse_hex(text.substr(comma + 1), b);
}

std::uint16_t run::DebugRegisters::*const register_order[] = {
    &run::DebugRegisters::ax, &run::DebugRegisters::cx, &run::DebugRegisters::dx, &run::DebugRegisters::bx,
    &run::DebugRegisters::sp, &run::DebugRegisters::bp, &run::DebugRegisters::si, &run::DebugRegisters::di,
    &run::DebugRegisters::ip, &run::DebugRegisters::flags, &run::DebugRegisters::cs, &run::DebugRegisters::ss,
    &run::DebugRegisters::ds, &run::DebugRegisters::es,
};
constexpr int machine_registers = 14;
constexpr int register_count = 16;  // fs and gs read as 0 and take nothing else

enum class WatchKind { WRITE = 2, READ = 3, ACCESS = 4 };

struct Watch {
    WatchKind kind;
    std::uint32_t address;  // gdb's
    std::uint32_t length;
    std::vector<std::uint32_t> linear;
    std::vector<std::uint8_t> seen;  // the bytes as they were when the program went on
};

// Why the program stopped, as a stop reply tells it.
struct Stop {
    int signal = signal_trap;
    std::string watch;  // "watch:ADDR;" and the like, for a watchpoint
};

class Session {
public:
    Session(run::DebugMachine& machine, int fd, std::FILE* log)
        : machine_(machine), fd_(fd), log_(log), segment_(machine.registers().cs)
    {
    }

    GdbEnd serve()
    {
        std::string packet;
        while (next_packet(packet)) {
            if (packet.empty() && interrupted_) {
                interrupted_ = false;
                send(stop_reply({signal_interrupt, {}}));
                continue;
            }
            std::string reply;
            std::optional<GdbEnd> end = handle(packet, reply);
            if (!end || *end == GdbEnd::DETACHED)
                send(reply);
            if (end)
                return machine_.ended() ? GdbEnd::PROGRAM_ENDED : *end;
        }
        return machine_.ended() ? GdbEnd::PROGRAM_ENDED : GdbEnd::CONNECTION_LOST;
    }

private:
    // The linear address of the byte at gdb's `address`; none at 100000h and above.
    std::optional<std::uint32_t> to_linear(std::uint32_t address) const
    {
        if (address < 0x10000)
            return run::linear_address(segment_, static_cast<std::uint16_t>(address));
        if (address < linear_end)
            return address;
        return std::nullopt;
    }

    // The bytes of [address, address + length) in gdb's space, or nothing when one is outside it.
    std::optional<std::vector<std::uint32_t>> to_linear(std::uint32_t address, std::uint32_t length) const
    {
        if (address >= linear_end || length > linear_end - address)
            return std::nullopt;
        std::vector<std::uint32_t> bytes;
        bytes.reserve(length);
        for (std::uint32_t i = 0; i < length; ++i)
            bytes.push_back(*to_linear(address + i));
        return bytes;
    }

    std::string stop_reply(const Stop& stop)
    {
        if (machine_.ended())
            return "W" + hex_byte(static_cast<unsigned>(machine_.result().status) & 0xFF);
        if (!stop.watch.empty())
            return "T" + hex_byte(static_cast<unsigned>(stop.signal)) + stop.watch;
        return "S" + hex_byte(static_cast<unsigned>(stop.signal));
    }

    // The session's end when the packet ends it; `reply` is sent unless it ends with a kill.
    // Pre: the packet's checksum was good.
    std::optional<GdbEnd> handle(const std::string& p, std::string& reply)
    {
        if (p.empty())
            return std::nullopt;
        char command = p[0];
        std::string_view args = std::string_view(p).substr(1);
        switch (command) {
        case '?':
            reply = stop_reply({signal_trap, {}});
            break;
        case 'g': {
            run::DebugRegisters r = machine_.registers();
            for (int i = 0; i < register_count; ++i)
                reply += hex_le32(i < machine_registers ? r.*register_order[i] : 0);
            break;
        }
        case 'G':
            reply = write_all_registers(args) ? "OK" : "E01";
            break;
        case 'p': {
            std::uint32_t n = 0;
            if (!parse_hex(args, n))
                reply = "E01";
            else if (n < register_count)
                reply = hex_le32(n < machine_registers ? machine_.registers().*register_order[n] : 0);
            else
                reply = "";  // gdb asks for the FPU registers too: not here
            break;
        }
        case 'P': {
            std::size_t eq = args.find('=');
            std::uint32_t n = 0, value = 0;
            if (eq == std::string_view::npos || !parse_hex(args.substr(0, eq), n) || n >= register_count ||
                !parse_le32(args.substr(eq + 1), value)) {
                reply = "E01";
            } else if (n < machine_registers) {
                run::DebugRegisters r = machine_.registers();
                r.*register_order[n] = static_cast<std::uint16_t>(value);
                machine_.set_registers(r);
                reply = "OK";
            } else {
                reply = value == 0 ? "OK" : "E01";  // fs and gs are not the 8086's
            }
            break;
        }
        case 'm': {
            std::uint32_t address = 0, length = 0;
            std::optional<std::vector<std::uint32_t>> bytes;
            if (!parse_pair(args, address, length) || length > 0x800 || !(bytes = to_linear(address, length))) {
                reply = "E01";
                break;
            }
            for (std::uint32_t linear : *bytes)
                reply += hex_byte(machine_.read_byte(linear));
            break;
        }
        case 'M':
            reply = write_memory(args) ? "OK" : "E01";
            break;
        case 'Z':
        case 'z':
            reply = change_point(command == 'Z', args);
            break;
        case 's':
        case 'c':
        case 'S':
        case 'C': {
            // S and C carry a signal first, which a DOS program has no way to take.
            std::string_view where = args;
            if (command == 'S' || command == 'C') {
                std::size_t semicolon = args.find(';');
                where = semicolon == std::string_view::npos ? std::string_view() : args.substr(semicolon + 1);
            }
            if (!where.empty()) {
                std::uint32_t address = 0;
                if (!parse_hex(where, address) || address > 0xFFFF) {
                    reply = "E01";
                    break;
                }
                run::DebugRegisters r = machine_.registers();
                r.ip = static_cast<std::uint16_t>(address);
                machine_.set_registers(r);
            }
            if (machine_.ended()) {
                reply = stop_reply({signal_trap, {}});
                break;
            }
            reply = stop_reply(command == 's' || command == 'S' ? step() : go());
            break;
        }
        case 'k':
            return GdbEnd::KILLED;
        case 'D':
            reply = "OK";
            return GdbEnd::DETACHED;
        case 'H':
        case 'T':
            reply = "OK";
            break;
        case 'q':
            if (args.rfind("Supported", 0) == 0)
                reply = "PacketSize=1000";
            else if (args == "Attached")
                reply = "0";  // veltarun started it: quitting gdb kills it, detach lets it run on
            else if (args == "C")
                reply = "QC1";
            else if (args == "fThreadInfo")
                reply = "m1";
            else if (args == "sThreadInfo")
                reply = "l";
            else if (args.rfind("Symbol", 0) == 0)
                reply = "OK";
            break;
        default:
            reply = "";  // not supported: gdb falls back to what is
            break;
        }
        return std::nullopt;
    }

    bool write_all_registers(std::string_view args)
    {
        if (args.size() != 8u * register_count)
            return false;
        std::uint32_t values[register_count];
        for (int i = 0; i < register_count; ++i)
            if (!parse_le32(args.substr(8 * static_cast<std::size_t>(i), 8), values[i]))
                return false;
        run::DebugRegisters r = machine_.registers();
        for (int i = 0; i < machine_registers; ++i)
            r.*register_order[i] = static_cast<std::uint16_t>(values[i]);
        machine_.set_registers(r);
        return true;
    }

    // M ADDR,LENGTH:BYTES; nothing is written unless all of it is right.
    bool write_memory(std::string_view args)
    {
        std::uint32_t address = 0, length = 0;
        std::size_t colon = args.find(':');
        if (colon == std::string_view::npos || !parse_pair(args.substr(0, colon), address, length))
            return false;
        std::string_view data = args.substr(colon + 1);
        if (data.size() != 2 * static_cast<std::size_t>(length))
            return false;
        std::optional<std::vector<std::uint32_t>> bytes = to_linear(address, length);
        if (!bytes)
            return false;
        std::vector<std::uint8_t> values;
        for (std::uint32_t i = 0; i < length; ++i) {
            int high = hex_digit(data[2 * i]), low = hex_digit(data[2 * i + 1]);
            if (high < 0 || low < 0)
                return false;
            values.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        for (std::uint32_t i = 0; i < length; ++i)
            machine_.write_byte((*bytes)[i], values[i]);
        return true;
    }

    // Z/z TYPE,ADDR,KIND: 0 software and 1 hardware breakpoints (both kept apart from memory,
    // so reads show the program), 2 write, 3 read and 4 access watchpoints of KIND bytes.
    std::string change_point(bool insert, std::string_view args)
    {
        if (args.size() < 2 || args[1] != ',' || args[0] < '0' || args[0] > '4')
            return "";
        int type = args[0] - '0';
        std::uint32_t address = 0, kind = 0;
        std::string_view place = args.substr(2);
        if (!parse_pair(place.substr(0, place.find(';')), address, kind))  // conditions are not asked for
            return "E01";
        if (type <= 1) {
            std::optional<std::uint32_t> linear = to_linear(address);
            if (!linear)
                return "E01";
            std::set<std::uint32_t>& points = type == 0 ? software_ : hardware_;
            if (insert)
                points.insert(*linear);
            else
                points.erase(*linear);
            return "OK";
        }
        auto kind_of = static_cast<WatchKind>(type);
        auto same = [&](const Watch& w) { return w.kind == kind_of && w.address == address && w.length == kind; };
        if (!insert) {
            std::erase_if(watches_, same);
            return "OK";
        }
        std::optional<std::vector<std::uint32_t>> bytes = to_linear(address, kind);
        if (kind == 0 || !bytes)
            return "E01";
        if (std::any_of(watches_.begin(), watches_.end(), same))
            return "OK";
        std::uint32_t watched = kind;
        for (const Watch& w : watches_)
            watched += w.length;
        if (watched > max_watched_bytes)
            return "E01";  // gdb then says it cannot set so many
        watches_.push_back({kind_of, address, kind, std::move(*bytes), {}});
        return "OK";
    }

    // ---- running ----

    std::set<std::uint32_t> breakpoints() const
    {
        std::set<std::uint32_t> all = software_;
        all.insert(hardware_.begin(), hardware_.end());
        return all;
    }

    void note_watched_bytes()
    {
        for (Watch& w : watches_) {
            w.seen.clear();
            for (std::uint32_t linear : w.linear)
                w.seen.push_back(machine_.read_byte(linear));
        }
    }

    bool reads_watched() const
    {
        return std::any_of(watches_.begin(), watches_.end(), [](const Watch& w) { return w.kind != WatchKind::WRITE; });
    }

    // One instruction, with the watchpoints it hit; nothing when it was undone (an interrupted
    // wait for input).
    std::optional<Stop> one_instruction()
    {
        run::DebugRegisters before = machine_.registers();
        std::vector<std::uint8_t> code;
        if (reads_watched())
            for (std::uint16_t i = 0; i < 8; ++i)
                code.push_back(machine_.read_byte(run::linear_address(before.cs, static_cast<std::uint16_t>(before.ip + i))));
        run::Halt halt = machine_.step();
        if (halt == run::Halt::ENDED)
            return Stop{};
        if (halt == run::Halt::INTERRUPTED)
            return std::nullopt;
        std::vector<MemoryAccess> accesses;
        if (!code.empty())
            accesses = memory_accesses(code, before, machine_.registers());
        for (Watch& w : watches_) {
            for (std::size_t i = 0; i < w.linear.size(); ++i) {
                bool changed = w.kind != WatchKind::READ && machine_.read_byte(w.linear[i]) != w.seen[i];
                bool touched = w.kind != WatchKind::WRITE &&
                               std::any_of(accesses.begin(), accesses.end(), [&](const MemoryAccess& a) {
                                   return a.covers(w.linear[i]) && (w.kind == WatchKind::ACCESS || !a.write);
                               });
                if (changed || touched) {
                    const char* name = w.kind == WatchKind::WRITE ? "watch" : w.kind == WatchKind::READ ? "rwatch" : "awatch";
                    note_watched_bytes();
                    return Stop{signal_trap, std::string(name) + ":" + hex_number(w.address + static_cast<std::uint32_t>(i)) + ";"};
                }
            }
        }
        return Stop{};
    }

    Stop step()
    {
        note_watched_bytes();
        for (;;) {
            if (std::optional<Stop> stop = one_instruction())
                return *stop;
            if (interrupt_waiting())
                return {signal_interrupt, {}};
        }
    }

    Stop go()
    {
        note_watched_bytes();
        std::set<std::uint32_t> points = breakpoints();
        if (!watches_.empty()) {
            // Instruction by instruction, as the engine has no watch of its own.
            for (unsigned n = 1;; ++n) {
                std::optional<Stop> stop = one_instruction();
                if (stop && (machine_.ended() || !stop->watch.empty()))
                    return *stop;
                run::DebugRegisters r = machine_.registers();
                if (stop && points.count(run::linear_address(r.cs, r.ip)))
                    return *stop;
                if ((!stop || n % steps_between_polls == 0) && interrupt_waiting())
                    return {signal_interrupt, {}};
            }
        }
        for (;;) {
            run::Halt halt = machine_.run(points, slice);
            if (halt == run::Halt::ENDED || halt == run::Halt::BREAKPOINT)
                return {};
            if (interrupt_waiting())
                return {signal_interrupt, {}};
        }
    }

    // Ctrl+C arrives as a lone 03h byte while the program runs. The end of the connection stops
    // the run too; the read loop then ends the session.
    bool interrupt_waiting()
    {
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            char byte = 0;
            ssize_t n = ::recv(fd_, &byte, 1, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || byte == 3)
                return true;
            pending_ += byte;
        }
        return false;
    }

    bool read_byte(char& byte)
    {
        if (!pending_.empty()) {
            byte = pending_.front();
            pending_.erase(pending_.begin());
            return true;
        }
        for (;;) {
            ssize_t n = ::recv(fd_, &byte, 1, 0);
            if (n == 1)
                return true;
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
    }

    // The next well-formed packet, acknowledged; an interrupt between packets gives an empty
    // packet with interrupted_ set.
    bool next_packet(std::string& packet)
    {
        char byte = 0;
        for (;;) {
            if (!read_byte(byte))
                return false;
            if (byte == 3) {
                interrupted_ = true;
                packet.clear();
                return true;
            }
            if (byte != '$')
                continue;  // acks and noise
            std::string body;
            unsigned sum = 0;
            while (read_byte(byte) && byte != '#') {
                body += byte;
                sum += static_cast<unsigned char>(byte);
            }
            char check[2];
            if (!read_byte(check[0]) || !read_byte(check[1]))
                return false;
            int given = hex_digit(check[0]) * 16 + hex_digit(check[1]);
            if (given != static_cast<int>(sum & 0xFF)) {
                write_all("-");
                continue;
            }
            write_all("+");
            if (log_)
                std::fprintf(log_, "gdb> %s\n", body.c_str());
            packet = body;
            return true;
        }
    }

    void send(const std::string& body)
    {
        unsigned sum = 0;
        for (char c : body)
            sum += static_cast<unsigned char>(c);
        if (log_)
            std::fprintf(log_, "gdb< %s\n", body.c_str());
        write_all("$" + body + "#" + hex_byte(sum & 0xFF));
        // The ack is read with the next packet; a "-" there means: send again. gdb rarely
        // needs that on a loopback connection, so the reply is not kept for it.
    }

    void write_all(const std::string& text)
    {
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

    run::DebugMachine& machine_;
    int fd_;
    std::FILE* log_;
    std::uint16_t segment_;  // the program's, fixed at load
    std::set<std::uint32_t> software_, hardware_;
    std::vector<Watch> watches_;
    std::string pending_;
    bool interrupted_ = false;
};

}  // namespace

GdbEnd serve_gdb(run::DebugMachine& machine, const GdbStubOptions& options, std::string& error)
{
    FileDescriptor listener(::socket(AF_INET, SOCK_STREAM, 0));
    if (listener.get() < 0) {
        error = std::string("cannot open a socket: ") + std::strerror(errno);
        return GdbEnd::CANNOT_SERVE;
    }
    int yes = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never beyond this machine
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 1) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " + std::strerror(errno);
        return GdbEnd::CANNOT_SERVE;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    if (options.listening)
        options.listening(ntohs(address.sin_port));
    int accepted;
    do {
        accepted = ::accept(listener.get(), nullptr, nullptr);
    } while (accepted < 0 && errno == EINTR);
    if (accepted < 0) {
        error = std::string("cannot accept a connection: ") + std::strerror(errno);
        return GdbEnd::CANNOT_SERVE;
    }
    FileDescriptor connection(accepted);
    // One gdb at a time: with nothing listening, a second one is refused at once.
    listener.reset();
    ::setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    machine.set_wake_fd(connection.get());
    GdbEnd end = Session(machine, connection.get(), options.log).serve();
    machine.set_wake_fd(-1);
    connection.reset();
    if (end == GdbEnd::DETACHED) {
        // gdb's meaning of detach: the program goes on by itself.
        while (!machine.ended())
            machine.run({}, 0);
    }
    return end;
}

int serve_program_to_gdb(const std::string& program, const std::vector<std::uint8_t>& image,
                         run::RunOptions options, std::uint16_t port)
{
    std::string error;
    std::unique_ptr<run::DebugMachine> machine = run::start_debug_machine(image, options, error);
    if (!machine) {
        std::fprintf(stderr, "veltarun: %s: %s\n", program.c_str(), error.c_str());
        return run::STATUS_CANNOT_RUN;
    }
    GdbStubOptions stub;
    stub.port = port;
    stub.listening = [](std::uint16_t actual) {
        std::fprintf(stderr, "veltarun: waiting for gdb on 127.0.0.1:%u\n", actual);
        std::fflush(stderr);
    };
    GdbEnd end = serve_gdb(*machine, stub, error);
    std::fflush(options.output);
    switch (end) {
    case GdbEnd::CANNOT_SERVE:
        std::fprintf(stderr, "veltarun: %s\n", error.c_str());
        return run::STATUS_CANNOT_RUN;
    case GdbEnd::KILLED:
        std::fprintf(stderr, "veltarun: %s: killed by gdb\n", program.c_str());
        return status_abandoned;
    case GdbEnd::CONNECTION_LOST:
        std::fprintf(stderr, "veltarun: %s: the connection to gdb was lost; the program was stopped\n",
                     program.c_str());
        return status_abandoned;
    case GdbEnd::PROGRAM_ENDED:
    case GdbEnd::DETACHED:
        break;
    }
    if (machine->result().kind != run::StopKind::EXITED)
        std::fprintf(stderr, "veltarun: %s: %s\n", program.c_str(), machine->result().message.c_str());
    return machine->result().status;
}

}  // namespace velta::debug
