// The machine as the debuggers use it: single steps, breakpoints, and code the emulator library
// would abort on reported as a fault only when it is about to run (data may hold such bytes).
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

struct RunCase {
    const char* what;
    std::vector<std::uint8_t> image;
    velta::run::StopKind kind;
    std::string message;
};

TEST(DebugMachine, AbortingFormsFaultOnlyWhereTheyWouldRun)
{
    // FF D8 is CALL FAR through a register, a form the emulator library aborts on.
    const RunCase cases[] = {
        {"after the exit, as data", exit_code + std::vector<std::uint8_t>{0xFF, 0xD8}, velta::run::StopKind::EXITED, ""},
        {"in the straight line ahead", {0x90, 0x90, 0xFF, 0xD8}, velta::run::StopKind::FAULT,
         "instruction the emulator cannot run at 1000:0102"},
        {"at a jump's target", std::vector<std::uint8_t>{0xEB, 0x05} + exit_code + std::vector<std::uint8_t>{0xFF, 0xD8},
         velta::run::StopKind::FAULT, "instruction the emulator cannot run at 1000:0107"},
        {"a conditional jump not taken still checks its target",
         std::vector<std::uint8_t>{0x31, 0xC0, 0x75, 0x05} + exit_code + std::vector<std::uint8_t>{0xFF, 0xD8},
         velta::run::StopKind::FAULT, "instruction the emulator cannot run at 1000:0109"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m(c.image);
        ASSERT_TRUE(m.machine) << m.error;
        EXPECT_EQ(static_cast<int>(m.machine->run({}, 0)), static_cast<int>(Halt::ENDED));
        EXPECT_EQ(static_cast<int>(m.machine->result().kind), static_cast<int>(c.kind));
        EXPECT_EQ(m.machine->result().message, c.message);
    }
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
