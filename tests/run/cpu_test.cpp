// The 8086 engine: forms where an 8086 differs from later processors, its interface to a host,
// and veltarun --cpu-tests on the hardware vectors and on small vectors written here.
#include "../programs/programs.h"
#include "command.h"
#include "console_dos.h"
#include "cpu8086.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <utility>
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

// Both ways the engine runs code: from its cache of decoded blocks, and decoding each
// instruction as it runs (the reference: the hardware vectors check it).
struct Engine {
    bool blocks;
    const char* name;
};
constexpr Engine engines[] = {{true, "block cache"}, {false, "interpreter"}};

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
    for (const Engine& engine : engines)
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on the " + engine.name);
        Cpu8086 cpu;
        cpu.set_block_cache(engine.blocks);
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
    for (const Engine& engine : engines)
    for (const DivCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on the " + engine.name);
        Cpu8086 cpu;
        cpu.set_block_cache(engine.blocks);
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
        host.set_block_cache(engine.blocks);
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
    for (const Engine& engine : engines) {
    SCOPED_TRACE(engine.name);
    // INT 21h intercepted: the run stops with IP past it and nothing pushed.
    {
        Cpu8086 cpu;
        cpu.set_block_cache(engine.blocks);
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
        cpu.set_block_cache(engine.blocks);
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
        cpu.set_block_cache(engine.blocks);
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
        cpu.set_block_cache(engine.blocks);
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
        cpu.set_block_cache(engine.blocks);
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
}

// Code that writes over itself while its decoded block runs, and a host that writes over code
// between runs: what runs is what the bytes say at that moment.
TEST(Cpu8086, WritesOverCodeTakeEffectAtOnce)
{
    struct WriteCase {
        const char* name;
        std::vector<std::uint8_t> code;  // at 1000:0100, ends in HLT
        std::vector<RegCheck> regs;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> expect_memory;
    };
    const std::vector<WriteCase> cases = {
        // ADD sets flags that SUB later overwrites; the store in between makes the NOP after it
        // PUSHF, which must push ADD's flags: FFFFh + 1 sets CF, PF, AF and ZF.
        {"flags of an instruction before a store into the block",
         {0xB8, 0xFF, 0xFF, 0xBB, 0x01, 0x00, 0x01, 0xD8, 0xC6, 0x06, 0x0D, 0x01, 0x9C, 0x90, 0x29, 0xC0, 0xF4},
         {{Reg::SP, 0xFFFC}, {Reg::AX, 0}},
         {{0x1FFFC, velta::cpu::CF | velta::cpu::PF | velta::cpu::AF | velta::cpu::ZF | 0x02}}},
        // The same with a store into code already run between ADD and an INC that leaves ADD's
        // CF: the pushed flags are CF from ADD and PF, AF, SF and OF from 7FFFh + 1.
        {"flags of two instructions before stores into the block",
         {0xB8, 0xFF, 0xFF, 0xBB, 0x01, 0x00, 0xB9, 0xFF, 0x7F, 0x01, 0xD8, 0xA2, 0x00, 0x01, 0x41, 0xC6, 0x06, 0x14,
          0x01, 0x9C, 0x90, 0x29, 0xC0, 0xF4},
         {{Reg::SP, 0xFFFC}, {Reg::CX, 0x8000}},
         {{0x1FFFC, 0x97}, {0x1FFFD, 0xF8}, {code_at, 0x00}}},
        // A shift by CL may set the flags or leave them: here it sets them over INC's (4001h << 1
        // = 8002h: OF and SF, PF clear), and the NOP after the store becomes PUSHF.
        {"flags of a shift by CL after an instruction before a store into the block",
         {0xBA, 0xFF, 0x7F, 0xB8, 0x01, 0x40, 0xB1, 0x01, 0x42, 0xD3, 0xE0, 0xC6, 0x06, 0x10, 0x01, 0x9C, 0x90, 0x29,
          0xC0, 0xF4},
         {{Reg::SP, 0xFFFC}, {Reg::DX, 0x8000}},
         {{0x1FFFC, 0x82}, {0x1FFFD, 0xF8}}},
        // The loop's first instruction, INC AX, becomes DEC AX in its first round: 1 - 2 = -1.
        {"a loop that rewrites its own start",
         {0xB9, 0x03, 0x00, 0x40, 0xC6, 0x06, 0x03, 0x01, 0x48, 0xE2, 0xF8, 0xF4},
         {{Reg::AX, 0xFFFF}, {Reg::CX, 0}}, {}},
        // A subroutine run once, then rewritten from INC AX to DEC AX, then run again: 1 - 1.
        {"a subroutine rewritten between calls",
         {0xE8, 0x07, 0x00, 0xC6, 0x06, 0x0D, 0x01, 0x48, 0xE8, 0x01, 0x00, 0xF4, 0x90, 0x40, 0xC3},
         {{Reg::AX, 0}, {Reg::SP, 0xFFFE}}, {}},
        // A PUSH whose stack is the code ahead: its word becomes two INC DX (4242h).
        {"a push over the next instructions",
         {0xBC, 0x0B, 0x01, 0xB8, 0x42, 0x42, 0x50, 0x90, 0x90, 0x90, 0x90, 0xF4},
         {{Reg::DX, 2}}, {}},
    };
    for (const Engine& engine : engines)
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on the " + engine.name);
        Cpu8086 cpu;
        cpu.set_block_cache(engine.blocks);
        load(cpu, c.code);
        EXPECT_EQ(cpu.run(1000), Stop::HALT);
        for (const RegCheck& check : c.regs)
            EXPECT_EQ(cpu.get(check.reg) & check.mask, check.value)
                << "register " << static_cast<int>(check.reg) << std::hex << " is " << cpu.get(check.reg);
        for (auto [address, value] : c.expect_memory)
            EXPECT_EQ(cpu.read8(address), value) << "at " << std::hex << address;
    }

    // A far CALL through memory (which the interpreter runs) pushes CS 4242h, two INC DX, over
    // the start of a subroutine that has run before, and calls it there.
    for (const Engine& engine : engines) {
        SCOPED_TRACE(std::string("a far call's pushes over a subroutine on the ") + engine.name);
        Cpu8086 cpu;
        cpu.set_block_cache(engine.blocks);
        const std::uint32_t base = 0x42420;
        const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> bytes = {
            // CALL [0134h], MOV SP,0122h, CALL FAR [0130h], HLT
            {0x0100, {0xFF, 0x16, 0x34, 0x01, 0xBC, 0x22, 0x01, 0xFF, 0x1E, 0x30, 0x01, 0xF4}},
            {0x0120, {0x90, 0x90, 0xC3}},              // NOP, NOP, RET
            {0x0130, {0x20, 0x01, 0x42, 0x42, 0x20, 0x01}},  // 4242:0120 and 0120h
        };
        for (const auto& [at, code] : bytes)
            for (std::size_t i = 0; i < code.size(); ++i)
                cpu.write8(base + at + static_cast<std::uint32_t>(i), code[i]);
        for (Reg seg : {Reg::CS, Reg::DS, Reg::ES, Reg::SS})
            cpu.set(seg, 0x4242);
        cpu.set(Reg::IP, 0x0100);
        cpu.set(Reg::SP, 0xFFFE);
        EXPECT_EQ(cpu.run(1000), Stop::HALT);
        EXPECT_EQ(cpu.get(Reg::DX), 2);
        EXPECT_EQ(cpu.get(Reg::IP), 0x010C);
        EXPECT_EQ(cpu.get(Reg::SP), 0x0120);
    }

    // Between runs the host rewrites a loop that has been running: INC AX becomes DEC AX through
    // write8, store and the memory pointer in turn.
    for (const Engine& engine : engines) {
        SCOPED_TRACE(engine.name);
        Cpu8086 cpu;
        cpu.set_block_cache(engine.blocks);
        load(cpu, {0x40, 0x40, 0xEB, 0xFC});  // INC AX, INC AX, JMP 0100h
        std::uint16_t ax = 0;
        int step = 1;
        for (int round = 0; round < 4; ++round) {
            EXPECT_EQ(cpu.run(300), Stop::LIMIT);  // 100 rounds of the loop
            ax = static_cast<std::uint16_t>(ax + 200 * step);
            EXPECT_EQ(cpu.get(Reg::AX), ax) << "round " << round;
            step = -step;
            std::uint8_t inc_or_dec = step > 0 ? 0x40 : 0x48;
            if (round == 0) {
                cpu.write8(code_at, inc_or_dec);
                cpu.write8(code_at + 1, inc_or_dec);
            } else if (round == 1) {
                std::uint8_t both[] = {inc_or_dec, inc_or_dec};
                cpu.store(code_at, both, 2);
            } else {
                cpu.memory()[code_at] = inc_or_dec;
                cpu.memory()[code_at + 1] = inc_or_dec;
            }
        }
    }
}

// Counts, breakpoints and fences in code that has run from decoded blocks before.
TEST(Cpu8086, BlocksStopWhereTheInterpreterStops)
{
    for (const Engine& engine : engines) {
        SCOPED_TRACE(engine.name);
        Cpu8086 cpu;
        cpu.set_block_cache(engine.blocks);
        load(cpu, {0x40, 0x40, 0x40, 0x40, 0xE9, 0xF9, 0xFF});  // 4 x INC AX, JMP 0100h
        // Budgets that end in a block's middle: 1003 instructions are 200 rounds and 3 INCs.
        EXPECT_EQ(cpu.run(1000), Stop::LIMIT);
        EXPECT_EQ(cpu.run(3), Stop::LIMIT);
        EXPECT_EQ(cpu.get(Reg::AX), 803);
        EXPECT_EQ(cpu.get(Reg::IP), 0x0103);
        EXPECT_EQ(cpu.instruction_count(), 1003u);
        for (std::uint64_t n : {1u, 2u, 5u, 31u, 33u, 64u})
            EXPECT_EQ(cpu.run(n), Stop::LIMIT);
        EXPECT_EQ(cpu.instruction_count(), 1139u);
        EXPECT_EQ(cpu.get(Reg::AX), 803 + 109);  // 136 instructions from 0103h: 27 rounds and one
        EXPECT_EQ(cpu.get(Reg::IP), 0x0104);
        // A breakpoint in the loop's middle stops the next run there, after the JMP and three INCs.
        cpu.add_breakpoint(code_at + 3);
        EXPECT_EQ(cpu.run(1000), Stop::BREAKPOINT);
        EXPECT_EQ(cpu.get(Reg::IP), 0x0103);
        EXPECT_EQ(cpu.instruction_count(), 1143u);
        cpu.remove_breakpoint(code_at + 3);
        // A fence stops a run the same way, after the INC at 0103h, the JMP and two INCs; the fence
        // holds for a run's first instruction too.
        EXPECT_EQ(cpu.run(2), Stop::LIMIT);
        cpu.set_executable(code_at + 2, code_at + 3, false);
        EXPECT_EQ(cpu.run(1000), Stop::FENCE);
        EXPECT_EQ(cpu.get(Reg::IP), 0x0102);
        EXPECT_EQ(cpu.run(1000), Stop::FENCE);
        EXPECT_EQ(cpu.instruction_count(), 1147u);
        EXPECT_EQ(cpu.get(Reg::AX), 803 + 109 + 3 + 1 + 2);
    }
}

// Random code that jumps about, loops, calls, faults and writes over itself, with random
// registers, memory and flags (TF included), run by both engines side by side in slices of
// random length, with the host setting breakpoints and rewriting code between slices: the
// same stop and state after every slice, and the same memory at the end.
std::vector<std::uint8_t> random_code(std::mt19937& rng, std::size_t size)
{
    auto pick = [&rng](unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); };
    auto byte = [&]() { return static_cast<std::uint8_t>(pick(256)); };
    std::vector<std::uint8_t> code;
    auto modrm = [&]() {
        unsigned m = byte();
        code.push_back(static_cast<std::uint8_t>(m));
        unsigned mod = m >> 6;
        if (mod == 1 || mod == 2 || (mod == 0 && (m & 7) == 6))
            code.push_back(static_cast<std::uint8_t>(pick(3) ? pick(16) : byte()));
        if (mod == 2 || (mod == 0 && (m & 7) == 6))
            code.push_back(static_cast<std::uint8_t>(pick(2)));
    };
    static constexpr std::uint8_t with_modrm[] = {
        0x00, 0x01, 0x02, 0x03, 0x08, 0x09, 0x0A, 0x0B, 0x10, 0x11, 0x12, 0x13, 0x18, 0x19, 0x1A, 0x1B,
        0x20, 0x21, 0x22, 0x23, 0x28, 0x29, 0x2A, 0x2B, 0x30, 0x31, 0x32, 0x33, 0x38, 0x39, 0x3A, 0x3B,
        0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0xC4, 0xC5, 0xD0, 0xD1, 0xD2, 0xD3};
    static constexpr std::uint8_t single[] = {
        0x06, 0x07, 0x0E, 0x16, 0x1E, 0x1F, 0x27, 0x2F, 0x37, 0x3F, 0x40, 0x41, 0x43, 0x46, 0x47, 0x48,
        0x49, 0x4A, 0x4D, 0x4F, 0x50, 0x51, 0x53, 0x54, 0x55, 0x56, 0x58, 0x59, 0x5A, 0x5B, 0x5E, 0x5F,
        0x90, 0x91, 0x93, 0x97, 0x98, 0x99, 0x9C, 0x9D, 0x9E, 0x9F, 0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB,
        0xAC, 0xAD, 0xAE, 0xAF, 0xC3, 0xCC, 0xCE, 0xD6, 0xD7, 0xF5, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD};
    while (code.size() < size) {
        switch (pick(14)) {
        case 0: case 1: case 2: case 3:
            code.push_back(with_modrm[pick(sizeof with_modrm)]);
            modrm();
            break;
        case 4: {  // groups with immediates: 80-83, C6, C7, F6, F7 (TEST takes one)
            static constexpr std::uint8_t groups[] = {0x80, 0x81, 0x82, 0x83, 0xC6, 0xC7, 0xF6, 0xF7, 0xFE, 0xFF};
            std::uint8_t op = groups[pick(sizeof groups)];
            code.push_back(op);
            std::size_t at = code.size();
            modrm();
            if (op >= 0xFE)  // INC, DEC and PUSH; now and then an indirect CALL or JMP
                code[at] = static_cast<std::uint8_t>((code[at] & 0xC7) | (pick(8) ? std::array<unsigned, 3>{0, 1, 6}[pick(3)] : 2 + pick(4)) << 3);
            bool test = (op == 0xF6 || op == 0xF7) && ((code[at] >> 3) & 7) < 2;
            if (op == 0x80 || op == 0x82 || op == 0x83 || op == 0xC6 || (op == 0xF6 && test))
                code.push_back(byte());
            else if (op == 0x81 || op == 0xC7 || (op == 0xF7 && test))
                code.insert(code.end(), {byte(), byte()});
            break;
        }
        case 5: case 6:
            code.push_back(single[pick(sizeof single)]);
            break;
        case 7:  // moves of immediates, to and from AL and AX
            if (pick(2)) {
                code.insert(code.end(), {static_cast<std::uint8_t>(0xB0 + pick(16)), byte()});
                if (code[code.size() - 2] >= 0xB8)
                    code.push_back(static_cast<std::uint8_t>(pick(2)));
            } else {
                code.insert(code.end(), {static_cast<std::uint8_t>(0xA0 + pick(4)), byte(), 0x01});
            }
            break;
        case 8: case 9: {  // short jumps, mostly back: loops
            static constexpr std::uint8_t jumps[] = {0x70, 0x72, 0x74, 0x75, 0x76, 0x7C, 0x7E, 0x7F, 0xEB, 0xE2, 0xE3, 0xE0, 0xE1};
            code.insert(code.end(), {jumps[pick(sizeof jumps)], static_cast<std::uint8_t>(static_cast<int>(pick(60)) - 44)});
            break;
        }
        case 10: {  // near CALL and JMP, near by
            int disp = static_cast<int>(pick(80)) - 40;
            code.insert(code.end(), {static_cast<std::uint8_t>(pick(2) ? 0xE8 : 0xE9), static_cast<std::uint8_t>(disp),
                                     static_cast<std::uint8_t>(disp >> 8)});
            break;
        }
        case 11: {  // prefixes, now and then a long run of them before a store
            static constexpr std::uint8_t prefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0xF2, 0xF3, 0xF0};
            if (pick(20) == 0) {
                for (unsigned i = 0; i < 15 + pick(10); ++i)
                    code.push_back(pick(2) ? 0x3E : 0xF0);
                code.insert(code.end(), {0x88, 0x07});  // MOV [BX], AL
            } else {
                code.push_back(prefixes[pick(sizeof prefixes)]);
            }
            break;
        }
        case 12:  // multiplication and division, and an interrupt the host serves
            if (pick(2)) {
                code.push_back(static_cast<std::uint8_t>(0xF6 + pick(2)));
                code.push_back(static_cast<std::uint8_t>(0xE0 + pick(32)));
            } else {
                code.insert(code.end(), {0xCD, 0x21});
            }
            break;
        default:
            code.push_back(byte());
            break;
        }
    }
    return code;
}

std::string engine_state(const Cpu8086& cpu, Stop stop)
{
    const velta::cpu::Registers r = cpu.registers();
    const velta::cpu::StopInfo& info = cpu.stop_info();
    char text[256];
    std::snprintf(text, sizeof text,
                  "stop %d (%d %04X:%04X next %04X) count %llu AX %04X CX %04X DX %04X BX %04X SP %04X BP %04X "
                  "SI %04X DI %04X ES %04X CS %04X SS %04X DS %04X IP %04X FLAGS %04X",
                  static_cast<int>(stop), info.number, info.cs, info.ip, info.next_ip,
                  static_cast<unsigned long long>(cpu.instruction_count()), r.ax, r.cx, r.dx, r.bx, r.sp, r.bp, r.si,
                  r.di, r.es, r.cs, r.ss, r.ds, r.ip, r.flags);
    return text;
}

TEST(Cpu8086, BlocksRunRandomCodeAsTheInterpreterDoes)
{
    constexpr std::uint64_t slices[] = {1, 2, 3, 5, 8, 13, 31, 32, 33, 100, 1000, 4000};
    unsigned stops_seen[8] = {};
    for (unsigned seed = 1; seed <= 150; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&rng](unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); };
        std::vector<std::uint8_t> image(velta::cpu::memory_size);
        for (auto& b : image)
            b = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> code = random_code(rng, 400);
        std::copy(code.begin(), code.end(), image.begin() + code_at);
        velta::cpu::Registers regs;
        regs.cs = regs.ds = regs.es = regs.ss = 0x1000;
        if (seed % 4 == 0)
            regs.ds = static_cast<std::uint16_t>(rng());
        regs.ip = 0x100;
        regs.sp = 0xFFF0;
        // Address registers into the code, so that stores land on it.
        regs.bx = static_cast<std::uint16_t>(0x100 + pick(400));
        regs.si = static_cast<std::uint16_t>(0x100 + pick(400));
        regs.di = static_cast<std::uint16_t>(0x100 + pick(400));
        regs.bp = static_cast<std::uint16_t>(pick(2) ? 0x100 + pick(400) : 0xFF00 + pick(200));
        regs.ax = static_cast<std::uint16_t>(rng());
        regs.cx = static_cast<std::uint16_t>(pick(64));
        regs.dx = static_cast<std::uint16_t>(rng());
        regs.flags = static_cast<std::uint16_t>(rng() & (seed % 5 == 0 ? 0x0FD5 : 0x0ED5));

        Cpu8086 blocks, plain;
        plain.set_block_cache(false);
        for (Cpu8086* cpu : {&blocks, &plain}) {
            std::memcpy(cpu->memory(), image.data(), image.size());
            cpu->set_registers(regs);
            cpu->intercept(0x21, true);
            cpu->intercept(0, seed % 2 == 0);
        }
        std::string trace;
        for (unsigned n = 0; n < 60; ++n) {
            std::uint64_t slice = slices[pick(sizeof slices / sizeof slices[0])];
            // The host's part between slices: a breakpoint, a fence, a byte of code rewritten.
            unsigned host = pick(10);
            std::uint32_t at = code_at + pick(400);
            std::uint8_t value = static_cast<std::uint8_t>(rng());
            for (Cpu8086* cpu : {&blocks, &plain}) {
                if (host == 0)
                    cpu->add_breakpoint(at);
                else if (host == 1)
                    cpu->clear_breakpoints();
                else if (host == 2)
                    cpu->write8(at, value);
                else if (host == 3)
                    cpu->set_executable(at, at + 1, false);
                else if (host == 4)
                    cpu->set_executable(0, velta::cpu::memory_size, true);
            }
            Stop a = blocks.run(slice), b = plain.run(slice);
            trace += " " + std::to_string(slice);
            ASSERT_EQ(engine_state(blocks, a), engine_state(plain, b)) << "seed " << seed << ", slices" << trace;
            ++stops_seen[static_cast<unsigned>(a)];
            if (a == Stop::DIVIDE_ERROR || a == Stop::FENCE) {
                // Past it, as a host would go on.
                for (Cpu8086* cpu : {&blocks, &plain}) {
                    cpu->set(Reg::IP, static_cast<std::uint16_t>(cpu->stop_info().next_ip + 1));
                    cpu->set_executable(0, velta::cpu::memory_size, true);
                }
            }
        }
        ASSERT_EQ(std::memcmp(std::as_const(blocks).memory(), std::as_const(plain).memory(), velta::cpu::memory_size), 0)
            << "seed " << seed;
    }
    // The runs met every kind of stop.
    for (Stop stop : {Stop::LIMIT, Stop::INTERRUPT, Stop::DIVIDE_ERROR, Stop::HALT, Stop::BREAKPOINT, Stop::FENCE})
        EXPECT_GT(stops_seen[static_cast<unsigned>(stop)], 0u) << static_cast<int>(stop);
}

// Where seg:off is on an 8086.
std::uint32_t linear(std::uint16_t seg, std::uint16_t off) { return (seg * 16u + off) & 0xFFFFF; }

// Memory filled so that a byte taken from the wrong place shows, 64 KB away as next door.
void fill_memory(Cpu8086& cpu)
{
    static const std::vector<std::uint8_t> pattern = [] {
        std::vector<std::uint8_t> bytes(velta::cpu::memory_size);
        for (std::uint32_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(((i + 1) * 0x9E3779B1u) >> 24);
        return bytes;
    }();
    std::memcpy(cpu.memory(), pattern.data(), pattern.size());
}

// The first byte where two megabytes differ, or -1.
long first_difference(const std::uint8_t* a, const std::uint8_t* b)
{
    if (std::memcmp(a, b, velta::cpu::memory_size) == 0)
        return -1;
    for (std::uint32_t i = 0; i < velta::cpu::memory_size; ++i)
        if (a[i] != b[i])
            return i;
    return -1;
}

// Code running over the end of its segment takes its next byte from offset 0 of the segment,
// and code running over the end of memory from linear 0: wherever the edge falls inside an
// instruction or between two, a run gives what the same code gives in the middle of memory.
// Each run of the engine's code pointer past its memory (1 MB, with CS:IP up to 10FFEFh) shows
// here as a wrong byte or, under AddressSanitizer, as an access outside the engine's memory.
TEST(Cpu8086, CodeOverTheSegmentAndMemoryEndsRunsAsInTheMiddle)
{
    // Instructions of 1 to 7 bytes (prefixes, displacements, immediates; jumps and LOOP to the next
    // instruction), none of whose results depends on where the code stands. DS = ES = SS = 5000h.
    const std::vector<std::vector<std::uint8_t>> instructions = {
        {0xB8, 0x34, 0x12},                    // mov ax, 1234h
        {0xBB, 0x78, 0x56},                    // mov bx, 5678h
        {0x01, 0xD8},                          // add ax, bx
        {0x40},                                // inc ax
        {0xB0, 0x5A},                          // mov al, 5Ah
        {0x81, 0xC3, 0x11, 0x11},              // add bx, 1111h
        {0xC7, 0x06, 0x00, 0x01, 0xAA, 0x55},  // mov word [0100h], 55AAh
        {0xC6, 0x06, 0x03, 0x01, 0x77},        // mov byte [0103h], 77h
        {0x81, 0x87, 0x00, 0x02, 0x34, 0x12},  // add word [bx+0200h], 1234h
        {0xEB, 0x00},                          // jmp short $+2
        {0x74, 0x00},                          // jz $+2
        {0x26, 0x88, 0x07},                    // mov es:[bx], al
        {0xE2, 0x00},                          // loop $+2 (CX = 0: taken)
        {0x8B, 0x0E, 0x00, 0x01},              // mov cx, [0100h]
        {0xF7, 0xE1},                          // mul cx
        {0x50},                                // push ax
        {0x5A},                                // pop dx
        {0xB9, 0x03, 0x00},                    // mov cx, 3
        {0xBF, 0x10, 0x00},                    // mov di, 0010h
        {0xF3, 0xAB},                          // rep stosw
        {0xBE, 0x00, 0x01},                    // mov si, 0100h
        {0xAD},                                // lodsw
        {0x36, 0xF6, 0x87, 0x00, 0x01, 0xFF},  // test byte ss:[bx+0100h], 0FFh
        {0x9C},                                // pushf
        {0x5E},                                // pop si
    };
    std::vector<std::uint8_t> code;
    for (const auto& instruction : instructions)
        code.insert(code.end(), instruction.begin(), instruction.end());
    const auto count = static_cast<std::uint64_t>(instructions.size());

    auto start_state = [](Cpu8086& cpu, std::uint16_t cs, std::uint16_t ip) {
        velta::cpu::Registers regs;
        regs.ds = regs.es = regs.ss = 0x5000;
        regs.sp = 0x8000;
        regs.cs = cs;
        regs.ip = ip;
        cpu.set_registers(regs);
    };
    Cpu8086 middle;
    fill_memory(middle);
    for (std::size_t i = 0; i < code.size(); ++i)
        middle.write8(0x38000 + static_cast<std::uint32_t>(i), code[i]);
    start_state(middle, 0x3000, 0x8000);
    ASSERT_EQ(middle.run(count), Stop::LIMIT);
    const velta::cpu::Registers want = middle.registers();
    ASSERT_EQ(want.ip, 0x8000 + code.size());

    // CS and the offset where the next byte is not the one after in memory.
    struct Edge {
        const char* name;
        std::uint16_t cs, edge;
    };
    const Edge edges[] = {
        {"segment end inside memory", 0x2000, 0x0000},
        {"end of memory inside the segment", 0xFFFF, 0x0010},
        {"segment end at the end of memory", 0xF000, 0x0000},
        {"segment end past the end of memory", 0xFFFF, 0x0000},
        {"end of memory 16 bytes before the segment end", 0xF001, 0xFFF0},
    };
    std::vector<std::uint8_t> before(velta::cpu::memory_size), expected(velta::cpu::memory_size);
    for (const Engine& engine : engines)
    for (const Edge& edge : edges) {
        Cpu8086 cpu;
        cpu.set_block_cache(engine.blocks);
        for (unsigned shift = 0; shift <= code.size(); ++shift) {
            const auto start = static_cast<std::uint16_t>(edge.edge - shift);
            fill_memory(cpu);
            for (std::size_t i = 0; i < code.size(); ++i)
                cpu.write8(linear(edge.cs, static_cast<std::uint16_t>(start + i)), code[i]);
            std::memcpy(before.data(), cpu.memory(), before.size());
            // What the middle run wrote is all in its data segment, the same in both.
            expected = before;
            std::memcpy(expected.data() + 0x50000, middle.memory() + 0x50000, 0x10000);
            for (bool one_run : {true, false}) {
                SCOPED_TRACE(std::string(edge.name) + ", the edge " + std::to_string(shift) + " bytes in, " +
                             (one_run ? "one run" : "one instruction a run") + ", on the " + engine.name);
                std::memcpy(cpu.memory(), before.data(), before.size());
                start_state(cpu, edge.cs, start);
                cpu.set_instruction_count(0);
                if (one_run) {
                    EXPECT_EQ(cpu.run(count), Stop::LIMIT);
                } else {
                    for (std::uint64_t i = 0; i < count; ++i)
                        cpu.step();
                }
                EXPECT_EQ(cpu.instruction_count(), count);
                const velta::cpu::Registers got = cpu.registers();
                EXPECT_EQ(got.ip, static_cast<std::uint16_t>(start + code.size()));
                EXPECT_EQ(got.cs, edge.cs);
                for (Reg reg : {Reg::AX, Reg::CX, Reg::DX, Reg::BX, Reg::SP, Reg::BP, Reg::SI, Reg::DI, Reg::FLAGS})
                    EXPECT_EQ(cpu.get(reg), middle.get(reg)) << "register " << static_cast<int>(reg);
                const long at = first_difference(cpu.memory(), expected.data());
                EXPECT_EQ(at, -1) << std::hex << "memory at " << at << " holds " << int(cpu.memory()[at < 0 ? 0 : at])
                                  << ", expected " << int(expected[at < 0 ? 0 : at]);
            }
        }
    }
}

// Data over the end of a segment continues at offset 0 of the segment, and over the end of
// memory at linear 0, for words, the stack and the string instructions (repeated ones cross the
// edges in their middle, up to and past the end of memory, forwards and backwards). The expected
// memory and registers come from that rule, one byte at a time.
TEST(Cpu8086, DataOverTheSegmentAndMemoryEndsFollowsTheWraps)
{
    struct Model {
        std::vector<std::uint8_t> m;
        velta::cpu::Registers r;
        std::uint8_t& at(std::uint16_t seg, unsigned off) { return m[linear(seg, static_cast<std::uint16_t>(off))]; }
        unsigned word(std::uint16_t seg, unsigned off) { return at(seg, off) | at(seg, off + 1) << 8; }
        void set_word(std::uint16_t seg, unsigned off, unsigned v)
        {
            at(seg, off) = static_cast<std::uint8_t>(v);
            at(seg, off + 1) = static_cast<std::uint8_t>(v >> 8);
        }
        int step() const { return r.flags & velta::cpu::DF ? -1 : 1; }
        void advance(std::uint16_t& reg, int by) { reg = static_cast<std::uint16_t>(reg + by); }
    };
    struct DataCase {
        const char* name;
        std::vector<std::uint8_t> code;  // ends in HLT; runs at 1000:0100
        velta::cpu::Registers regs;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> memory;  // stored before the run
        std::function<void(Model&)> effect;
        std::uint16_t flags_checked = 0;
    };
    using velta::cpu::Registers;
    const std::uint16_t down = 0xF402;  // DF set
    auto rep_movsb = [](Model& x) {
        for (; x.r.cx; --x.r.cx, x.advance(x.r.si, x.step()), x.advance(x.r.di, x.step()))
            x.at(x.r.es, x.r.di) = x.at(x.r.ds, x.r.si);
    };
    auto rep_movsw = [](Model& x) {
        for (; x.r.cx; --x.r.cx, x.advance(x.r.si, 2 * x.step()), x.advance(x.r.di, 2 * x.step()))
            x.set_word(x.r.es, x.r.di, x.word(x.r.ds, x.r.si));
    };
    auto rep_stosb = [](Model& x) {
        for (; x.r.cx; --x.r.cx, x.advance(x.r.di, x.step()))
            x.at(x.r.es, x.r.di) = static_cast<std::uint8_t>(x.r.ax);
    };
    auto rep_stosw = [](Model& x) {
        for (; x.r.cx; --x.r.cx, x.advance(x.r.di, 2 * x.step()))
            x.set_word(x.r.es, x.r.di, x.r.ax);
    };
    const std::vector<DataCase> cases = {
        {"word read at the end of a segment", {0xA1, 0xFF, 0xFF, 0xF4}, Registers{.ds = 0x5000}, {},
         [](Model& x) { x.r.ax = static_cast<std::uint16_t>(x.word(x.r.ds, 0xFFFF)); }},
        {"word read at the end of memory and of the segment", {0xA1, 0xFF, 0xFF, 0xF4}, Registers{.ds = 0xF000}, {},
         [](Model& x) { x.r.ax = static_cast<std::uint16_t>(x.word(x.r.ds, 0xFFFF)); }},
        {"word read over the end of memory", {0xA1, 0x0F, 0x00, 0xF4}, Registers{.ds = 0xFFFF}, {},
         [](Model& x) { x.r.ax = static_cast<std::uint16_t>(x.word(x.r.ds, 0x000F)); }},
        {"word read at the end of a segment past memory", {0xA1, 0xFF, 0xFF, 0xF4}, Registers{.ds = 0xFFFF}, {},
         [](Model& x) { x.r.ax = static_cast<std::uint16_t>(x.word(x.r.ds, 0xFFFF)); }},
        {"word write at the end of a segment", {0xA3, 0xFF, 0xFF, 0xF4}, Registers{.ax = 0xBEEF, .ds = 0x5000}, {},
         [](Model& x) { x.set_word(x.r.ds, 0xFFFF, x.r.ax); }},
        {"word write over the end of memory", {0xA3, 0x0F, 0x00, 0xF4}, Registers{.ax = 0xBEEF, .ds = 0xFFFF}, {},
         [](Model& x) { x.set_word(x.r.ds, 0x000F, x.r.ax); }},
        {"word write at the end of memory and of the segment", {0xA3, 0xFF, 0xFF, 0xF4},
         Registers{.ax = 0xBEEF, .ds = 0xF000}, {}, [](Model& x) { x.set_word(x.r.ds, 0xFFFF, x.r.ax); }},
        {"add to a word at [bx+si] = FFFFh", {0x01, 0x00, 0xF4}, Registers{.ax = 0x0101, .bx = 0xFFFE, .si = 1, .ds = 0x5000},
         {}, [](Model& x) { x.set_word(x.r.ds, 0xFFFF, x.word(x.r.ds, 0xFFFF) + x.r.ax); }},
        {"add to a word at [bx+si] over the end of memory", {0x01, 0x00, 0xF4},
         Registers{.ax = 0x0101, .bx = 0x000E, .si = 1, .ds = 0xFFFF}, {},
         [](Model& x) { x.set_word(x.r.ds, 0x000F, x.word(x.r.ds, 0x000F) + x.r.ax); }},
        {"push over the end of memory", {0x50, 0xF4}, Registers{.ax = 0xCAFE, .sp = 0x0011, .ss = 0xFFFF}, {},
         [](Model& x) {
             x.r.sp = 0x000F;
             x.set_word(x.r.ss, 0x000F, x.r.ax);
         }},
        {"push with sp = 1", {0x50, 0xF4}, Registers{.ax = 0xCAFE, .sp = 0x0001, .ss = 0x5000}, {},
         [](Model& x) {
             x.r.sp = 0xFFFF;
             x.set_word(x.r.ss, 0xFFFF, x.r.ax);
         }},
        {"push with sp = 1 at the end of memory", {0x50, 0xF4}, Registers{.ax = 0xCAFE, .sp = 0x0001, .ss = 0xF000}, {},
         [](Model& x) {
             x.r.sp = 0xFFFF;
             x.set_word(x.r.ss, 0xFFFF, x.r.ax);
         }},
        {"pop with sp = FFFFh past memory", {0x58, 0xF4}, Registers{.sp = 0xFFFF, .ss = 0xFFFF}, {},
         [](Model& x) {
             x.r.ax = static_cast<std::uint16_t>(x.word(x.r.ss, 0xFFFF));
             x.r.sp = 0x0001;
         }},
        {"rep movsb from over a segment end", {0xF3, 0xA4, 0xF4},
         Registers{.cx = 16, .si = 0xFFF8, .di = 0x0100, .es = 0x6000, .ds = 0x5000}, {}, rep_movsb},
        {"rep movsb to over a segment end", {0xF3, 0xA4, 0xF4},
         Registers{.cx = 16, .si = 0x0100, .di = 0xFFF8, .es = 0x6000, .ds = 0x5000}, {}, rep_movsb},
        {"rep movsb from over the end of memory", {0xF3, 0xA4, 0xF4},
         Registers{.cx = 16, .si = 0x0008, .di = 0x0100, .es = 0x5000, .ds = 0xFFFF}, {}, rep_movsb},
        {"rep movsb from over the end of memory to over a segment end", {0xF3, 0xA4, 0xF4},
         Registers{.cx = 16, .si = 0x0008, .di = 0xFFF8, .es = 0x5000, .ds = 0xFFFF}, {}, rep_movsb},
        {"rep movsb from up to the last byte of memory", {0xF3, 0xA4, 0xF4},
         Registers{.cx = 16, .si = 0xFFF0, .di = 0x0100, .es = 0x5000, .ds = 0xF000}, {}, rep_movsb},
        {"rep movsb to over the end of memory", {0xF3, 0xA4, 0xF4},
         Registers{.cx = 0x10, .si = 0x0100, .di = 0x0008, .es = 0xFFFF, .ds = 0x5000}, {}, rep_movsb},
        {"rep movsb backwards over linear 0 and offset 0", {0xF3, 0xA4, 0xF4},
         Registers{.cx = 8, .si = 0x0013, .di = 0x0003, .es = 0x5000, .ds = 0xFFFF, .flags = down}, {}, rep_movsb},
        {"rep movsw from words split by the end of memory", {0xF3, 0xA5, 0xF4},
         Registers{.cx = 5, .si = 0x000B, .di = 0x0100, .es = 0x5000, .ds = 0xFFFF}, {}, rep_movsw},
        {"rep movsw to words split by a segment end", {0xF3, 0xA5, 0xF4},
         Registers{.cx = 5, .si = 0x0100, .di = 0xFFFB, .es = 0x6000, .ds = 0x5000}, {}, rep_movsw},
        {"rep movsw with words split by both ends", {0xF3, 0xA5, 0xF4},
         Registers{.cx = 5, .si = 0x000B, .di = 0xFFFB, .es = 0xF000, .ds = 0xFFFF}, {}, rep_movsw},
        {"rep stosb over a segment end", {0xF3, 0xAA, 0xF4},
         Registers{.ax = 0x5A, .cx = 16, .di = 0xFFF8, .es = 0x5000}, {}, rep_stosb},
        {"rep stosw over a segment end, a word split", {0xF3, 0xAB, 0xF4},
         Registers{.ax = 0x1234, .cx = 8, .di = 0xFFF9, .es = 0x5000}, {}, rep_stosw},
        {"rep stosb over a segment end past memory", {0xF3, 0xAA, 0xF4},
         Registers{.ax = 0x5A, .cx = 16, .di = 0xFFF8, .es = 0xFFFF}, {}, rep_stosb},
        {"rep stosb up to the last byte of memory", {0xF3, 0xAA, 0xF4},
         Registers{.ax = 0x5A, .cx = 0x20, .di = 0xFFE0, .es = 0xF000}, {}, rep_stosb},
        {"rep stosb over the end of memory", {0xF3, 0xAA, 0xF4},
         Registers{.ax = 0x5A, .cx = 0x10, .di = 0x0004, .es = 0xFFFF}, {}, rep_stosb},
        {"rep stosw backwards over offset 0", {0xF3, 0xAB, 0xF4},
         Registers{.ax = 0x1234, .cx = 4, .di = 0x0002, .es = 0xF000, .flags = down}, {}, rep_stosw},
        {"rep lodsb over the end of memory", {0xF3, 0xAC, 0xF4}, Registers{.cx = 8, .si = 0x000C, .ds = 0xFFFF}, {},
         [](Model& x) {
             x.r.ax = x.at(x.r.ds, 0x0013);
             x.r.si = 0x0014;
             x.r.cx = 0;
         }},
        // The same bytes up to linear FFFFFh; then DS:SI goes on at linear 0, ES:DI at F0000h.
        {"repe cmpsb on past both ends", {0xF3, 0xA6, 0xF4},
         Registers{.cx = 10, .si = 0x000C, .di = 0xFFFC, .es = 0xF000, .ds = 0xFFFF},
         {{0x00000, 0x11}, {0xF0000, 0x11}, {0x00001, 0x22}, {0xF0001, 0x33}},
         [](Model& x) {
             x.r.cx = 4;
             x.r.si = 0x0012;
             x.r.di = 0x0002;
         },
         velta::cpu::ZF},
    };
    for (const Engine& engine : engines)
    for (const DataCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on the " + engine.name);
        Cpu8086 cpu;
        cpu.set_block_cache(engine.blocks);
        fill_memory(cpu);
        for (std::size_t i = 0; i < c.code.size(); ++i)
            cpu.write8(code_at + static_cast<std::uint32_t>(i), c.code[i]);
        for (auto [address, value] : c.memory)
            cpu.write8(address, value);
        Registers regs = c.regs;
        regs.cs = 0x1000;
        regs.ip = 0x0100;
        cpu.set_registers(regs);
        Model x{std::vector<std::uint8_t>(cpu.memory(), cpu.memory() + velta::cpu::memory_size), cpu.registers()};
        c.effect(x);
        x.r.ip = static_cast<std::uint16_t>(0x0100 + c.code.size());
        ASSERT_EQ(cpu.run(100), Stop::HALT);
        const Registers got = cpu.registers();
        EXPECT_EQ(got.ax, x.r.ax);
        EXPECT_EQ(got.cx, x.r.cx);
        EXPECT_EQ(got.sp, x.r.sp);
        EXPECT_EQ(got.si, x.r.si);
        EXPECT_EQ(got.di, x.r.di);
        EXPECT_EQ(got.ip, x.r.ip);
        EXPECT_EQ(got.flags & c.flags_checked, x.r.flags & c.flags_checked);
        const long at = first_difference(cpu.memory(), x.m.data());
        EXPECT_EQ(at, -1) << std::hex << "memory at " << at << " holds " << int(cpu.memory()[at < 0 ? 0 : at])
                          << ", expected " << int(x.m[at < 0 ? 0 : at]);
    }
}

// The end-to-end programs and the benchmark's, run by both engines side by side on a console
// DOS in slices of random length, with breakpoints set and cleared between slices: the same
// stop and state after every slice, and the same output, exit and memory. The benchmark's
// programs run their first few million instructions.
TEST(Cpu8086, CompiledProgramsRunAlikeOnBothEngines)
{
    struct Built {
        std::string name, image, input, tail;
        std::uint64_t budget;
        bool ends;
    };
    ScratchDir dir("engines");
    std::vector<Built> built;
    for (const velta::test::Program& program : velta::test::programs()) {
        ASSERT_EQ(velta::test::build_program(program, dir), "") << program.name;
        std::string tail;
        for (const std::string& arg : program.args)
            tail += " " + arg;
        built.push_back({program.name, velta::test::read_text(dir / velta::test::com_name(program)),
                         program.reads_input ? velta::test::read_text(velta::test::expectation_path(program, ".in")) : "",
                         tail, 50'000'000, true});
    }
    for (const char* name : {"sieve", "queens", "muldiv", "strcopy", "fib", "sort", "matrix", "crc", "vm", "strinsn",
                             "words", "list"}) {
        const std::string source = std::string(TAMRIX_SOURCE_DIR) + "/bench/run/" + name + ".c";
        ASSERT_EQ(velta::test::build_com(source, "", dir, std::string(name) + ".com"), "") << name;
        built.push_back({name, velta::test::read_text(dir / (std::string(name) + ".com")), "", "", 10'000'000, false});
    }

    constexpr std::uint64_t slices[] = {1, 2, 7, 64, 1000, 4099, 65536, 400000};
    std::mt19937 rng(8086);
    auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    constexpr std::uint16_t segment = 0x1000;
    unsigned breakpoints_hit = 0;
    std::size_t exited = 0;
    for (const Built& b : built) {
        SCOPED_TRACE(b.name);
        Cpu8086 blocks, plain;
        plain.set_block_cache(false);
        Cpu8086* cpus[] = {&blocks, &plain};
        velta::test::ConsoleDos dos[2];
        std::uint32_t code = 0;
        for (int i = 0; i < 2; ++i) {
            code = velta::test::load_com(*cpus[i], segment, b.image, b.tail) + 0x100;
            for (unsigned n = 0; n < 256; ++n)
                cpus[i]->intercept(static_cast<std::uint8_t>(n), true);
            dos[i].input = b.input;
        }
        while (!dos[0].ended && blocks.instruction_count() < b.budget) {
            const std::uint64_t slice = slices[pick(std::size(slices))];
            const std::size_t host = pick(12);
            const std::uint32_t at = code + static_cast<std::uint32_t>(pick(b.image.size()));
            for (Cpu8086* cpu : cpus) {
                if (host == 0)
                    cpu->add_breakpoint(at);
                else if (host == 1)
                    cpu->clear_breakpoints();
            }
            const std::uint64_t before = blocks.instruction_count();
            Stop a = blocks.run(slice), p = plain.run(slice);
            ASSERT_EQ(engine_state(blocks, a), engine_state(plain, p))
                << "a run of " << slice << " after " << before << " instructions";
            if (a == Stop::INTERRUPT) {
                for (int i = 0; i < 2; ++i)
                    dos[i].service(*cpus[i], cpus[i]->stop_info().number);
            } else if (a == Stop::BREAKPOINT) {
                ++breakpoints_hit;
            } else if (a != Stop::LIMIT) {
                ADD_FAILURE() << "stopped with " << static_cast<int>(a) << " after " << blocks.instruction_count();
                break;
            }
        }
        EXPECT_EQ(dos[0].ended, b.ends) << "after " << blocks.instruction_count() << " instructions";
        EXPECT_EQ(dos[0].ended, dos[1].ended);
        EXPECT_EQ(dos[0].output, dos[1].output);
        EXPECT_EQ(dos[0].status, dos[1].status);
        const long at = first_difference(std::as_const(blocks).memory(), std::as_const(plain).memory());
        EXPECT_EQ(at, -1) << std::hex << "memory at " << at;
        exited += dos[0].status >= 0;
    }
    // Most of the table runs to its exit (those with files end at their first file service), and
    // breakpoints stopped the runs many times.
    EXPECT_GT(exited, velta::test::programs().size() / 2);
    EXPECT_GT(breakpoints_hit, 10u);
}

std::filesystem::path vector_dir() { return std::filesystem::path(TAMRIX_SOURCE_DIR) / "tests" / "run" / "cpu8086"; }

// On the block cache, each vector is one instruction decoded alone; --interpret runs them on the
// interpreter.
TEST(CpuTests, EveryHardwareVectorPasses)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(vector_dir()))
        if (entry.path().string().ends_with(".json.gz"))
            files.push_back(entry.path().string());
    ASSERT_GT(files.size(), 300u);
    // 150 tests in every file, as the folder's README says.
    std::string total = std::to_string(files.size() * 150) + " passed, 0 failed\n";
    for (std::vector<std::string> argv : {std::vector<std::string>{tool("veltarun"), "--cpu-tests"},
                                          std::vector<std::string>{tool("veltarun"), "--interpret", "--cpu-tests"}}) {
        SCOPED_TRACE(argv[1]);
        argv.insert(argv.end(), files.begin(), files.end());
        velta::test::CommandResult r = run_command(argv);
        EXPECT_EQ(r.status, 0) << r.out.substr(0, 4000);
        ASSERT_GE(r.out.size(), total.size());
        EXPECT_EQ(r.out.substr(r.out.size() - total.size()), total);
    }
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
