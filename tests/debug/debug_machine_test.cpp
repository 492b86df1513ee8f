// The machine as the debuggers use it: single steps, breakpoints and instruction limits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "debug_machine.h"

namespace {

using velta::run::Halt;

struct Machine {
    explicit Machine(std::vector<std::uint8_t> image)
    {
        options.input_fd = ::open("/dev/null", O_RDONLY);
        options.output = std::tmpfile();
        options.max_instructions = 100000;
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

}  // namespace
