// The long routines of clib.lib against a host model of C's 32-bit arithmetic: a table of edge
// values through a driver program run in veltarun, thousands of random operands per routine on
// the 8086 engine in-process (with the registers each routine must keep checked after every
// call), the divide error for a divisor of 0, and the short paths of ?lmul and ?ludiv.
// Division by 0 is left out of the tables: it has a test of its own.
#include "../run/command.h"
#include "cpu8086.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>

namespace velta::test {
namespace {

using u32 = std::uint32_t;
using i32 = std::int32_t;

// What a routine gives for (left, right): DX:AX, and CX:BX where the routine defines it.
struct Result {
    u32 value;
    std::optional<u32> second;
};

constexpr i32 long_min = INT32_MIN;

// A shift's right operand is CX:BX as for the others, but it reads CL alone; a count of 32 or
// more shifts everything out.
u32 count_of(u32 right) { return (right >> 16) & 0xFF; }

struct Routine {
    const char* name;
    bool divides;  // a right operand of 0 raises the divide error
    bool shift;    // the right operand is a count in CL
    bool keeps_bx;
    std::uint64_t longest;  // instructions on the longest path, RET included
    std::function<Result(u32, u32)> model;
};

const std::vector<Routine> routines = {
    {"?lmul", false, false, true, 15,
     [](u32 l, u32 r) { return Result{l * r, {}}; }},
    {"?ludiv", true, false, false, 85,
     [](u32 l, u32 r) { return Result{l / r, l % r}; }},
    {"?lumod", true, false, false, 89,
     [](u32 l, u32 r) { return Result{l % r, l / r}; }},
    {"?ldiv", true, false, false, 106,
     [](u32 l, u32 r) {
         i32 a = static_cast<i32>(l), b = static_cast<i32>(r);
         return Result{a == long_min && b == -1 ? l : static_cast<u32>(a / b), {}};
     }},
    {"?lmod", true, false, false, 107,
     [](u32 l, u32 r) {
         i32 a = static_cast<i32>(l), b = static_cast<i32>(r);
         return Result{a == long_min && b == -1 ? 0 : static_cast<u32>(a % b), {}};
     }},
    {"?lshl", false, true, false, 10,
     [](u32 l, u32 r) { return Result{count_of(r) >= 32 ? 0 : l << count_of(r), {}}; }},
    {"?lshr", false, true, false, 10,
     [](u32 l, u32 r) { return Result{count_of(r) >= 32 ? 0 : l >> count_of(r), {}}; }},
    {"?lsar", false, true, false, 10,
     [](u32 l, u32 r) {
         i32 a = static_cast<i32>(l);
         return Result{static_cast<u32>(count_of(r) >= 32 ? (a < 0 ? -1 : 0) : a >> count_of(r)), {}};
     }},
};

const std::vector<u32> edges = {0,          1,          2,          3,          0xFFFFFFFF, 0xFFFFFFFE,
                                0x7FFFFFFF, 0x80000000, 0x80000001, 0x10000,    0xFFFF,     0x8000,
                                0x7FFF,     0x10001,    0xFFFF0000, 0x12345678, 0xFEDCBA98, 0x00FF00FF,
                                100000,     static_cast<u32>(-100000), 10,      static_cast<u32>(-10)};

// Counts in CX (the high half), with rubbish in CH, which the shifts must not read, and in BX.
const std::vector<u32> counts = {0, 1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 47, 63, 64, 200, 255,
                                 0x1200, 0xFF01, 0x0310, 0xAB1F, 0x0120};

std::string hex8(u32 v)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

class LongRoutines : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(library()))
            GTEST_SKIP() << "clib.lib is not built";
    }

    static std::string library() { return std::string(TAMRIX_TREE) + "/lib/clib.lib"; }

    // Assembles `source` with veltaas and links it alone with the library (no start-up code,
    // so its code segment opens the image at 100h); returns the image.
    std::vector<std::uint8_t> build(const std::string& source)
    {
        write_text(dir / "driver.asm", source);
        CommandResult a = run_command({tool("veltaas"), "driver.asm", "driver.obj"}, "", dir.path());
        EXPECT_EQ(a.status, 0) << a.err << a.out;
        CommandResult l = run_command({tool("veltald"), "-o", "driver.com", "driver.obj", library()}, "", dir.path());
        EXPECT_EQ(l.status, 0) << l.err << l.out;
        std::string image = read_text(dir / "driver.com");
        return {image.begin(), image.end()};
    }

    ScratchDir dir{"long-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

const char* module_head = R"(DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 EXTRN ?lmul:NEAR,?ludiv:NEAR,?lumod:NEAR,?ldiv:NEAR,?lmod:NEAR
 EXTRN ?lshl:NEAR,?lshr:NEAR,?lsar:NEAR
)";

// ---- through veltarun ----

// The driver walks a table of (routine, DX, AX, CX, BX) with SI, DI and BP loaded, and prints DX:AX
// and CX:BX in hexadecimal, then "!" when SI, DI, BP or SP changed.
const char* print_driver = R"(
?start: MOV DI,OFFSET DGRP:cases
?next: MOV AX,[DI]
 OR AX,AX
 JZ ?end
 MOV DGRP:target,AX
 MOV DGRP:cursor,DI
 MOV DX,2[DI]
 MOV AX,4[DI]
 MOV CX,6[DI]
 MOV BX,8[DI]
 MOV SI,3333h
 MOV DI,4444h
 MOV BP,5555h
 MOV DGRP:saved_sp,SP
 CALL WORD PTR DGRP:target
 CMP SI,3333h
 JNE ?bad
 CMP DI,4444h
 JNE ?bad
 CMP BP,5555h
 JNE ?bad
 CMP SP,DGRP:saved_sp
 JNE ?bad
 MOV DGRP:out_ax,AX
 MOV DGRP:out_cx,CX
 MOV DGRP:out_bx,BX
 MOV AX,DX
 CALL ?word
 MOV AX,DGRP:out_ax
 CALL ?word
 MOV AL,' '
 CALL ?put
 MOV AX,DGRP:out_cx
 CALL ?word
 MOV AX,DGRP:out_bx
 CALL ?word
 JMP SHORT ?line
?bad: MOV AL,'!'
 CALL ?put
?line: MOV AL,10
 CALL ?put
 MOV DI,DGRP:cursor
 ADD DI,10
 JMP ?next
?end: MOV AX,4C00h
 INT 21h
?word: MOV CX,4
?digit: PUSH CX
 MOV CL,4
 ROL AX,CL
 PUSH AX
 AND AL,15
 ADD AL,'0'
 CMP AL,'9'
 JBE ?dec
 ADD AL,7
?dec: CALL ?put
 POP AX
 POP CX
 LOOP ?digit
 RET
?put: PUSH AX
 PUSH DX
 MOV DL,AL
 MOV AH,2
 INT 21h
 POP DX
 POP AX
 RET
CSEG ENDS
DSEG SEGMENT
target DW 0
cursor DW 0
out_ax DW 0
out_cx DW 0
out_bx DW 0
saved_sp DW 0
cases)";

struct Case {
    const Routine* routine;
    u32 left, right;
};

std::string case_line(const Case& c)
{
    return " DW " + std::string(c.routine->name) + "," + std::to_string(c.left >> 16) + "," +
           std::to_string(c.left & 0xFFFF) + "," + std::to_string(c.right >> 16) + "," +
           std::to_string(c.right & 0xFFFF) + "\n";
}

TEST_F(LongRoutines, EdgeValuesThroughVeltarun)
{
    std::vector<Case> cases;
    for (const Routine& routine : routines)
        for (u32 left : edges)
            for (u32 right : routine.shift ? counts : edges)
                if (!(routine.divides && right == 0))
                    cases.push_back({&routine, left, routine.shift ? right << 16 | 0xA55A : right});
    std::string source = std::string(module_head) + print_driver;
    for (const Case& c : cases)
        source += case_line(c);
    source += " DW 0\nDSEG ENDS\n END ?start\n";
    std::vector<std::uint8_t> image = build(source);
    ASSERT_FALSE(image.empty());
    CommandResult r = run_command({tool("veltarun"), "--max-instructions", "5000000", (dir / "driver.com").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int failures = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(std::getline(lines, line)) << "the output ends before " << c.routine->name;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Result want = c.routine->model(c.left, c.right);
        std::string shown = line.substr(0, 8);
        std::string expected = hex8(want.value);
        bool ok = line.size() == 17 && shown == expected &&
                  (!want.second || line.substr(9) == hex8(*want.second)) &&
                  (!c.routine->keeps_bx || line.substr(13) == hex8(c.right).substr(4));
        if (!ok && failures++ < 20)
            ADD_FAILURE() << c.routine->name << " " << hex8(c.left) << ", " << hex8(c.right) << ": expected "
                          << expected << (want.second ? " " + hex8(*want.second) : "") << ", saw " << line;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(std::getline(lines, line)) << "more output than cases: " << line;
}

TEST_F(LongRoutines, DivisionByZeroIsTheDivideError)
{
    // As a 16-bit DIV by 0 does on the 8086: interrupt 0, which veltarun reports as a fault.
    for (const char* name : {"?ludiv", "?lumod", "?ldiv", "?lmod"})
        for (u32 left : {0u, 1u, 0xFFFFFFFFu, 0x80000000u, 0x12345u}) {
            std::string source = std::string(module_head) + "?start: MOV DX," + std::to_string(left >> 16) +
                                 "\n MOV AX," + std::to_string(left & 0xFFFF) +
                                 "\n XOR CX,CX\n XOR BX,BX\n CALL " + name +
                                 "\n MOV AX,4C00h\n INT 21h\nCSEG ENDS\n END ?start\n";
            ASSERT_FALSE(build(source).empty());
            CommandResult r =
                run_command({tool("veltarun"), "--max-instructions", "10000", (dir / "driver.com").string()});
            EXPECT_EQ(r.status, 253) << name << " " << hex8(left) << ": " << r.out << r.err;
            EXPECT_NE(r.err.find("divide error"), std::string::npos) << name << ": " << r.err;
        }
}

// ---- in-process ----

// An image whose code opens with the routines' addresses and a HLT to return to.
class Engine {
public:
    explicit Engine(const std::vector<std::uint8_t>& image)
    {
        std::memcpy(cpu.memory() + base + 0x100, image.data(), image.size());
        for (std::size_t i = 0; i < routines.size(); ++i)
            address[routines[i].name] = cpu.read16(base + 0x100 + 2 * i);
        halt = static_cast<std::uint16_t>(0x100 + 2 * routines.size());
        cpu.intercept(0, true);  // a divide error stops the run
    }

    struct Outcome {
        bool halted = false;
        cpu::Registers regs;
        std::uint64_t instructions = 0;
    };

    // Calls the routine with DX:AX = left and CX:BX = right, SI, DI, BP and ES set to markers.
    Outcome call(const std::string& name, u32 left, u32 right)
    {
        cpu::Registers r;
        r.cs = r.ds = r.ss = segment;
        r.es = 0x7777;
        r.ax = left & 0xFFFF;
        r.dx = left >> 16;
        r.bx = right & 0xFFFF;
        r.cx = right >> 16;
        r.si = 0x3333;
        r.di = 0x4444;
        r.bp = 0x5555;
        r.sp = 0xFFFC;
        cpu.write16(base + 0xFFFC, halt);
        r.ip = address.at(name);
        cpu.set_registers(r);
        std::uint64_t before = cpu.instruction_count();
        cpu::Stop stop = cpu.run(1000);
        Outcome out;
        out.regs = cpu.registers();
        out.halted = stop == cpu::Stop::HALT && out.regs.ip == halt + 1;
        out.instructions = cpu.instruction_count() - before - (out.halted ? 1 : 0);
        return out;
    }

private:
    static constexpr std::uint16_t segment = 0x1000;
    static constexpr std::uint32_t base = segment * 16;
    cpu::Cpu8086 cpu;
    std::map<std::string, std::uint16_t> address;
    std::uint16_t halt = 0;
};

std::string table_driver()
{
    std::string source = module_head;
    source += " DW ";
    for (std::size_t i = 0; i < routines.size(); ++i)
        source += std::string(i ? "," : "") + routines[i].name;
    source += "\n HLT\nCSEG ENDS\n END\n";
    return source;
}

// A random operand of random bit length, so that small and large magnitudes, divisors below and
// above 10000h and quotients of both sizes all come often.
u32 random_operand(std::mt19937& rng)
{
    unsigned bits = rng() % 33;
    u32 v = bits == 0 ? 0 : bits == 32 ? rng() : rng() & ((u32{1} << bits) - 1);
    if (rng() % 4 == 0)
        v = static_cast<u32>(-static_cast<i32>(v));
    return v;
}

TEST_F(LongRoutines, EdgeAndRandomOperandsInProcess)
{
    // Every pair of edge values, then 20,000 random pairs per routine; after each call the result,
    // the registers the routine keeps and the length of the path taken are checked.
    std::vector<std::uint8_t> image = build(table_driver());
    ASSERT_FALSE(image.empty());
    Engine engine(image);
    std::mt19937 rng(20260104);
    for (const Routine& routine : routines) {
        std::vector<std::pair<u32, u32>> pairs;
        for (u32 left : edges)
            for (u32 right : routine.shift ? counts : edges)
                pairs.push_back({left, routine.shift ? right << 16 | 0xA55A : right});
        for (int i = 0; i < 20000; ++i)
            pairs.push_back({random_operand(rng), routine.shift ? (rng() % 3 ? rng() % 40 : rng() & 0xFFFF) << 16 |
                                                                      (rng() & 0xFFFF)
                                                                : random_operand(rng)});
        int failures = 0;
        std::uint64_t most = 0;
        for (auto [left, right] : pairs) {
            if (routine.divides && right == 0)
                continue;
            Engine::Outcome out = engine.call(routine.name, left, right);
            Result want = routine.model(left, right);
            u32 value = static_cast<u32>(out.regs.dx) << 16 | out.regs.ax;
            u32 second = static_cast<u32>(out.regs.cx) << 16 | out.regs.bx;
            bool ok = out.halted && value == want.value && (!want.second || second == *want.second) &&
                      (!routine.keeps_bx || out.regs.bx == (right & 0xFFFF)) && out.regs.si == 0x3333 &&
                      out.regs.di == 0x4444 && out.regs.bp == 0x5555 && out.regs.sp == 0xFFFE &&
                      out.regs.es == 0x7777 && out.regs.ds == 0x1000 && out.regs.ss == 0x1000;
            if (!ok && failures++ < 10)
                ADD_FAILURE() << routine.name << " " << hex8(left) << ", " << hex8(right) << ": expected "
                              << hex8(want.value) << (want.second ? " " + hex8(*want.second) : "") << ", saw "
                              << hex8(value) << " " << hex8(second) << (out.halted ? "" : " (did not return)")
                              << " SI " << out.regs.si << " DI " << out.regs.di << " BP " << out.regs.bp
                              << " SP " << out.regs.sp;
            most = std::max(most, out.instructions);
        }
        EXPECT_EQ(failures, 0) << routine.name;
        EXPECT_LE(most, routine.longest) << routine.name;
    }
}

TEST_F(LongRoutines, ShortPathsForWordOperands)
{
    // Instructions per call, the final RET included. ?lmul of two words is one MUL; ?ludiv by a
    // word divisor is one DIV when the quotient fits a word and two when it does not.
    Engine engine(build(table_driver()));
    struct Path {
        const char* name;
        u32 left, right;
        std::uint64_t most;
    };
    for (const Path& p : std::vector<Path>{{"?lmul", 0xFFFF, 0xFFFF, 5},
                                           {"?ludiv", 0x0009FFFF, 10, 7},
                                           {"?ludiv", 0xFFFFFFFF, 0xFFFF, 12},
                                           {"?ludiv", 0xFFFFFFFF, 1, 12}}) {
        Engine::Outcome out = engine.call(p.name, p.left, p.right);
        EXPECT_TRUE(out.halted) << p.name;
        EXPECT_LE(out.instructions, p.most) << p.name << " " << hex8(p.left) << ", " << hex8(p.right);
    }
}

}  // namespace
}  // namespace velta::test
