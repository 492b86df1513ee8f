// The remote protocol byte by byte on a loopback socket: what gdb -batch does not show, such
// as Ctrl+C during a run, breakpoints kept out of memory, and bad packets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "debug_fixture.h"
#include "debug_info.h"
#include "gdb_stub.h"

namespace {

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
    ~Client() { ::close(fd_); }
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
    // The next reply's body, the acks before it dropped; "" after 10 s without one.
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

private:
    int fd_ = -1;
    bool connected_ = false;
};

class GdbStub : public debug_test::BuiltProgram {
protected:
    std::vector<std::uint8_t> image(const std::string& com)
    {
        std::ifstream in(com, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

struct Exchange {
    std::string packet;
    std::string reply;
};

TEST_F(GdbStub, InterruptsARunningProgramAndReadsItsState)
{
    std::string com = build("spin");
    ASSERT_FALSE(com.empty());
    velta::run::RunOptions options;
    options.input_fd = ::open("/dev/null", O_RDONLY);
    options.max_instructions = 50000000;
    std::string error;
    auto machine = velta::run::start_debug_machine(image(com), options, error);
    ASSERT_TRUE(machine) << error;
    std::promise<std::uint16_t> port;
    velta::debug::GdbStubOptions stub;
    stub.listening = [&](std::uint16_t p) { port.set_value(p); };
    int status = -1;
    std::thread server([&] {
        std::string why;
        status = velta::debug::serve_gdb(*machine, stub, why);
    });
    Client gdb(port.get_future().get());
    ASSERT_TRUE(gdb.connected());

    // At the start: IP 0100h, CS = DS = SS = ES; the first bytes are the program's own.
    std::string registers = gdb.ask("g");
    ASSERT_EQ(registers.size(), 16u * 8u);
    EXPECT_EQ(registers.substr(8 * 8, 8), "00010000") << "eip";
    EXPECT_EQ(registers.substr(10 * 8, 8), registers.substr(12 * 8, 8)) << "cs and ds";
    std::vector<std::uint8_t> program = image(com);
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
    };
    for (const Exchange& e : exchanges)
        EXPECT_EQ(gdb.ask(e.packet), e.reply) << "packet " << e.packet;

    // The loop never ends by itself: continue, then Ctrl+C stops it with SIGINT.
    gdb.packet("c");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gdb.raw("\x03");
    EXPECT_EQ(gdb.reply(), "S02");
    // The count went up meanwhile: the program ran.
    std::ifstream debug_file(dir / "spin.dbg");
    std::string text((std::istreambuf_iterator<char>(debug_file)), std::istreambuf_iterator<char>());
    velta::debug::DebugInfo info;
    std::string why;
    ASSERT_TRUE(velta::debug::parse_debug_info(text, info, why)) << why;
    char read_count[16];
    std::snprintf(read_count, sizeof read_count, "m%x,2", info.publics.at("_count"));
    EXPECT_NE(gdb.ask(read_count), "0000");

    // The loop comes back where it was stopped: a breakpoint there ends the next continue on it.
    std::string eip = gdb.ask("p8");
    ASSERT_EQ(eip.size(), 8u);
    std::uint32_t at = std::stoul(eip.substr(2, 2) + eip.substr(0, 2), nullptr, 16);
    char set[32], clear[32];
    std::snprintf(set, sizeof set, "Z0,%x,1", at);
    std::snprintf(clear, sizeof clear, "z0,%x,1", at);
    EXPECT_EQ(gdb.ask(set), "OK");
    EXPECT_EQ(gdb.ask("c"), "S05");
    EXPECT_EQ(gdb.ask("p8"), eip);
    EXPECT_EQ(gdb.ask(clear), "OK");
    // Registers written by P read back by p; of a 32-bit value (12345678h, little-endian) the
    // 16-bit register keeps the low word.
    EXPECT_EQ(gdb.ask("P0=34120000"), "OK");
    EXPECT_EQ(gdb.ask("p0"), "34120000");
    EXPECT_EQ(gdb.ask("P0=78563412"), "OK");
    EXPECT_EQ(gdb.ask("p0"), "78560000");
    gdb.packet("k");
    server.join();
    EXPECT_EQ(status, 0);
    ::close(options.input_fd);
}

}  // namespace
