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
        for (const auto& [name, text] : program.files)
            write_text(dir / name, text);
        std::string input = program.reads_input ? read_text(expectation_path(program, ".in")) : "";
        std::vector<std::string> argv{tool("veltarun"), "--max-instructions", "50000000", (dir / com_name(program)).string()};
        argv.insert(argv.end(), program.args.begin(), program.args.end());
        CommandResult r = run_command(argv, input, dir.path());
        std::string expected = dos_text(read_text(expectation_path(program, ".out")));
        EXPECT_EQ(r.out, expected) << "expected:\n" << expected << "\nsaw:\n" << r.out;
        EXPECT_EQ(r.status, program.status) << r.err;
        EXPECT_EQ(r.err, "");
        for (const auto& [name, text] : program.results)
            EXPECT_EQ(read_text(dir / name), text) << name;
    }
}

// The Compile and Link steps as DOS.IDE runs them, on a program with a misspelt call: the
// compiler's -w names the call and its line, the linker the C name and the source file.
TEST(Programs, AMisspeltFunctionIsNamedWithItsSource)
{
    ScratchDir dir("program-typo");
    write_text(dir / "typo.c", "#include <stdio.h>\nmain()\n{\n\tprinft(\"hi\\n\");\n\treturn 0;\n}\n");
    const std::string lib = std::string(TAMRIX_TREE) + "/lib/";
    CommandResult compiled = run_command({tool("veltacc"), "-q", "-n", "-w", "typo.c", "1.asm"}, "", dir.path());
    EXPECT_EQ(compiled.status, 0);
    EXPECT_EQ(compiled.err, "typo.c(4): Warning: implicit declaration of function: prinft\n");
    ASSERT_EQ(run_command({tool("veltaas"), "1.asm", "2.obj"}, "", dir.path()).status, 0);
    CommandResult linked =
        run_command({tool("veltald"), "-o", "typo.com", lib + "start.obj", "2.obj", lib + "clib.lib"}, "", dir.path());
    EXPECT_NE(linked.status, 0);
    EXPECT_EQ(linked.err, "veltald: undefined function prinft, called from typo.c\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "typo.com"));
}

}  // namespace
}  // namespace velta::test
