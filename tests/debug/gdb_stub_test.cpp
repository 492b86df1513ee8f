// The remote protocol byte by byte on a loopback socket: what gdb -batch does not show, such
// as Ctrl+C during a run or a wait for input, breakpoints kept out of memory, watchpoints, bad
// packets, and how veltarun --gdb ends when gdb detaches, kills or goes away.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <thread>

#include "debug_fixture.h"
#include "debug_info.h"
#include "gdb_stub.h"

namespace {

using namespace std::chrono_literals;

class Client {
public:
    explicit Client(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { close(); }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool connected() const { return connected_; }
    void raw(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void packet(const std::string& body)
    {
        unsigned sum = 0;
        for (char c : body)
            sum += static_cast<unsigned char>(c);
        char tail[4];
        std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
        raw("$" + body + tail);
    }
    // The next reply's body, the acks before it dropped; "<timeout>" after 10 s without one.
    std::string reply()
    {
        std::string got;
        bool in_body = false;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                return "<timeout>";
            char c;
            if (::recv(fd_, &c, 1, 0) != 1)
                return "<closed>";
            if (!in_body) {
                in_body = c == '$';
                continue;
            }
            if (c == '#') {
                char check[2];
                ::recv(fd_, check, 2, MSG_WAITALL);
                raw("+");
                return got;
            }
            got += c;
        }
    }
    std::string ask(const std::string& body)
    {
        packet(body);
        return reply();
    }
    // The register's 16-bit value from "pN".
    std::uint16_t reg(int n)
    {
        std::string hex = ask("p" + std::to_string(n));
        return hex.size() == 8 ? static_cast<std::uint16_t>(std::stoul(hex.substr(2, 2) + hex.substr(0, 2), nullptr, 16))
                               : 0xFFFF;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

std::string hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

struct Exchange {
    std::string packet;
    std::string reply;
};

class GdbStub : public debug_test::BuiltProgram {
protected:
    void TearDown() override
    {
        gdb.reset();
        if (server.joinable())
            server.join();
        machine.reset();
        if (options.output != stdout)
            std::fclose(options.output);
        if (input[1] >= 0)
            ::close(input[1]);
        if (input[0] >= 0)
            ::close(input[0]);
        BuiltProgram::TearDown();
    }

    static std::vector<std::uint8_t> image(const std::string& com)
    {
        std::ifstream in(com, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    velta::debug::DebugInfo info(const std::string& name)
    {
        std::ifstream file(dir / (name + ".dbg"));
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        velta::debug::DebugInfo parsed;
        std::string why;
        EXPECT_TRUE(velta::debug::parse_debug_info(text, parsed, why)) << why;
        return parsed;
    }

    // Builds fixtures/NAME.c and serves it in a thread, its console input a pipe the test
    // holds; gdb is connected to it.
    void serve(const std::string& name)
    {
        std::string com = build(name);
        ASSERT_FALSE(com.empty());
        ASSERT_EQ(::pipe(input), 0);
        options.input_fd = input[0];
        options.max_instructions = 1000000000;
        options.output = std::tmpfile();
        std::string error;
        machine = velta::run::start_debug_machine(image(com), options, error);
        ASSERT_TRUE(machine) << error;
        std::promise<std::uint16_t> listening;
        velta::debug::GdbStubOptions stub;
        stub.listening = [&](std::uint16_t p) { listening.set_value(p); };
        server = std::thread([this, stub] {
            std::string why;
            end = velta::debug::serve_gdb(*machine, stub, why);
        });
        port = listening.get_future().get();
        gdb.emplace(port);
        ASSERT_TRUE(gdb->connected());
    }

    velta::run::RunOptions options;
    std::unique_ptr<velta::run::DebugMachine> machine;
    std::thread server;
    velta::debug::GdbEnd end = velta::debug::GdbEnd::CANNOT_SERVE;
    std::uint16_t port = 0;
    std::optional<Client> gdb;
    int input[2] = {-1, -1};
};

TEST_F(GdbStub, InterruptsARunningProgramAndReadsItsState)
{
    serve("spin");
    // At the start: IP 0100h, CS = DS = SS = ES; the first bytes are the program's own.
    std::string registers = gdb->ask("g");
    ASSERT_EQ(registers.size(), 16u * 8u);
    EXPECT_EQ(registers.substr(8 * 8, 8), "00010000") << "eip";
    EXPECT_EQ(registers.substr(10 * 8, 8), registers.substr(12 * 8, 8)) << "cs and ds";
    std::vector<std::uint8_t> program = image((dir / "spin.com").string());
    char first[8];
    std::snprintf(first, sizeof first, "%02x%02x", program[0], program[1]);

    const Exchange exchanges[] = {
        {"?", "S05"},
        {"m100,2", first},
        {"Z0,100,1", "OK"},
        {"m100,2", first},           // a breakpoint does not show in memory
        {"z0,100,1", "OK"},
        {"s", "S05"},
        {"M200,2:abcd", "OK"},
        {"m200,2", "abcd"},
        {"m200", "E01"},
        {"vMustReplyEmpty", ""},
        {"qAttached", "0"},         // started for gdb: quitting gdb kills it
    };
    for (const Exchange& e : exchanges)
        EXPECT_EQ(gdb->ask(e.packet), e.reply) << "packet " << e.packet;

    // The loop never ends by itself: continue, then Ctrl+C stops it with SIGINT.
    gdb->packet("c");
    std::this_thread::sleep_for(200ms);
    gdb->raw("\x03");
    EXPECT_EQ(gdb->reply(), "S02");
    // The count went up meanwhile: the program ran.
    EXPECT_NE(gdb->ask("m" + hex(info("spin").publics.at("_count")) + ",2"), "0000");

    // The loop comes back where it was stopped: a breakpoint there ends the next continue on it.
    std::string eip = gdb->ask("p8");
    ASSERT_EQ(eip.size(), 8u);
    std::string at = hex(gdb->reg(8));
    EXPECT_EQ(gdb->ask("Z0," + at + ",1"), "OK");
    EXPECT_EQ(gdb->ask("c"), "S05");
    EXPECT_EQ(gdb->ask("p8"), eip);
    EXPECT_EQ(gdb->ask("z0," + at + ",1"), "OK");
    // Registers written by P read back by p; of a 32-bit value (12345678h, little-endian) the
    // 16-bit register keeps the low word.
    EXPECT_EQ(gdb->ask("P0=34120000"), "OK");
    EXPECT_EQ(gdb->ask("p0"), "34120000");
    EXPECT_EQ(gdb->ask("P0=78563412"), "OK");
    EXPECT_EQ(gdb->ask("p0"), "78560000");
    gdb->packet("k");
    server.join();
    EXPECT_EQ(end, velta::debug::GdbEnd::KILLED);
}

// Registers and memory change only through well-formed packets, and only in gdb's address
// space: offsets in the program's segment below 10000h, linear addresses up to FFFFFh.
TEST_F(GdbStub, RefusesBadHexWrongLengthsAndAddressesPastTheMegabyte)
{
    serve("spin");
    std::string registers = gdb->ask("g");
    ASSERT_EQ(registers.size(), 128u);
    std::string memory = gdb->ask("m100,4");
    std::string other_value = registers;
    other_value.replace(0, 8, "34120000");  // eax
    const Exchange refused[] = {
        {"P8=zzzz", "E01"},
        {"P8=zzzzzzzz", "E01"},
        {"P8=0001", "E01"},            // 2 of the register's 4 bytes
        {"P8=000100000", "E01"},       // 9 digits
        {"P8=", "E01"},
        {"P10=00000000", "E01"},       // no register 16
        {"Pq=00000000", "E01"},
        {"P0e=01000000", "E01"},       // fs is 0 on an 8086
        {"G" + registers.substr(0, 64), "E01"},
        {"G" + registers.substr(0, 127), "E01"},
        {"G" + registers + "00", "E01"},
        {"G" + other_value.substr(0, 127) + "z", "E01"},
        {"G", "E01"},
        {"m100000,1", "E01"},
        {"mfffff,2", "E01"},           // its second byte is past the megabyte
        {"m100000000,1", "E01"},
        {"M100000,1:00", "E01"},
        {"Mfffff,2:0000", "E01"},
        {"M100,2:zz00", "E01"},
        {"M100,2:00", "E01"},          // fewer bytes than its length
        {"Z0,100000,1", "E01"},
        {"Z1,100000,1", "E01"},
        {"Z2,ffffe,4", "E01"},
        {"c10000", "E01"},             // IP is 16 bits
    };
    for (const Exchange& e : refused)
        EXPECT_EQ(gdb->ask(e.packet), e.reply) << "packet " << e.packet;
    EXPECT_EQ(gdb->ask("g"), registers) << "registers changed by refused packets";
    EXPECT_EQ(gdb->ask("m100,4"), memory) << "memory changed by refused packets";

    const Exchange accepted[] = {
        {"G" + other_value, "OK"},
        {"p0", "34120000"},
        {"G" + registers, "OK"},
        {"P0e=00000000", "OK"},
        {"m10100,4", memory},          // the program's segment is 1000h: linear 10100h is offset 100h
        {"mfffff,1", gdb->ask("mfffff,1")},
    };
    for (const Exchange& e : accepted)
        EXPECT_EQ(gdb->ask(e.packet), e.reply) << "packet " << e.packet;
    EXPECT_EQ(gdb->ask("g"), registers);
    gdb->packet("k");
}

TEST_F(GdbStub, HardwareBreakpointsAndWatchpointsOfWritesReadsAndBoth)
{
    serve("walk");
    velta::debug::DebugInfo walk = info("walk");
    auto global = [&](const std::string& name) {
        for (const velta::debug::Variable& v : walk.globals)
            if (v.name == name)
                return hex(v.address);
        ADD_FAILURE() << "no global " << name;
        return std::string();
    };
    const velta::debug::Function* store = walk.function_named("store");
    ASSERT_TRUE(store);
    std::string count = global("count"), grade = global("grade");

    EXPECT_EQ(gdb->ask("Z1," + hex(store->start) + ",1"), "OK");
    EXPECT_EQ(gdb->ask("c"), "S05");
    EXPECT_EQ(gdb->reg(8), store->start);
    EXPECT_EQ(gdb->ask("z1," + hex(store->start) + ",1"), "OK");

    // p->tag = grade reads grade: the stop comes after that instruction, inside line 13.
    EXPECT_EQ(gdb->ask("Z3," + grade + ",1"), "OK");
    EXPECT_EQ(gdb->ask("c"), "T05rwatch:" + grade + ";");
    std::vector<std::uint16_t> line13 = walk.line_addresses(0, 13), line14 = walk.line_addresses(0, 14);
    ASSERT_FALSE(line13.empty());
    ASSERT_FALSE(line14.empty());
    EXPECT_GT(gdb->reg(8), line13.front());
    EXPECT_LE(gdb->reg(8), line14.front());
    EXPECT_EQ(gdb->ask("z3," + grade + ",1"), "OK");

    // count = count + 1 writes 1; then the second call reads count (still 1) before writing it.
    EXPECT_EQ(gdb->ask("Z2," + count + ",2"), "OK");
    EXPECT_EQ(gdb->ask("c"), "T05watch:" + count + ";");
    EXPECT_EQ(gdb->ask("m" + count + ",2"), "0100");
    EXPECT_EQ(gdb->ask("z2," + count + ",2"), "OK");
    EXPECT_EQ(gdb->ask("Z4," + count + ",2"), "OK");
    EXPECT_EQ(gdb->ask("c"), "T05awatch:" + count + ";");
    EXPECT_EQ(gdb->ask("m" + count + ",2"), "0100");
    EXPECT_EQ(gdb->ask("z4," + count + ",2"), "OK");
    // Nothing watched any more: the program runs to its end, store(2, 42) giving 84 (54h).
    EXPECT_EQ(gdb->ask("c"), "W54");
    gdb->close();
    server.join();
    EXPECT_EQ(end, velta::debug::GdbEnd::PROGRAM_ENDED);
}

// The program waits in INT 21h for a key that does not come: Ctrl+C stops it there, and on
// continue the call is made again and takes the key that came meanwhile.
TEST_F(GdbStub, CtrlCStopsAProgramWaitingForConsoleInput)
{
    serve("echo");
    gdb->packet("c");
    std::this_thread::sleep_for(300ms);
    gdb->raw("\x03");
    ASSERT_EQ(gdb->reply(), "S02");
    std::uint16_t ip = gdb->reg(8);
    EXPECT_EQ(gdb->ask("m" + hex(ip) + ",2"), "cd21") << "not stopped on the INT 21h";
    ASSERT_EQ(::write(input[1], "A", 1), 1);
    EXPECT_EQ(gdb->ask("c"), "W41");  // main returns the character read
    std::rewind(options.output);
    EXPECT_EQ(std::fgetc(options.output), 'A') << "the key echoed once";
    EXPECT_EQ(std::fgetc(options.output), EOF);
    gdb->close();
    server.join();
}

TEST_F(GdbStub, RefusesASecondClientAtOnce)
{
    serve("spin");
    ASSERT_EQ(gdb->ask("?"), "S05");
    auto before = std::chrono::steady_clock::now();
    Client second(port);
    EXPECT_FALSE(second.connected()) << "a second gdb was let in to wait";
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(gdb->ask("?"), "S05") << "the first one is still served";
    gdb->packet("k");
}

// veltarun --gdb as gdb's user meets it: how each way of leaving ends the run.
class VeltarunGdb : public debug_test::BuiltProgram {
protected:
    struct Ending {
        int status;
        std::string errors;
        std::string output;
    };

    // Runs veltarun --gdb 0 on the program with `input` as its console input, lets `talk`
    // drive it through a connection, and waits (at most 30 s) for veltarun to end.
    Ending run(const std::string& com, const std::string& input, const std::function<void(Client&)>& talk)
    {
        std::string in = (dir / "in.txt").string(), out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
        std::ofstream(in) << input;
        pid_t child = ::fork();
        if (child == 0) {
            ::dup2(::open(in.c_str(), O_RDONLY), 0);
            ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            std::string veltarun = std::string(TAMRIX_TREE) + "/bin/veltarun";
            ::execl(veltarun.c_str(), veltarun.c_str(), "--max-instructions", "2000000000", "--gdb", "0", com.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        unsigned port = 0;
        for (int i = 0; i < 200 && port == 0; ++i) {
            std::this_thread::sleep_for(50ms);
            std::ifstream errors(err);
            std::string line;
            while (std::getline(errors, line))
                std::sscanf(line.c_str(), "veltarun: waiting for gdb on 127.0.0.1:%u", &port);
        }
        if (port != 0) {
            Client gdb(static_cast<std::uint16_t>(port));
            EXPECT_TRUE(gdb.connected());
            talk(gdb);
        } else {
            ADD_FAILURE() << "veltarun did not listen";
        }
        int status = -1;
        for (int i = 0; i < 600 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(50ms);
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "veltarun did not end";
        }
        auto text = [](const std::string& name) {
            std::ifstream file(name);
            return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        };
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(err), text(out)};
    }
};

TEST_F(VeltarunGdb, DetachRunsTheProgramOnKillAndALostConnectionStopItWithAnError)
{
    std::string echo = build("echo"), spin = build("spin");
    ASSERT_FALSE(echo.empty());
    ASSERT_FALSE(spin.empty());
    struct Case {
        const char* name;
        std::string program;
        std::function<void(Client&)> talk;
        int status;
        const char* message;  // in veltarun's standard error; "" for none but the port
        const char* output;
    };
    const Case cases[] = {
        // Detached, echo reads its Z, writes it and ends with its own status 90 (5Ah).
        {"detach", echo, [](Client& gdb) { EXPECT_EQ(gdb.ask("D"), "OK"); }, 90, "", "Z"},
        {"detach after a breakpoint", echo,
         [](Client& gdb) {
             EXPECT_EQ(gdb.ask("s"), "S05");
             EXPECT_EQ(gdb.ask("D"), "OK");
         },
         90, "", "Z"},
        {"kill", echo, [](Client& gdb) { gdb.packet("k"); }, velta::debug::status_abandoned, "killed by gdb", ""},
        {"connection lost while stopped", echo, [](Client& gdb) { gdb.close(); }, velta::debug::status_abandoned,
         "the connection to gdb was lost", ""},
        {"connection lost while running", spin,
         [](Client& gdb) {
             gdb.packet("c");
             std::this_thread::sleep_for(200ms);
             gdb.close();
         },
         velta::debug::status_abandoned, "the connection to gdb was lost", ""},
        {"program ended under gdb", echo, [](Client& gdb) { EXPECT_EQ(gdb.ask("c"), "W5a"); }, 90, "", "Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ending ending = run(c.program, "Z", c.talk);
        EXPECT_EQ(ending.status, c.status) << ending.errors;
        EXPECT_EQ(ending.output, c.output);
        std::string errors = ending.errors.substr(ending.errors.find('\n') + 1);  // past the port
        if (*c.message)
            EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        else
            EXPECT_EQ(errors, "");
    }
}

}  // namespace
