// The line marks of -g: every line that has code of its own gets one, the for line again at
// its test; and the output is the output without -g, plus the ";@" lines and nothing else.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "front/driver.h"

namespace {

std::string compile(const std::string& source, bool debug)
{
    std::vector<const char*> argv{"veltacc", "-q"};
    if (debug)
        argv.push_back("-g");
    std::istringstream in(source);
    std::ostringstream out, err;
    int status = veltacc::run_compiler(static_cast<int>(argv.size()), argv.data(), in, out, err);
    EXPECT_EQ(status, 0) << err.str();
    return out.str();
}

constexpr const char* loops =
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
    "    for (i = 0; i < 3; i = i + 1)\n"  // 11
    "        s = s + i;\n"                 // 12
    "    asm {\n"                          // 13
    "        MOV AX,1\n"                   // 14
    "\n"                                   // 15
    "        ; a comment\n"                // 16
    "        ADD AX,2\n"                   // 17
    "    }\n"                              // 18
    "    for (;;)\n"                       // 19
    "        return s;\n"                  // 20
    "}\n";                                 // 21

TEST(DebugNotes, LoopEndsAndAsmLinesHaveLineMarks)
{
    std::istringstream text(compile(loops, true));
    std::vector<int> lines;
    for (std::string line; std::getline(text, line);)
        if (line.rfind(";@line ", 0) == 0)
            lines.push_back(std::stoi(line.substr(7)));
    // 7 for the do; 10 for its while; 11 for the for's start and again for its test; the asm
    // statement's line and its lines with an instruction (not the empty one, not the comment);
    // a for without a start has both its marks at one place; the closing brace.
    const std::vector<int> expected{6, 7, 8, 9, 10, 11, 11, 12, 13, 14, 17, 19, 19, 20, 21};
    EXPECT_EQ(lines, expected);
}

TEST(DebugNotes, WithoutTheMarksTheOutputIsThePlainOne)
{
    std::istringstream text(compile(loops, true));
    std::string stripped;
    for (std::string line; std::getline(text, line);)
        if (line.rfind(";@", 0) != 0)
            stripped += line + "\n";
    EXPECT_EQ(stripped, compile(loops, false));
}

}  // namespace
