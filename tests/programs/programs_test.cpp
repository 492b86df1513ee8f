// Compiles, assembles, links and runs every program of the table in veltarun.
#include "programs.h"

namespace velta::test {
namespace {

TEST(Programs, CompileLinkAndRun)
{
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        ScratchDir dir(std::string("program-") + program.name);
        std::string failure = build_program(program, dir);
        ASSERT_EQ(failure, "");
        std::string input = program.reads_input ? read_text(expectation_path(program, ".in")) : "";
        std::vector<std::string> argv{tool("veltarun"), "--max-instructions", "50000000", (dir / com_name(program)).string()};
        argv.insert(argv.end(), program.args.begin(), program.args.end());
        CommandResult r = run_command(argv, input, dir.path());
        std::string expected = dos_text(read_text(expectation_path(program, ".out")));
        EXPECT_EQ(r.out, expected) << "expected:\n" << expected << "\nsaw:\n" << r.out;
        EXPECT_EQ(r.status, program.status) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace velta::test
