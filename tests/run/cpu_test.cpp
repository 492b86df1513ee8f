// The 8086 engine: forms where an 8086 differs from later processors, its interface to a host,
// and veltarun --cpu-tests on the hardware vectors and on small vectors written here.
#include "command.h"
#include "cpu8086.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using velta::cpu::Cpu8086;
using velta::cpu::Reg;
using velta::cpu::Stop;
using velta::test::run_command;
using velta::test::ScratchDir;
using velta::test::tool;
using velta::test::write_text;

namespace {

constexpr std::uint32_t code_at = 0x10100;  // 1000:0100

// A machine with CS = DS = ES = SS = 1000h, SP = FFFEh, and `code` at 1000:0100.
void load(Cpu8086& cpu, const std::vector<std::uint8_t>& code)
{
    for (Reg seg : {Reg::CS, Reg::DS, Reg::ES, Reg::SS})
        cpu.set(seg, 0x1000);
    cpu.set(Reg::IP, 0x0100);
    cpu.set(Reg::SP, 0xFFFE);
    for (std::size_t i = 0; i < code.size(); ++i)
        cpu.write8(code_at + static_cast<std::uint32_t>(i), code[i]);
}

struct RegCheck {
    Reg reg;
    std::uint16_t value;
    std::uint16_t mask = 0xFFFF;
};

struct Case {
    const char* name;
    std::vector<std::uint8_t> code;  // ends in HLT
    std::vector<std::pair<std::uint32_t, std::uint8_t>> memory;  // stored before the run
    std::vector<RegCheck> regs;       // after the HLT
    std::vector<std::pair<std::uint32_t, std::uint8_t>> expect_memory;
};

TEST(Cpu8086, FormsAsAn8086RunsThem)
{
    const std::vector<Case> cases = {
        // Shift counts are used whole: the 17th shift of 1 leaves 0 with the carry clear.
        {"shl ax, cl with cl = 17", {0xB8, 0x01, 0x00, 0xB1, 0x11, 0xD3, 0xE0, 0xF4}, {},
         {{Reg::AX, 0x0000}, {Reg::FLAGS, velta::cpu::ZF, velta::cpu::ZF | velta::cpu::CF}}, {}},
        // Eight shifts of 81h: the last bit out is bit 0.
        {"shl al, cl with cl = 8", {0xB0, 0x81, 0xB1, 0x08, 0xD2, 0xE0, 0xF4}, {},
         {{Reg::AX, 0x0000, 0x00FF}, {Reg::FLAGS, velta::cpu::CF | velta::cpu::ZF, velta::cpu::CF | velta::cpu::ZF}}, {}},
        {"salc after stc", {0xF9, 0xD6, 0xF4}, {}, {{Reg::AX, 0x00FF, 0x00FF}}, {}},
        // 60h is JO: taken past the HLT after 7Fh + 1 overflows.
        {"60h as jo", {0xB0, 0x7F, 0x04, 0x01, 0x60, 0x01, 0xF4, 0xB3, 0x05, 0xF4}, {}, {{Reg::BX, 0x0005, 0x00FF}}, {}},
        // C1h is RET: the call's return address is the HLT at 0103h.
        {"c1h as ret", {0xE8, 0x01, 0x00, 0xF4, 0xC1}, {}, {{Reg::IP, 0x0104}, {Reg::SP, 0xFFFE}}, {}},
        {"push sp stores the decremented sp", {0x54, 0x5B, 0xF4}, {}, {{Reg::BX, 0xFFFC}}, {}},
        // A REP prefix before IMUL negates the product: 3 * 4 gives -12.
        {"rep imul", {0xB0, 0x03, 0xB3, 0x04, 0xF3, 0xF6, 0xEB, 0xF4}, {}, {{Reg::AX, 0xFFF4}}, {}},
        // A word at offset FFFFh takes its high byte from offset 0 of the same segment.
        {"word read wraps in the segment", {0xA1, 0xFF, 0xFF, 0xF4}, {{0x1FFFF, 0x34}, {0x10000, 0x12}},
         {{Reg::AX, 0x1234}}, {}},
        // FFFF:0010 is linear 100000h, which is 0 on an 8086.
        {"address wraps at 1 MB", {0xB8, 0xFF, 0xFF, 0x8E, 0xD8, 0xA0, 0x10, 0x00, 0xF4}, {{0x00000, 0x5A}},
         {{Reg::AX, 0xFF5A}}, {}},
        // MOV AX,1234h at 2000:FFFEh: its last byte comes from offset 0 of the same segment, and
        // the HLT after it runs there.
        {"code wraps in a segment jumped to", {0xEA, 0xFE, 0xFF, 0x00, 0x20},
         {{0x2FFFE, 0xB8}, {0x2FFFF, 0x34}, {0x20000, 0x12}, {0x20001, 0xF4}},
         {{Reg::AX, 0x1234}, {Reg::CS, 0x2000}, {Reg::IP, 0x0002}}, {}},
        // Out to 2000h and back: the end of 1000h's segment still wraps.
        {"code wraps in a segment jumped back to", {0xEA, 0x00, 0x00, 0x00, 0x20},
         {{0x20000, 0xEA}, {0x20001, 0xFE}, {0x20002, 0xFF}, {0x20003, 0x00}, {0x20004, 0x10},
          {0x1FFFE, 0xB8}, {0x1FFFF, 0x78}, {0x10000, 0x56}, {0x10001, 0xF4}},
         {{Reg::AX, 0x5678}, {Reg::CS, 0x1000}, {Reg::IP, 0x0002}}, {}},
        // MOV AX,1234h at FFFF:000Eh, linear FFFFEh: its last byte and the HLT are at 0 and 1.
        {"code wraps at 1 MB", {0xEA, 0x0E, 0x00, 0xFF, 0xFF},
         {{0xFFFFE, 0xB8}, {0xFFFFF, 0x34}, {0x00000, 0x12}, {0x00001, 0xF4}},
         {{Reg::AX, 0x1234}, {Reg::CS, 0xFFFF}, {Reg::IP, 0x0012}}, {}},
        // The last of several segment prefixes counts: CS, whose offset 0 is linear 10000h.
        {"prefixes in any combination", {0x26, 0xF0, 0x2E, 0xA0, 0x00, 0x00, 0xF4}, {{0x10000, 0x77}},
         {{Reg::AX, 0x0077, 0x00FF}}, {}},
        // Overlapping REP MOVSB copies forward a byte at a time, so one byte fills the run.
        {"rep movsb over itself", {0xBE, 0x00, 0x02, 0xBF, 0x01, 0x02, 0xB9, 0x04, 0x00, 0xF3, 0xA4, 0xF4},
         {{0x10200, 'A'}}, {{Reg::CX, 0}, {Reg::SI, 0x0204}, {Reg::DI, 0x0205}},
         {{0x10201, 'A'}, {0x10202, 'A'}, {0x10203, 'A'}, {0x10204, 'A'}}},
        // The program stores INC DX (42h) over a NOP just ahead and then runs it.
        {"self-modifying code", {0xC6, 0x06, 0x07, 0x01, 0x42, 0x90, 0x90, 0x90, 0xF4}, {}, {{Reg::DX, 0x0001}}, {}},
        // The byte stored is the very next instruction, run as stored.
        {"store into the next instruction", {0xC6, 0x06, 0x05, 0x01, 0x42, 0x90, 0xF4}, {}, {{Reg::DX, 0x0001}}, {}},
        // A word store makes the next two instructions INC DX.
        {"word store over the next instructions", {0xC7, 0x06, 0x06, 0x01, 0x42, 0x42, 0x90, 0x90, 0xF4}, {},
         {{Reg::DX, 0x0002}}, {}},
        // REP STOSB writes three INC DX over the NOPs at 010Ch, after the one NOP between.
        {"rep stosb over code ahead",
         {0xBF, 0x0C, 0x01, 0xB9, 0x03, 0x00, 0xB0, 0x42, 0xFC, 0xF3, 0xAA, 0x90, 0x90, 0x90, 0x90, 0xF4}, {},
         {{Reg::DX, 0x0003}, {Reg::CX, 0x0000}, {Reg::DI, 0x010F}}, {}},
        // POP CS: the 8086's 0Fh. The word popped, 1000h, keeps the code where it is.
        {"pop cs", {0x0E, 0x0F, 0xF4}, {}, {{Reg::CS, 0x1000}, {Reg::SP, 0xFFFE}, {Reg::IP, 0x0103}}, {}},
        // AAA on an 8086 adds 6 to AL alone: FFh + 6 = 05h, AH + 1 (a 286 adds 106h to AX: 0205h).
        {"aaa", {0xB8, 0xFF, 0x00, 0x37, 0xF4}, {}, {{Reg::AX, 0x0105}, {Reg::FLAGS, velta::cpu::CF, velta::cpu::CF}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cpu8086 cpu;
        load(cpu, c.code);
        for (auto [address, value] : c.memory)
            cpu.write8(address, value);
        Stop stop = cpu.run(100);
        EXPECT_EQ(stop, Stop::HALT);
        for (const RegCheck& check : c.regs)
            EXPECT_EQ(cpu.get(check.reg) & check.mask, check.value)
                << "register " << static_cast<int>(check.reg) << std::hex << " is " << cpu.get(check.reg);
        for (auto [address, value] : c.expect_memory)
            EXPECT_EQ(cpu.read8(address), value) << "at " << std::hex << address;
    }
}

TEST(Cpu8086, DivideErrorsEnterInterruptZeroPastTheInstruction)
{
    struct DivCase {
        const char* name;
        std::vector<std::uint8_t> code;  // the faulting instruction at 0104h after MOVs
        std::vector<std::pair<Reg, std::uint16_t>> regs;
    };
    // IDIV's quotient must lie in -32767..32767 on an 8086: -32768 / 1 faults.
    const std::vector<DivCase> cases = {
        {"div by zero", {0x31, 0xC9, 0x90, 0x90, 0xF7, 0xF1, 0xF4}, {}},
        {"idiv -32768 by 1", {0xB8, 0x00, 0x80, 0x99, 0xF7, 0xFB, 0xF4}, {{Reg::BX, 1}}},
        {"idiv -2^31 by -1", {0x90, 0x90, 0x90, 0x90, 0xF7, 0xFB, 0xF4}, {{Reg::DX, 0x8000}, {Reg::AX, 0}, {Reg::BX, 0xFFFF}}},
        {"div quotient over FFFFh", {0x90, 0x90, 0x90, 0x90, 0xF7, 0xF3, 0xF4}, {{Reg::DX, 0x0002}, {Reg::AX, 0}, {Reg::BX, 2}}},
        {"aam 0", {0x90, 0x90, 0x90, 0x90, 0xD4, 0x00, 0xF4}, {}},
    };
    for (const DivCase& c : cases) {
        SCOPED_TRACE(c.name);
        Cpu8086 cpu;
        load(cpu, c.code);
        for (auto [reg, value] : c.regs)
            cpu.set(reg, value);
        cpu.write16(0x0000, 0x0000);  // vector 0: 2000:0000, a HLT
        cpu.write16(0x0002, 0x2000);
        cpu.write8(0x20000, 0xF4);
        EXPECT_EQ(cpu.run(100), Stop::HALT);
        EXPECT_EQ(cpu.get(Reg::CS), 0x2000);
        EXPECT_EQ(cpu.get(Reg::SP), 0xFFF8);
        EXPECT_EQ(cpu.read16(0x1FFF8), 0x0106);  // past the two-byte instruction at 0104h
        EXPECT_EQ(cpu.read16(0x1FFFA), 0x1000);

        // Intercepted, the fault stops the run at the instruction instead.
        Cpu8086 host;
        load(host, c.code);
        for (auto [reg, value] : c.regs)
            host.set(reg, value);
        host.intercept(0, true);
        EXPECT_EQ(host.run(100), Stop::DIVIDE_ERROR);
        EXPECT_EQ(host.stop_info().ip, 0x0104);
        EXPECT_EQ(host.stop_info().next_ip, 0x0106);
        EXPECT_EQ(host.get(Reg::IP), 0x0104);
    }
}

TEST(Cpu8086, HostInterface)
{
    // INT 21h intercepted: the run stops with IP past it and nothing pushed.
    {
        Cpu8086 cpu;
        load(cpu, {0x90, 0xCD, 0x21, 0xF4});
        cpu.intercept(0x21, true);
        EXPECT_EQ(cpu.run(100), Stop::INTERRUPT);
        EXPECT_EQ(cpu.stop_info().number, 0x21);
        EXPECT_EQ(cpu.stop_info().ip, 0x0101);
        EXPECT_EQ(cpu.get(Reg::IP), 0x0103);
        EXPECT_EQ(cpu.get(Reg::SP), 0xFFFE);
        EXPECT_EQ(cpu.instruction_count(), 2u);
        EXPECT_EQ(cpu.run(100), Stop::HALT);
    }
    // Not intercepted, INT goes through the vector table.
    {
        Cpu8086 cpu;
        load(cpu, {0xCD, 0x60, 0xF4});
        cpu.write16(0x60 * 4, 0x0010);
        cpu.write16(0x60 * 4 + 2, 0x3000);
        cpu.write8(0x30010, 0xCF);  // IRET
        cpu.set(Reg::FLAGS, 0xF202);
        EXPECT_EQ(cpu.step(), Stop::LIMIT);
        EXPECT_EQ(cpu.get(Reg::CS), 0x3000);
        EXPECT_EQ(cpu.get(Reg::IP), 0x0010);
        EXPECT_EQ(cpu.get(Reg::FLAGS) & velta::cpu::IF, 0);
        EXPECT_EQ(cpu.run(100), Stop::HALT);
        EXPECT_EQ(cpu.get(Reg::IP), 0x0103);
        EXPECT_EQ(cpu.get(Reg::FLAGS) & velta::cpu::IF, velta::cpu::IF);
    }
    // The limit counts instructions; a breakpoint stops before its instruction and the next run
    // steps over it; a fence stops before code outside what is executable.
    {
        Cpu8086 cpu;
        load(cpu, {0x40, 0x40, 0x40, 0x40, 0xE9, 0xF9, 0xFF});  // 4 x INC AX, JMP 0100h
        EXPECT_EQ(cpu.run(3), Stop::LIMIT);
        EXPECT_EQ(cpu.get(Reg::AX), 3);
        EXPECT_EQ(cpu.instruction_count(), 3u);
        cpu.add_breakpoint(code_at + 4);
        EXPECT_EQ(cpu.run(100), Stop::BREAKPOINT);
        EXPECT_EQ(cpu.get(Reg::IP), 0x0104);
        EXPECT_EQ(cpu.get(Reg::AX), 4);
        EXPECT_EQ(cpu.instruction_count(), 4u);
        EXPECT_EQ(cpu.run(100), Stop::BREAKPOINT);
        EXPECT_EQ(cpu.get(Reg::AX), 8);
        EXPECT_EQ(cpu.instruction_count(), 9u);
        cpu.remove_breakpoint(code_at + 4);
        cpu.set_executable(code_at, code_at + 1, false);
        EXPECT_EQ(cpu.run(100), Stop::FENCE);
        EXPECT_EQ(cpu.stop_info().cs, 0x1000);
        EXPECT_EQ(cpu.stop_info().ip, 0x0100);
        EXPECT_EQ(cpu.get(Reg::AX), 8);
        EXPECT_EQ(cpu.instruction_count(), 10u);
    }
    // With TF set by POPF, each later instruction is followed by interrupt 1, whose handler
    // counts in BX; its IRET sets TF again. The two NOPs trap, the HLT stops the run.
    {
        Cpu8086 cpu;
        load(cpu, {0x9C, 0x58, 0x0D, 0x00, 0x01, 0x50, 0x9D, 0x90, 0x90, 0xF4});
        cpu.write16(1 * 4, 0x0000);
        cpu.write16(1 * 4 + 2, 0x2000);
        cpu.write8(0x20000, 0x43);  // INC BX
        cpu.write8(0x20001, 0xCF);  // IRET
        EXPECT_EQ(cpu.run(100), Stop::HALT);
        EXPECT_EQ(cpu.get(Reg::BX), 2);
        EXPECT_EQ(cpu.get(Reg::IP), 0x010A);
        // PUSHF, POP, OR, PUSH, POPF, 2 x (NOP, INC, IRET), HLT.
        EXPECT_EQ(cpu.instruction_count(), 12u);
    }
    // request_stop from another thread ends an endless loop.
    {
        Cpu8086 cpu;
        load(cpu, {0xEB, 0xFE});
        std::atomic<bool> done{false};
        // Asked again until the run ends, so a request before the run starts is not the last.
        std::thread stopper([&cpu, &done] {
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                cpu.request_stop();
            }
        });
        Stop stop = cpu.run(UINT64_MAX);
        done = true;
        stopper.join();
        EXPECT_EQ(stop, Stop::REQUESTED);
        EXPECT_GT(cpu.instruction_count(), 0u);
    }
}

std::filesystem::path vector_dir() { return std::filesystem::path(TAMRIX_SOURCE_DIR) / "tests" / "run" / "cpu8086"; }

TEST(CpuTests, EveryHardwareVectorPasses)
{
    std::vector<std::string> argv = {tool("veltarun"), "--cpu-tests"};
    for (const auto& entry : std::filesystem::directory_iterator(vector_dir()))
        if (entry.path().string().ends_with(".json.gz"))
            argv.push_back(entry.path().string());
    ASSERT_GT(argv.size(), 300u);
    // 150 tests in every file, as the folder's README says.
    std::string total = std::to_string((argv.size() - 2) * 150) + " passed, 0 failed\n";
    velta::test::CommandResult r = run_command(argv);
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 4000);
    ASSERT_GE(r.out.size(), total.size());
    EXPECT_EQ(r.out.substr(r.out.size() - total.size()), total);
}

TEST(CpuTests, ReportsEachFileAndTheTotal)
{
    ScratchDir dir("cpu-tests");
    // ADD AL, 1 with AL = FFh: AL becomes 0 with CF, PF, AF and ZF set.
    const std::string add =
        R"({"name":"add al, 1","bytes":[4,1],"idx":0,)"
        R"("initial":{"regs":{"ax":255,"bx":0,"cx":0,"dx":0,"cs":4096,"ss":0,"ds":0,"es":0,"sp":0,"bp":0,)"
        R"("si":0,"di":0,"ip":256,"flags":61442},"ram":[[65792,4],[65793,1],[65794,144]]},)";
    write_text(dir.path() / "good.json",
               "[" + add + R"("final":{"regs":{"ax":0,"ip":258,"flags":61527},"ram":[[65792,4]]}}])");
    // The same, expecting the carry to reach AH as a 16-bit add would.
    write_text(dir.path() / "bad.json",
               "[" + add + R"("final":{"regs":{"ax":256,"ip":258,"flags":61527},"ram":[[65792,4]]}},)" + add +
                   R"("final":{"regs":{"ax":0,"ip":258,"flags":61527},"ram":[]}}])");
    write_text(dir.path() / "broken.json", "[{\"name\":");

    struct FileCase {
        std::vector<std::string> files;
        int status;
        std::vector<std::string> lines;
    };
    const std::string good = (dir.path() / "good.json").string(), bad = (dir.path() / "bad.json").string(),
                      broken = (dir.path() / "broken.json").string();
    const std::vector<FileCase> cases = {
        {{good}, 0, {good + ": 1 passed, 0 failed", "1 passed, 0 failed"}},
        {{good, bad}, 1,
         {good + ": 1 passed, 0 failed", bad + ": 1 passed, 1 failed", "  0 add al, 1: ax 0000 (expected 0100)",
          "2 passed, 1 failed"}},
        {{broken, good}, 2, {broken + ": cannot read the tests", good + ": 1 passed, 0 failed", "1 passed, 0 failed"}},
    };
    for (const FileCase& c : cases) {
        std::vector<std::string> argv = {tool("veltarun"), "--cpu-tests"};
        argv.insert(argv.end(), c.files.begin(), c.files.end());
        velta::test::CommandResult r = run_command(argv);
        std::string expected;
        for (const std::string& line : c.lines)
            expected += line + "\n";
        EXPECT_EQ(r.status, c.status) << c.files.size();
        EXPECT_EQ(r.out, expected);
    }
}

}  // namespace
