// The machine as the debuggers use it: single steps, breakpoints and instruction limits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "debug_fixture.h"
#include "debug_machine.h"

namespace {

using velta::run::Halt;

struct Machine {
    explicit Machine(std::vector<std::uint8_t> image, bool block_cache = true, std::uint64_t limit = 100000)
    {
        options.input_fd = ::open("/dev/null", O_RDONLY);
        options.output = std::tmpfile();
        options.max_instructions = limit;
        options.block_cache = block_cache;
        machine = velta::run::start_debug_machine(image, options, error);
    }
    ~Machine()
    {
        machine.reset();
        std::fclose(options.output);
        ::close(options.input_fd);
    }
    velta::run::RunOptions options;
    std::string error;
    std::unique_ptr<velta::run::DebugMachine> machine;
};

// MOV AX,4C00h; INT 21h: the end of every program below.
const std::vector<std::uint8_t> exit_code = {0xB8, 0x00, 0x4C, 0xCD, 0x21};

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DebugMachine, StepsOneInstructionAtATimeAndStopsAtBreakpoints)
{
    // 100: MOV AX,1 (3 bytes); 103: JMP SHORT 105 (2); 105: INC AX (1); 106: the exit.
    Machine m(std::vector<std::uint8_t>{0xB8, 0x01, 0x00, 0xEB, 0x00, 0x40} + exit_code);
    ASSERT_TRUE(m.machine) << m.error;
    const std::uint32_t base = 0x10000;
    const std::set<std::uint32_t> at_inc = {base + 0x105};
    EXPECT_EQ(m.machine->registers().ip, 0x100);
    EXPECT_EQ(static_cast<int>(m.machine->run(at_inc, 0)), static_cast<int>(Halt::BREAKPOINT));
    EXPECT_EQ(m.machine->registers().ip, 0x105);
    EXPECT_EQ(m.machine->registers().ax, 1);
    // A step after a stop inside a block runs exactly one instruction.
    EXPECT_EQ(static_cast<int>(m.machine->step()), static_cast<int>(Halt::STEPPED));
    EXPECT_EQ(m.machine->registers().ip, 0x106);
    EXPECT_EQ(m.machine->registers().ax, 2);
    EXPECT_EQ(static_cast<int>(m.machine->step()), static_cast<int>(Halt::STEPPED));
    EXPECT_EQ(m.machine->registers().ip, 0x109);
    EXPECT_EQ(m.machine->registers().ax, 0x4C00);
    // A limit of instructions: INT 21h ends the program within it.
    EXPECT_EQ(static_cast<int>(m.machine->run({}, 5)), static_cast<int>(Halt::ENDED));
    EXPECT_EQ(m.machine->result().status, 0);

    Machine again(std::vector<std::uint8_t>{0xB8, 0x01, 0x00, 0xEB, 0x00, 0x40} + exit_code);
    // Two instructions: MOV and JMP; the third would be INC at 105.
    EXPECT_EQ(static_cast<int>(again.machine->run({}, 2)), static_cast<int>(Halt::STEPPED));
    EXPECT_EQ(again.machine->registers().ip, 0x105);
    // A run leaves the breakpoint it stands on.
    EXPECT_EQ(static_cast<int>(again.machine->run(at_inc, 0)), static_cast<int>(Halt::ENDED));
}

std::string state(velta::run::DebugMachine& m, Halt halt)
{
    const velta::run::DebugRegisters r = m.registers();
    char text[200];
    std::snprintf(text, sizeof text,
                  "halt %d AX %04X CX %04X DX %04X BX %04X SP %04X BP %04X SI %04X DI %04X ES %04X CS %04X SS %04X "
                  "DS %04X IP %04X FLAGS %04X",
                  static_cast<int>(halt), r.ax, r.cx, r.dx, r.bx, r.sp, r.bp, r.si, r.di, r.es, r.cs, r.ss, r.ds, r.ip,
                  r.flags);
    return text;
}

class DebugEngines : public debug_test::BuiltProgram {};

// A debugger's steps, runs with limits, runs to breakpoints and writes into the code on a machine
// that runs from the block cache and on one that interprets: the same state after each.
TEST_F(DebugEngines, StepsRunsAndBreakpointsAlikeOnBothEngines)
{
    std::ifstream source(std::string(TAMRIX_SOURCE_DIR) + "/bench/run/sort.c");
    const std::string com = build_sources({{"sort.c", std::string(std::istreambuf_iterator<char>(source), {})}}, "sort");
    ASSERT_NE(com, "");
    std::ifstream file(com, std::ios::binary);
    const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(file), {}};
    Machine blocks(image, true, 0), plain(image, false, 0);
    ASSERT_TRUE(blocks.machine && plain.machine) << blocks.error << plain.error;
    velta::run::DebugMachine* machines[] = {blocks.machine.get(), plain.machine.get()};
    const std::uint32_t code = velta::run::linear_address(blocks.machine->registers().cs, 0x100);

    std::mt19937 rng(28);
    auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    unsigned at_breakpoint = 0;
    // Breakpoints go where the program has been (it loops), and now and then anywhere.
    std::vector<std::uint32_t> been;
    for (unsigned n = 0; n < 1500; ++n) {
        const std::size_t what = pick(4);
        std::set<std::uint32_t> breakpoints;
        for (std::size_t i = pick(4); i > 0; --i)
            breakpoints.insert(been.empty() || pick(4) == 0 ? code + static_cast<std::uint32_t>(pick(image.size()))
                                                            : been[pick(been.size())]);
        const std::uint64_t limit = 1 + pick(30000);
        const std::uint32_t at = code + static_cast<std::uint32_t>(pick(image.size()));
        Halt halts[2];
        for (int i = 0; i < 2; ++i) {
            velta::run::DebugMachine& m = *machines[i];
            if (what == 0) {
                halts[i] = m.step();
            } else if (what == 1) {
                halts[i] = m.run({}, limit);
            } else if (what == 2) {
                halts[i] = m.run(breakpoints, limit * 10);
            } else {
                // As a debugger's memory write does: the code there is decoded again.
                m.write_byte(at, m.read_byte(at));
                halts[i] = m.step();
            }
        }
        ASSERT_EQ(state(*machines[0], halts[0]), state(*machines[1], halts[1])) << "operation " << n << ", " << what;
        at_breakpoint += halts[0] == Halt::BREAKPOINT;
        been.push_back(velta::run::linear_address(machines[0]->registers().cs, machines[0]->registers().ip));
        ASSERT_NE(static_cast<int>(halts[0]), static_cast<int>(Halt::ENDED)) << blocks.machine->result().message;
    }
    EXPECT_GT(at_breakpoint, 100u);
}

}  // namespace
