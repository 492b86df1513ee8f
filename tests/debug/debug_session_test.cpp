// A debugging session on the debug core, step by step: where it stops and what the values are.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "debug_fixture.h"
#include "debugger.h"

namespace {

using velta::debug::Debugger;
using velta::debug::Function;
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
        case Action::BREAK: {
            int id = d->set_breakpoint({0, step.argument, 0});
            ASSERT_NE(id, 0);
            EXPECT_EQ(d->breakpoint(id)->where.line, step.argument);
            break;
        }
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
    // A breakpoint by address, typed in hexadecimal: the next instruction but one.
    const unsigned third = 0x100 + length + d->instruction_at(static_cast<std::uint16_t>(0x100 + length)).length;
    char address[8];
    std::snprintf(address, sizeof address, "0%X", third);
    std::string why;
    std::optional<velta::debug::Location> at = d->locate(address, why);
    ASSERT_TRUE(at) << why;
    d->set_breakpoint(*at);
    EXPECT_EQ(static_cast<int>(d->go()), static_cast<int>(Stop::BREAKPOINT));
    EXPECT_EQ(d->ip(), third);
    EXPECT_FALSE(d->locate("main", why)) << "no names without debug information";
    EXPECT_EQ(static_cast<int>(d->go()), static_cast<int>(Stop::ENDED));
    EXPECT_EQ(d->end_text(), "Program ended with exit code 0");
    ::close(options.input_fd);
}

}  // namespace

namespace {

// A session on a program built from sources written here.
class DebugCore : public debug_test::BuiltProgram {
protected:
    void TearDown() override
    {
        debugger.reset();
        if (options.input_fd > 0)
            ::close(options.input_fd);
        if (output)
            std::fclose(output);
        BuiltProgram::TearDown();
    }
    Debugger& load(const std::vector<std::pair<std::string, std::string>>& files)
    {
        std::string program = build_sources(files);
        EXPECT_FALSE(program.empty()) << "the sources do not build";
        options.max_instructions = 5000000;
        if (options.input_fd > 0)
            ::close(options.input_fd);
        options.input_fd = ::open("/dev/null", O_RDONLY);
        if (!output)
            output = std::fopen("/dev/null", "w");
        options.output = output;
        options.console_on_screen = true;
        std::string error, warning;
        debugger = Debugger::load(program, options, error, warning);
        EXPECT_TRUE(debugger) << error;
        EXPECT_EQ(warning, "");
        if (!debugger)
            std::abort();
        return *debugger;
    }
    std::string value(const std::string& expression)
    {
        std::string why;
        return debugger->evaluate(expression, why).value_or("error: " + why);
    }
    int at(const std::string& place)
    {
        std::string why;
        std::optional<velta::debug::Location> where = debugger->locate(place, why);
        EXPECT_TRUE(where) << place << ": " << why;
        return where ? debugger->set_breakpoint(*where) : 0;
    }
    velta::run::RunOptions options;
    std::FILE* output = nullptr;
    std::unique_ptr<Debugger> debugger;
};

// Each module's static of one name is its own: a function sees its module's.
TEST_F(DebugCore, AStaticIsLookedUpInTheModuleOfTheFunction)
{
    Debugger& d = load({{"main.c", "static int hidden = 227;\n"
                                   "int main()\n{\n    int r;\n    r = get_a();\n    return hidden + r;\n}\n"},
                        {"a.c", "static int hidden = 111;\nint get_a()\n{\n    return hidden;\n}\n"}});
    ASSERT_NE(at("get_a"), 0);
    ASSERT_EQ(static_cast<int>(d.start()), static_cast<int>(Stop::STOPPED));
    EXPECT_EQ(value("hidden"), "227") << "in main";
    ASSERT_EQ(static_cast<int>(d.go()), static_cast<int>(Stop::BREAKPOINT));
    EXPECT_EQ(d.function()->name, "get_a");
    EXPECT_EQ(value("hidden"), "111") << "in get_a";
    ASSERT_EQ(static_cast<int>(d.step_out()), static_cast<int>(Stop::STOPPED));
    EXPECT_EQ(d.return_note(), "get_a returned 111 (AX=006F)");
    EXPECT_EQ(value("hidden"), "227") << "back in main";
}

constexpr const char* counting =
    "int total;\n"                        // 1
    "\n"                                  // 2
    "int step(n)\n"                       // 3
    "int n;\n"                            // 4
    "{\n"                                 // 5
    "    int r;\n"                        // 6
    "    r = n * 2;\n"                    // 7
    "    total = total + r;\n"            // 8
    "    return r;\n"                     // 9
    "}\n"                                 // 10
    "\n"                                  // 11
    "int main()\n"                        // 12
    "{\n"                                 // 13
    "    int i;\n"                        // 14
    "    for (i = 0; i < 12; i = i + 1)\n"  // 15
    "        step(i);\n"                  // 16
    "    return total / 2;\n"             // 17
    "}\n";                                // 18

// Breakpoints that land on one statement are one; a condition and a first hit choose which
// pass stops; hits count the passes the condition let through; a condition that cannot be
// worked out stops and says why; a disabled breakpoint lets the program run.
TEST_F(DebugCore, BreakpointConditionsAndHitCounts)
{
    Debugger& d = load({{"count.c", counting}});
    const int on_brace = d.set_breakpoint({0, 5, 0}), on_declaration = d.set_breakpoint({0, 6, 0});
    ASSERT_NE(on_brace, 0);
    EXPECT_EQ(on_declaration, on_brace) << "both land on line 7";
    EXPECT_EQ(d.breakpoint(on_brace)->where.line, 7);
    EXPECT_EQ(d.breakpoints().size(), 1u);
    d.breakpoint(on_brace)->condition = "n > 8";
    ASSERT_EQ(static_cast<int>(d.start()), static_cast<int>(Stop::STOPPED));
    ASSERT_EQ(static_cast<int>(d.go()), static_cast<int>(Stop::BREAKPOINT));
    EXPECT_EQ(d.last_breakpoint(), on_brace);
    EXPECT_EQ(value("n"), "9");
    EXPECT_EQ(d.breakpoint(on_brace)->hits, 1u);
    d.breakpoint(on_brace)->condition.clear();
    d.breakpoint(on_brace)->from_hit = 3;  // hits 2 (n = 10) does not stop, 3 (n = 11) does
    ASSERT_EQ(static_cast<int>(d.go()), static_cast<int>(Stop::BREAKPOINT));
    EXPECT_EQ(value("n"), "11");
    EXPECT_EQ(d.breakpoint(on_brace)->hits, 3u);

    Debugger& again = load({{"count.c", counting}});
    const int bad = again.set_breakpoint({0, 8, 0});
    again.breakpoint(bad)->condition = "nosuch > 1";
    again.start();
    ASSERT_EQ(static_cast<int>(again.go()), static_cast<int>(Stop::BREAKPOINT));
    EXPECT_EQ(again.stop_note(), "the condition nosuch > 1 cannot be worked out: unknown name nosuch");
    again.breakpoint(bad)->enabled = false;
    ASSERT_EQ(static_cast<int>(again.go()), static_cast<int>(Stop::ENDED));
    EXPECT_EQ(again.end_text(), "Program ended with exit code 66");  // 2 * (0 + ... + 11) / 2
}

// Places typed: FILE:LINE of an included file, a function, an address; and what cannot be one.
TEST_F(DebugCore, BreakpointsByFileLineFunctionAndAddress)
{
    Debugger& d = load({{"inc.h", "int twice(v)\nint v;\n{\n    return v + v;\n}\n"},
                        {"main.c", "#include \"inc.h\"\n\nint main()\n{\n    return twice(4) + twice(5);\n}\n"}});
    std::string why;
    std::optional<velta::debug::Location> in_header = d.locate("inc.h:3", why);
    ASSERT_TRUE(in_header) << why;
    EXPECT_EQ(in_header->line, 4) << "moved on to the line with code";
    EXPECT_NE(in_header->file, d.main_file());
    const Function* twice = d.info().function_named("twice");
    ASSERT_TRUE(twice);
    char address[8];
    std::snprintf(address, sizeof address, "0%X", twice->start);
    std::optional<velta::debug::Location> by_address = d.locate(address, why);
    ASSERT_TRUE(by_address) << why;
    EXPECT_EQ(by_address->file, -1);
    EXPECT_EQ(by_address->address, twice->start);
    const struct {
        const char* text;
        const char* error;
    } refused[] = {
        {"nofile.c:3", "no file nofile.c in the program's debug information"},
        {"inc.h:99", "no code on or after line 99 of inc.h"},
        {"main.c:x", "a line number after the colon, not x"},
        {"nosuch", "unknown name nosuch"},
    };
    for (const auto& r : refused) {
        why.clear();
        EXPECT_FALSE(d.locate(r.text, why)) << r.text;
        EXPECT_EQ(why, r.error);
    }
    d.set_breakpoint(*by_address);
    d.start();
    ASSERT_EQ(static_cast<int>(d.go()), static_cast<int>(Stop::BREAKPOINT));
    EXPECT_EQ(d.ip(), twice->start) << "before twice's first instruction";
    d.remove_breakpoint(d.last_breakpoint());
    d.set_breakpoint(*in_header);
    ASSERT_EQ(static_cast<int>(d.go()), static_cast<int>(Stop::BREAKPOINT));
    EXPECT_EQ(d.line().file, in_header->file);
    EXPECT_EQ(d.line().line, 4);
    EXPECT_EQ(value("v"), "4");
    ASSERT_EQ(static_cast<int>(d.go()), static_cast<int>(Stop::BREAKPOINT));
    EXPECT_EQ(value("v"), "5");
}

// The active calls with their arguments; a caller's frame for the variables; values changed.
TEST_F(DebugCore, CallStackFramesAndChangedValues)
{
    Debugger& d = load({{"count.c", counting}});
    d.set_breakpoint({0, 9, 0});
    d.start();
    ASSERT_EQ(static_cast<int>(d.go()), static_cast<int>(Stop::BREAKPOINT));
    std::vector<velta::debug::CallFrame> calls = d.call_stack();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].function->name, "step");
    EXPECT_EQ(d.arguments(calls[0]), "n = 0");
    EXPECT_EQ(calls[1].function->name, "main");
    EXPECT_EQ(d.line_at(static_cast<std::uint16_t>(calls[1].ip - 1)).line, 16) << "the call's line";
    EXPECT_EQ(value("r"), "0");
    EXPECT_EQ(value("i"), "error: unknown name i");
    ASSERT_TRUE(d.select_frame(1));
    EXPECT_EQ(value("i"), "0");
    EXPECT_EQ(d.locals().front().name, "i");
    EXPECT_FALSE(d.select_frame(2));
    std::string why;
    EXPECT_EQ(d.evaluate("i = 10", why, true).value_or(why), "10") << "in main's frame";
    ASSERT_TRUE(d.select_frame(0));
    EXPECT_EQ(d.evaluate("total = 1000", why, true).value_or(why), "1000");
    d.remove_breakpoint(d.last_breakpoint());
    // i goes on from 10, so step(11) alone follows: (1000 + 22) / 2 = 511, 255 as a status byte.
    ASSERT_EQ(static_cast<int>(d.go()), static_cast<int>(Stop::ENDED));
    EXPECT_EQ(d.end_text(), "Program ended with exit code 255");
}

// The machine as it stands: instructions around CS:IP, memory at any segment, the text screen.
TEST_F(DebugCore, CodeMemoryAndTheScreen)
{
    Debugger& d = load({{"hi.c", "#include <stdio.h>\n\nint main()\n{\n    printf(\"Hi\\n\");\n    return 0;\n}\n"}});
    d.start();
    std::vector<std::string> code = d.code_lines(6);
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(code[0].substr(0, 3), "   ");
    EXPECT_EQ(code[2].substr(0, 3 + 4), "=> " + std::string(code[2].substr(3, 4))) << "the third row is CS:IP";
    char ip[8];
    std::snprintf(ip, sizeof ip, "%04X", d.ip());
    EXPECT_EQ(code[2].substr(3, 4), ip);
    d.step_over();
    std::vector<std::uint16_t> cells = d.screen_cells();
    EXPECT_EQ(cells[0], 0x0748);  // 'H' in light grey on black
    EXPECT_EQ(cells[1], 0x0769);
    std::string why;
    auto where = d.memory_address("0B800:0", why);
    ASSERT_TRUE(where) << why;
    EXPECT_EQ(where->first, 0xB800);
    EXPECT_EQ(d.memory_lines(where->first, where->second, 1)[0].substr(0, 22), "B800:0000  48 07 69 07");
    where = d.memory_address("B800:0", why);
    EXPECT_FALSE(where);
    EXPECT_EQ(why, "unknown name B800");
}

}  // namespace

namespace {

constexpr const char* loop_lines =
    "int f(n)\n"                           // 1
    "int n;\n"                             // 2
    "{\n"                                  // 3
    "    int i;\n"                         // 4
    "    int s;\n"                         // 5
    "    s = 0;\n"                         // 6
    "    do {\n"                           // 7
    "        s = s + n;\n"                 // 8
    "        n = n - 1;\n"                 // 9
    "    } while (n > 0);\n"               // 10
    "    for (i = 0; i < 2; i = i + 1)\n"  // 11
    "        s = s + i;\n"                 // 12
    "    asm {\n"                          // 13
    "        MOV AX,1\n"                   // 14
    "\n"                                   // 15
    "        ADD AX,2\n"                   // 16
    "    }\n"                              // 17
    "    return s;\n"                      // 18
    "}\n"                                  // 19
    "\n"                                   // 20
    "int main()\n"                         // 21
    "{\n"                                  // 22
    "    return f(2);\n"                   // 23
    "}\n";                                 // 24

// The while of a do, the lines of an asm block and the for line at each test are places to
// stop: a breakpoint there stops in the loop, and steps go through them.
TEST_F(DebugCore, LoopEndsAndAsmLinesAreStopsOfTheirOwn)
{
    Debugger& d = load({{"loops.c", loop_lines}});
    const int on_while = d.set_breakpoint({0, 10, 0});
    EXPECT_EQ(d.breakpoint(on_while)->where.line, 10);
    d.start();
    ASSERT_EQ(static_cast<int>(d.go()), static_cast<int>(Stop::BREAKPOINT));
    EXPECT_EQ(d.line().line, 10);
    EXPECT_EQ(value("n"), "1") << "in the loop, after the first pass";
    d.remove_breakpoint(on_while);
    // The asm statement's line and its first instruction's share a place: that shows as 14.
    const std::vector<int> steps = {8, 9, 10, 11, 12, 11, 12, 11, 14, 16, 18};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        ASSERT_EQ(static_cast<int>(d.step_over()), static_cast<int>(Stop::STOPPED)) << "step " << i;
        EXPECT_EQ(d.line().line, steps[i]) << "step " << i;
    }
    EXPECT_EQ(value("s"), "4");  // 2 + 1 in the do, then 0 + 1 in the for
}

}  // namespace
