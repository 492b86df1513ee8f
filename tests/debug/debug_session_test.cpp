// A debugging session on the debug core, step by step: where it stops and what the values are.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "debug_fixture.h"
#include "debugger.h"

namespace {

using velta::debug::Debugger;
using velta::debug::Stop;

enum class Action { START, BREAK, CONTINUE, OVER, INTO, OUT, RUN_TO, INSTRUCTION };

struct Check {
    const char* expression;
    std::string value;
};

struct SessionStep {
    Action action;
    int argument;      // the line of BREAK and RUN_TO
    Stop stop;         // expected (BREAK: not checked)
    int line;          // expected line after the step; 0: no source line (the program ended)
    std::vector<Check> checks;
};

const char* action_name(Action a)
{
    static const char* names[] = {"start", "break", "continue", "over", "into", "out", "run to", "instruction"};
    return names[static_cast<int>(a)];
}

std::string hex_pointer(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

class DebugSession : public debug_test::BuiltProgram {};

TEST_F(DebugSession, StepsThroughTheSourceAndShowsValues)
{
    std::string program = build("session");
    ASSERT_FALSE(program.empty()) << "the fixture does not build";
    velta::run::RunOptions options;
    options.max_instructions = 5000000;
    options.input_fd = ::open("/dev/null", O_RDONLY);
    std::FILE* output = std::tmpfile();
    options.output = output;
    std::string error, warning;
    std::unique_ptr<Debugger> d = Debugger::load(program, options, error, warning);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(warning, "");

    // p->next is set to nodes + 4, the second element of nodes (a structure is 4 bytes).
    unsigned nodes = 0;
    for (const auto& v : d->info().globals)
        if (v.name == "nodes")
            nodes = v.address;
    ASSERT_NE(nodes, 0u);
    const std::string second = hex_pointer(nodes + 4);

    const std::vector<SessionStep> steps = {
        {Action::START, 0, Stop::STOPPED, 19, {{"total", "0"}, {"letter", "65 'A'"}, {"big", "40000"}}},
        {Action::BREAK, 21, Stop::STOPPED, 19, {}},
        {Action::CONTINUE, 0, Stop::BREAKPOINT, 21, {{"a[0]", "1"}, {"a[1]", "2"}}},
        {Action::OVER, 0, Stop::STOPPED, 22, {{"a[2]", "3"}}},
        {Action::INTO, 0, Stop::STOPPED, 10, {{"x", "3"}, {"y", "10"}}},
        {Action::OVER, 0, Stop::STOPPED, 11, {{"sum", "13"}}},
        {Action::OUT, 0, Stop::STOPPED, 22, {}},
        {Action::OVER, 0, Stop::STOPPED, 23, {{"k", "13"}, {"total", "0"}}},
        {Action::OVER, 0, Stop::STOPPED, 24, {{"total", "14"}, {"k", "13"}}},
        {Action::RUN_TO, 27, Stop::STOPPED, 27,
         {{"a[2]", "3"},
          {"a", "{1, 2, 3}"},
          {"*p", "{val = 7, next = " + second + "}"},
          {"p->next", second + " -> {val = 0, next = 0x0000}"},
          {"p->val", "7"},
          {"nodes[0].val", "7"}}},
        {Action::OVER, 0, Stop::STOPPED, 28, {{"p->next->val", "8"}, {"nodes[1].val", "8"}}},
        {Action::CONTINUE, 0, Stop::ENDED, 0, {}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const SessionStep& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ": " + action_name(step.action));
        Stop stop = Stop::STOPPED;
        switch (step.action) {
        case Action::START: stop = d->start(); break;
        case Action::BREAK: EXPECT_EQ(d->toggle_breakpoint(0, step.argument), step.argument); break;
        case Action::CONTINUE: stop = d->go(); break;
        case Action::OVER: stop = d->step_over(); break;
        case Action::INTO: stop = d->step_into(); break;
        case Action::OUT: stop = d->step_out(); break;
        case Action::RUN_TO: stop = d->run_to(0, step.argument); break;
        case Action::INSTRUCTION: stop = d->step_instruction(); break;
        }
        EXPECT_EQ(static_cast<int>(stop), static_cast<int>(step.stop));
        if (step.stop == Stop::ENDED) {
            EXPECT_TRUE(d->ended());
            EXPECT_EQ(d->end_text(), "Program ended with exit code 0");
            continue;
        }
        EXPECT_EQ(d->line().line, step.line) << "stopped at " << std::hex << d->ip();
        for (const Check& check : step.checks) {
            std::string why;
            std::optional<std::string> value = d->evaluate(check.expression, why);
            EXPECT_EQ(value.value_or("error: " + why), check.value) << "evaluating " << check.expression;
        }
    }
    std::fclose(output);
    ::close(options.input_fd);
}

TEST_F(DebugSession, ProgramWithoutDebugInformationStepsByInstruction)
{
    std::string program = build("session", false);
    ASSERT_FALSE(program.empty());
    velta::run::RunOptions options;
    options.max_instructions = 5000000;
    options.input_fd = ::open("/dev/null", O_RDONLY);
    std::string error, warning;
    std::unique_ptr<Debugger> d = Debugger::load(program, options, error, warning);
    ASSERT_TRUE(d) << error;
    EXPECT_NE(warning, "");
    // A .COM starts at 0100h; stepping moves by exactly the length of the instruction there.
    EXPECT_EQ(static_cast<int>(d->start()), static_cast<int>(Stop::STOPPED));
    EXPECT_EQ(d->ip(), 0x100);
    unsigned length = d->instruction_at(0x100).length;
    EXPECT_EQ(static_cast<int>(d->step_over()), static_cast<int>(Stop::STOPPED));
    EXPECT_EQ(d->ip(), 0x100 + length);
    EXPECT_EQ(d->line().file, -1);
    EXPECT_EQ(static_cast<int>(d->go()), static_cast<int>(Stop::ENDED));
    EXPECT_EQ(d->end_text(), "Program ended with exit code 0");
    ::close(options.input_fd);
}

}  // namespace
