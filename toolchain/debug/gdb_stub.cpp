#include "gdb_stub.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <memory>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace velta::debug {
namespace {

constexpr std::uint64_t slice = 20000;
constexpr int signal_trap = 5;
constexpr int signal_interrupt = 2;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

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

// Little-endian, as gdb's register packets want.
std::string hex_le32(std::uint32_t value)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += hex_byte((value >> (8 * i)) & 0xFF);
    return text;
}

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

std::uint32_t read_le32(std::string_view text)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i + 1 < text.size() && i < 8; i += 2)
        value |= static_cast<std::uint32_t>(hex_digit(text[i]) * 16 + hex_digit(text[i + 1])) << (4 * i);
    return value;
}

std::uint16_t run::DebugRegisters::*const register_order[] = {
    &run::DebugRegisters::ax, &run::DebugRegisters::cx, &run::DebugRegisters::dx, &run::DebugRegisters::bx,
    &run::DebugRegisters::sp, &run::DebugRegisters::bp, &run::DebugRegisters::si, &run::DebugRegisters::di,
    &run::DebugRegisters::ip, &run::DebugRegisters::flags, &run::DebugRegisters::cs, &run::DebugRegisters::ss,
    &run::DebugRegisters::ds, &run::DebugRegisters::es,
};
constexpr int register_count = 16;  // fs and gs read as 0

class Session {
public:
    Session(run::DebugMachine& machine, int fd, std::FILE* log) : machine_(machine), fd_(fd), log_(log) {}

    int serve()
    {
        std::string packet;
        while (next_packet(packet)) {
            if (packet.empty() && interrupted_) {
                interrupted_ = false;
                send(stop_reply(signal_interrupt));
                continue;
            }
            std::string reply;
            bool done = handle(packet, reply);
            send(reply);
            if (done)
                break;
        }
        return status_;
    }

private:
    std::uint32_t to_linear(std::uint32_t address)
    {
        if (address < 0x10000)
            return run::linear_address(machine_.registers().cs, static_cast<std::uint16_t>(address));
        return address & 0xFFFFF;
    }

    std::string stop_reply(int signal)
    {
        if (machine_.ended()) {
            status_ = machine_.result().status;
            return "W" + hex_byte(static_cast<unsigned>(status_) & 0xFF);
        }
        return "S" + hex_byte(static_cast<unsigned>(signal));
    }

    // Pre: the packet's checksum was good.
    bool handle(const std::string& p, std::string& reply)
    {
        if (p.empty())
            return false;
        char command = p[0];
        std::string_view args = std::string_view(p).substr(1);
        switch (command) {
        case '?':
            reply = stop_reply(signal_trap);
            return false;
        case 'g': {
            run::DebugRegisters r = machine_.registers();
            for (int i = 0; i < register_count; ++i)
                reply += hex_le32(i < 14 ? r.*register_order[i] : 0);
            return false;
        }
        case 'G': {
            run::DebugRegisters r = machine_.registers();
            for (int i = 0; i < 14 && args.size() >= static_cast<std::size_t>(8 * (i + 1)); ++i)
                r.*register_order[i] = static_cast<std::uint16_t>(read_le32(args.substr(8 * i, 8)));
            machine_.set_registers(r);
            reply = "OK";
            return false;
        }
        case 'p': {
            std::uint32_t n = 0;
            if (!parse_hex(args, n)) {
                reply = "E01";
            } else if (n < register_count) {
                reply = hex_le32(n < 14 ? machine_.registers().*register_order[n] : 0);
            } else {
                reply = "";  // gdb asks for the FPU registers too: not here
            }
            return false;
        }
        case 'P': {
            std::size_t eq = args.find('=');
            std::uint32_t n = 0;
            if (eq == std::string_view::npos || !parse_hex(args.substr(0, eq), n)) {
                reply = "E01";
            } else if (n < 14) {
                run::DebugRegisters r = machine_.registers();
                r.*register_order[n] = static_cast<std::uint16_t>(read_le32(args.substr(eq + 1)));
                machine_.set_registers(r);
                reply = "OK";
            } else {
                reply = n < register_count ? "OK" : "E01";
            }
            return false;
        }
        case 'm': {
            std::size_t comma = args.find(',');
            std::uint32_t address = 0, length = 0;
            if (comma == std::string_view::npos || !parse_hex(args.substr(0, comma), address) ||
                !parse_hex(args.substr(comma + 1), length) || length > 0x800) {
                reply = "E01";
                return false;
            }
            for (std::uint32_t i = 0; i < length; ++i)
                reply += hex_byte(machine_.read_byte(to_linear((address + i) & 0xFFFFF)));
            return false;
        }
        case 'M': {
            std::size_t comma = args.find(','), colon = args.find(':');
            std::uint32_t address = 0, length = 0;
            if (comma == std::string_view::npos || colon == std::string_view::npos || colon < comma ||
                !parse_hex(args.substr(0, comma), address) || !parse_hex(args.substr(comma + 1, colon - comma - 1), length) ||
                args.size() - colon - 1 != 2 * static_cast<std::size_t>(length)) {
                reply = "E01";
                return false;
            }
            for (std::uint32_t i = 0; i < length; ++i) {
                int high = hex_digit(args[colon + 1 + 2 * i]), low = hex_digit(args[colon + 2 + 2 * i]);
                if (high < 0 || low < 0) {
                    reply = "E01";
                    return false;
                }
                machine_.write_byte(to_linear((address + i) & 0xFFFFF), static_cast<std::uint8_t>(high * 16 + low));
            }
            reply = "OK";
            return false;
        }
        case 'Z':
        case 'z': {
            // Z0,ADDR,KIND: software breakpoints, kept apart from memory, so reads show the program.
            std::uint32_t address = 0;
            std::size_t second = args.find(',', 2);
            if (args.size() < 3 || args[0] != '0' || args[1] != ',' ||
                !parse_hex(args.substr(2, second == std::string_view::npos ? std::string_view::npos : second - 2), address)) {
                reply = "";
                return false;
            }
            if (command == 'Z')
                breakpoints_.insert(to_linear(address));
            else
                breakpoints_.erase(to_linear(address));
            reply = "OK";
            return false;
        }
        case 's':
        case 'c': {
            if (!args.empty()) {
                std::uint32_t address = 0;
                if (parse_hex(args, address)) {
                    run::DebugRegisters r = machine_.registers();
                    r.ip = static_cast<std::uint16_t>(address);
                    machine_.set_registers(r);
                }
            }
            if (machine_.ended()) {
                reply = stop_reply(signal_trap);
                return false;
            }
            int signal = command == 's' ? step() : go();
            reply = stop_reply(signal);
            return false;
        }
        case 'k':
            status_ = 0;
            return true;
        case 'D':
            reply = "OK";
            return true;
        case 'H':
            reply = "OK";
            return false;
        case 'q':
            if (args.rfind("Supported", 0) == 0)
                reply = "PacketSize=1000";
            else if (args == "Attached")
                reply = "1";
            else if (args == "C")
                reply = "QC1";
            else if (args == "fThreadInfo")
                reply = "m1";
            else if (args == "sThreadInfo")
                reply = "l";
            else if (args.rfind("Symbol", 0) == 0)
                reply = "OK";
            return false;
        case 'T':
            reply = "OK";
            return false;
        default:
            reply = "";  // not supported: gdb falls back to what is
            return false;
        }
    }

    int step()
    {
        machine_.step();
        return signal_trap;
    }

    int go()
    {
        for (;;) {
            run::Halt halt = machine_.run(breakpoints_, slice);
            if (halt == run::Halt::ENDED || halt == run::Halt::BREAKPOINT)
                return signal_trap;
            if (halt == run::Halt::INTERRUPTED)
                return signal_interrupt;
            if (interrupt_waiting())
                return signal_interrupt;
        }
    }

    // Ctrl+C arrives as a lone 03h byte while the program runs.
    bool interrupt_waiting()
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return false;
        char byte = 0;
        ssize_t n = ::recv(fd_, &byte, 1, 0);
        if (n <= 0)
            return true;  // gone: stop the run, the read loop ends the session
        if (byte == 3)
            return true;
        pending_ += byte;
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
    std::set<std::uint32_t> breakpoints_;
    std::string pending_;
    bool interrupted_ = false;
    int status_ = 0;
};

}  // namespace

int serve_gdb(run::DebugMachine& machine, const GdbStubOptions& options, std::string& error)
{
    FileDescriptor listener(::socket(AF_INET, SOCK_STREAM, 0));
    if (listener.get() < 0) {
        error = std::string("cannot open a socket: ") + std::strerror(errno);
        return -1;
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
        return -1;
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
        return -1;
    }
    FileDescriptor connection(accepted);
    ::setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    Session session(machine, connection.get(), options.log);
    return session.serve();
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
    int status = serve_gdb(*machine, stub, error);
    std::fflush(options.output);
    if (status < 0) {
        std::fprintf(stderr, "veltarun: %s\n", error.c_str());
        return run::STATUS_CANNOT_RUN;
    }
    if (machine->ended() && machine->result().kind != run::StopKind::EXITED)
        std::fprintf(stderr, "veltarun: %s: %s\n", program.c_str(), machine->result().message.c_str());
    return status;
}

}  // namespace velta::debug
